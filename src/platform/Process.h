#pragma once
// The running program as the wizard sees it: its command-line arguments, the path of its
// executable and its current directory. Texts are Windows-1252, like every text of the models.

#include <string>
#include <vector>

namespace plat {

class Process {
 public:
  virtual ~Process() = default;
  // The arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;
  virtual std::string ExecutablePath() = 0;
  // False when the directory cannot be made current.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;
};

class PosixProcess : public Process {
 public:
  PosixProcess(int argc, char** argv);

  std::vector<std::string> Arguments() override { return arguments_; }
  std::string ExecutablePath() override;
  bool SetCurrentDirectory(const std::string& path) override;

 private:
  std::vector<std::string> arguments_;
};

}  // namespace plat
