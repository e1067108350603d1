#pragma once
// Opening an address in the user's browser and starting a program, without waiting for either.
// Nothing is reported when the opener or the program cannot be started.

#include <memory>
#include <string>

namespace plat {

class Shell {
 public:
  virtual ~Shell() = default;
  // Hands an address to the desktop's opener.
  virtual void OpenAddress(const std::string& address) = 0;
  // Starts a program file with no arguments in the given working directory.
  virtual void StartProgram(const std::string& path, const std::string& workingDirectory) = 0;
};

// xdg-open for addresses, the program itself otherwise; started with posix_spawn and an argument
// vector, never through a shell command line.
std::unique_ptr<Shell> MakePosixShell();
// ShellExecuteW with the "open" operation in the normal window state.
std::unique_ptr<Shell> MakeWinShell();

}  // namespace plat
