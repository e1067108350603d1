/*
 * Implements the test platform with Win32 calls. The TChild constructor joins program and
 * arguments into one command line, quoting what needs it, opens inheritable handles for the
 * redirected streams and starts the process. The process handle stays in handle_ until Wait,
 * called at the latest by the destructor, reads the exit code and closes it.
 */
#include <windows.h>

#include <random>
#include <stdexcept>

#include "common/TestPlatform.h"

namespace testplatform {
namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument still needs its quotes, or it would vanish between two blanks.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring result = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so their number is held back until the next
    // character is known: one before a quote becomes three, one before a letter stays one.
    result.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, L'\\');
  return result + L"\"";
}

std::wstring Wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

HANDLE OpenForChild(const std::filesystem::path& file, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(file.empty() ? L"NUL" : file.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::filesystem::path BuiltProgram(const std::string& name) {
  return ProgramFolder() / (name + ".exe");
}

std::filesystem::path MakeTempFolder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto folder = std::filesystem::temp_directory_path() /
                        (prefix + "-" + std::to_string(random() % 100000000u));
    // create_directory returns false when the folder exists already, and another number is then
    // tried.
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("no temporary folder could be made");
}

void SetEnvironment(const char* name, const char* value) {
  // An empty value makes _putenv_s remove the variable, which is what null asks for.
  _putenv_s(name, value != nullptr ? value : "");
}

TChild::TChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& outFile, const std::filesystem::path& errFile,
               const std::filesystem::path& inFile) {
  std::wstring commandLine = Quoted(program.wstring());
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenForChild(inFile, false);
  startup.hStdOutput =
      outFile.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : OpenForChild(outFile, true);
  startup.hStdError =
      errFile.empty() ? GetStdHandle(STD_ERROR_HANDLE) : OpenForChild(errFile, true);
  PROCESS_INFORMATION process{};
  // Wine now and then refuses a start while many programs start at once; a second try works.
  for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
    if (attempt > 0) Sleep(200);
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                              nullptr, nullptr, &startup, &process) != 0;
    // A later success leaves this code standing, so StartError tells something only when Started
    // is false.
    if (!started_) lastError_ = GetLastError();
  }
  // The handles from GetStdHandle belong to this process and stay open; those opened above are
  // closed, as a started child has inherited its own.
  CloseHandle(startup.hStdInput);
  if (!outFile.empty()) CloseHandle(startup.hStdOutput);
  if (!errFile.empty()) CloseHandle(startup.hStdError);
  if (started_) {
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<long long>(process.hProcess);
  }
}

TChild::~TChild() { Wait(); }

int TChild::Wait() {
  if (!started_ || waited_) return code_;
  waited_ = true;
  const auto process = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code)) code_ = static_cast<int>(code);
  CloseHandle(process);
  return code_;
}

}  // namespace testplatform
