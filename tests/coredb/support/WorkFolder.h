#pragma once
// A fresh temporary folder that is the process's current directory while the object lives, as
// the program folder is for VelaDbCore. The previous directory is restored and the folder removed
// at the end.

#include <filesystem>
#include <string>
#include <vector>

namespace vela::test {

class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Makes a fresh subfolder and enters it.
  void EnterNew(const std::string& name);

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

std::vector<char> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace vela::test
