#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/Shell.h"
#include "platform/WinText.h"

namespace plat {
namespace {

// The result of ShellExecuteW is not looked at: nothing is reported when a start fails.
class WinShell : public Shell {
 public:
  void OpenAddress(const std::string& address) override {
    ShellExecuteW(nullptr, L"open", WideFromCp1252(address).c_str(), L"", nullptr, SW_SHOWNORMAL);
  }

  void StartProgram(const std::string& path, const std::string& workingDirectory) override {
    const std::wstring directory = WideFromCp1252(workingDirectory);
    ShellExecuteW(nullptr, L"open", WideFromCp1252(path).c_str(), L"",
                  directory.empty() ? nullptr : directory.c_str(), SW_SHOWNORMAL);
  }
};

}  // namespace

std::unique_ptr<Shell> MakeWinShell() { return std::make_unique<WinShell>(); }

}  // namespace plat
