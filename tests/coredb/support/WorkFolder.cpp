/*
 * Gives each object a folder named from the process id and a running number; since the current
 * directory belongs to the whole process, objects may be nested but must not overlap.
 */
#include "coredb/support/WorkFolder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace vela::test {

WorkFolder::WorkFolder() : previous_(std::filesystem::current_path()) {
  static std::atomic<int> counter = 0;
  path_ = std::filesystem::temp_directory_path() /
          ("vela_coredb_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

WorkFolder::~WorkFolder() {
  // With an error code, a failed call here doesn't throw out of the destructor.
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  std::filesystem::remove_all(path_, error);
}

void WorkFolder::EnterNew(const std::string& name) {
  // Joined to path_, not to the current folder: a second call makes a sibling.
  const auto folder = path_ / name;
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
}

std::vector<char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vela::test
