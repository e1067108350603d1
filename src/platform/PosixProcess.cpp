#include "platform/Process.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"

namespace plat {

PosixProcess::PosixProcess(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) arguments_.push_back(Utf8ToCp1252(argv[i]));
}

std::string PosixProcess::ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : Utf8ToCp1252(path.string());
}

bool PosixProcess::SetCurrentDirectory(const std::string& path) {
  return ::chdir(Cp1252ToUtf8(path).c_str()) == 0;
}

}  // namespace plat
