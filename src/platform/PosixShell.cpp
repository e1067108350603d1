#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "platform/Shell.h"

extern char** environ;

namespace plat {
namespace {

// Starts argv[0] (searched on PATH when asked) and reaps it in the background so that no zombie
// is left behind; the child's result is not looked at.
void Spawn(const std::vector<std::string>& arguments, const std::string& workingDirectory,
           bool searchPath) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  }
  pid_t child = 0;
  const int result = searchPath
                         ? posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ)
                         : posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return;  // the caller reports nothing when a start fails
  std::thread([child] {
    int status = 0;
    ::waitpid(child, &status, 0);
  }).detach();
}

class PosixShell : public Shell {
 public:
  void OpenAddress(const std::string& address) override { Spawn({"xdg-open", address}, {}, true); }

  void StartProgram(const std::string& path, const std::string& workingDirectory) override {
    Spawn({path}, workingDirectory, false);
  }
};

}  // namespace

std::unique_ptr<Shell> MakePosixShell() { return std::make_unique<PosixShell>(); }

}  // namespace plat
