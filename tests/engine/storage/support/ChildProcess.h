#pragma once
// A helper program of the test suite run as a second process, talking over its stdin/stdout.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
 public:
  // Starts the program of that name from the folder of the running test binary.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line the child wrote, waiting for it; nothing at the end of its output.
  std::optional<std::string> ReadLine();
  // A line the child has already written, without waiting.
  std::optional<std::string> ReadLineNow();
  // Closes the child's stdin (the helpers end on it) and waits for its exit status.
  int Finish();

 private:
  std::optional<std::string> ReadLine(int timeoutMs);

#ifdef _WIN32
  std::intptr_t process_ = 0;  // handles
  std::intptr_t input_ = 0;
  std::intptr_t output_ = 0;
#else
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
#endif
  std::string pending_;
};

}  // namespace testsupport
