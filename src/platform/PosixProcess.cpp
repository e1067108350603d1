/*
 * Wraps the process's arguments, executable path, working directory and stop signals. PosixProcess
 * keeps text in CP1252 and converts at the system boundary, whereas Utf8Arguments passes the
 * original bytes on.
 */
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/Process.h"

namespace plat {
namespace {

// Set by StopOnRequest and read in the signal handler, so the flag it points to must outlive the
// handlers.
std::atomic<bool>* stopFlag = nullptr;

extern "C" void RequestStop(int) {
  if (stopFlag != nullptr) *stopFlag = true;
}

class PosixProcess : public Process {
 public:
  PosixProcess(int argc, char** argv) {
    // Starts at 1 to leave out the program name.
    for (int i = 1; i < argc; ++i) arguments_.push_back(Utf8ToCp1252(argv[i]));
  }

  std::vector<std::string> Arguments() override { return arguments_; }

  std::string ExecutablePath() override {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : Utf8ToCp1252(path.string());
  }

  bool SetCurrentDirectory(const std::string& path) override {
    return ::chdir(Cp1252ToUtf8(path).c_str()) == 0;
  }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Process> MakeProcess(int argc, char** argv) {
  return std::make_unique<PosixProcess>(argc, argv);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range stays empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void SetBinaryStandardOutput() {}

unsigned long CurrentThreadId() { return static_cast<unsigned long>(::gettid()); }

void StopOnRequest(std::atomic<bool>& flag) {
  // Stored before the handlers are installed, so an early signal already finds the flag.
  stopFlag = &flag;
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGINT, RequestStop);
}

}  // namespace plat
