/*
 * Implements the test platform with POSIX calls: folders through /proc/self/exe and mkdtemp, child
 * programs through posix_spawn. The TChild constructor starts the program with its streams
 * redirected and keeps the process id in handle_. Wait collects the child once and caches its exit
 * code, and the destructor calls Wait, so destroying the object blocks until the program ends.
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <stdexcept>

#include "common/TestPlatform.h"

extern char** environ;

namespace testplatform {

std::filesystem::path ProgramFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path BuiltProgram(const std::string& name) { return ProgramFolder() / name; }

std::filesystem::path MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so it needs the string's own buffer, and
  // pattern then holds the folder made.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void SetEnvironment(const char* name, const char* value) {
  value != nullptr ? setenv(name, value, 1) : unsetenv(name);
}

TChild::TChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& outFile, const std::filesystem::path& errFile,
               const std::filesystem::path& inFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inFile.empty() ? "/dev/null" : inFile.c_str(),
                                   O_RDONLY, 0);
  if (!outFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  if (!errFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  const std::string path = program.string();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself rather than setting errno; 0 means started.
  started_ = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  handle_ = pid;
}

TChild::~TChild() { Wait(); }

int TChild::Wait() {
  if (!started_ || waited_) return code_;
  waited_ = true;
  int status = 0;
  // A child ended by a signal is not WIFEXITED, so code_ keeps its -1.
  if (waitpid(static_cast<pid_t>(handle_), &status, 0) > 0 && WIFEXITED(status)) {
    code_ = WEXITSTATUS(status);
  }
  return code_;
}

}  // namespace testplatform
