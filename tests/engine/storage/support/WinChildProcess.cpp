/*
 * Runs a helper through CreateProcessW with its stdin and stdout on two anonymous pipes and keeps
 * the parent's ends and the process handle as integers, where 0 means none. Reads gather bytes in
 * pending_ until a full line is there. Finish closes the child's stdin and waits for the exit
 * code; the destructor terminates a child that is still held.
 */
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/TestPlatform.h"
#include "engine/storage/support/ChildProcess.h"

namespace testsupport {
namespace {

// An empty argument is quoted too, or it would vanish from the command line and shift the ones
// after it.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  return L"\"" + argument + L"\"";  // the helpers' arguments hold no quotes
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  const std::filesystem::path path = testplatform::BuiltProgram(program);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE childInput = nullptr;
  HANDLE parentInput = nullptr;
  HANDLE parentOutput = nullptr;
  HANDLE childOutput = nullptr;
  if (!CreatePipe(&childInput, &parentInput, &inherit, 0) ||
      !CreatePipe(&parentOutput, &childOutput, &inherit, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // Both pipes were created inheritable at both ends. If the child inherited the parent's write
  // end, its stdin would stay open after Finish closed the parent's handle, and the helper would
  // not end.
  SetHandleInformation(parentInput, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(parentOutput, HANDLE_FLAG_INHERIT, 0);
  std::wstring commandLine = Quoted(path.wstring());
  for (const std::string& argument : arguments) {
    commandLine += L" " + Quoted(std::filesystem::path(argument).wstring());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  // Handle inheritance must be on for the child to receive the pipe ends set in startup.
  const bool started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process) != 0;
  // With the parent's copy of the write end closed, the pipe breaks when the child exits, which is
  // how ReadLine learns of the end of output.
  CloseHandle(childInput);
  CloseHandle(childOutput);
  input_ = reinterpret_cast<std::intptr_t>(parentInput);
  output_ = reinterpret_cast<std::intptr_t>(parentOutput);
  if (!started) throw std::runtime_error("cannot start " + path.string());
  CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

ChildProcess::~ChildProcess() {
  if (process_ != 0) {
    TerminateProcess(AsHandle(process_), 1);
    // TerminateProcess only starts the termination; the wait lasts until the child is gone.
    WaitForSingleObject(AsHandle(process_), INFINITE);
    CloseHandle(AsHandle(process_));
  }
  if (input_ != 0) CloseHandle(AsHandle(input_));
  if (output_ != 0) CloseHandle(AsHandle(output_));
}

std::optional<std::string> ChildProcess::ReadLine() { return ReadLine(-1); }
std::optional<std::string> ChildProcess::ReadLineNow() { return ReadLine(0); }

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // A helper whose stdout is in text mode ends its lines with a carriage return and a newline;
      // dropping the former gives tests the same text as on POSIX.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Anonymous pipes cannot wait with a limit: a waiting read only when no limit is asked.
    DWORD available = 0;
    // Fails once the child's end is closed and the pipe is drained, so lines written before the
    // exit are still delivered.
    if (!PeekNamedPipe(AsHandle(output_), nullptr, 0, nullptr, &available, nullptr)) {
      return std::nullopt;
    }
    if (available == 0 && timeoutMs == 0) return std::nullopt;
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(AsHandle(output_), buffer, sizeof buffer, &got, nullptr) || got == 0) {
      return std::nullopt;
    }
    pending_.append(buffer, got);
  }
}

int ChildProcess::Finish() {
  if (input_ != 0) {
    CloseHandle(AsHandle(input_));
    input_ = 0;
  }
  WaitForSingleObject(AsHandle(process_), INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(AsHandle(process_), &code) != 0;
  CloseHandle(AsHandle(process_));
  // Tells the destructor that the process has ended and its handle is already closed.
  process_ = 0;
  return known ? static_cast<int>(code) : -1;
}

}  // namespace testsupport
