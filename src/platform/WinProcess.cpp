#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/CodePage.h"
#include "platform/Process.h"

namespace plat {
namespace {

std::atomic<bool>* stopFlag = nullptr;

BOOL WINAPI RequestStop(DWORD event) {
  if (stopFlag == nullptr) return FALSE;
  *stopFlag = true;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Returning from these ends the process at once: wait instead, and let main's return end
    // it once the server has stopped (the system gives up waiting after a few seconds).
    Sleep(INFINITE);
  }
  return TRUE;
}

// The wide text in UTF-8 (every UTF-16 text converts; a lone surrogate becomes U+FFFD).
std::string Utf8Of(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(size - 1));
  return result;
}

std::wstring WideOf(const std::string& cp1252Text) {
  const std::u16string utf16 = Cp1252ToUtf16(cp1252Text);
  return std::wstring(utf16.begin(), utf16.end());
}

// The program's arguments as the wide command line holds them, program name first.
std::vector<std::string> WideArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(words[i]));
  LocalFree(words);
  return arguments;
}

class WinProcess : public Process {
 public:
  WinProcess() {
    const std::vector<std::string> words = WideArguments();
    for (std::size_t i = 1; i < words.size(); ++i) arguments_.push_back(Utf8ToCp1252(words[i]));
  }

  std::vector<std::string> Arguments() override { return arguments_; }

  std::string ExecutablePath() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return {};
      if (length < path.size()) {
        path.resize(length);
        return Utf8ToCp1252(Utf8Of(path.c_str()));
      }
      if (path.size() >= 32768) return {};
      path.resize(path.size() * 2);
    }
  }

  bool SetCurrentDirectory(const std::string& path) override {
    return SetCurrentDirectoryW(WideOf(path).c_str()) != 0;
  }

 private:
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Process> MakeProcess(int, char**) { return std::make_unique<WinProcess>(); }

std::vector<std::string> Utf8Arguments(int, char**) {
  std::vector<std::string> words = WideArguments();
  if (!words.empty()) words.erase(words.begin());
  return words;
}

void SetBinaryStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

unsigned long CurrentThreadId() { return static_cast<unsigned long>(GetCurrentThreadId()); }

void StopOnRequest(std::atomic<bool>& flag) {
  stopFlag = &flag;
  // A program started in a process group of its own ignores Ctrl+C until it says otherwise.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(RequestStop, TRUE);
}

}  // namespace plat
