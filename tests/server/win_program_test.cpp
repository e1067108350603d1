#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestPlatform.h"
#include "platform/Tcp.h"
#include "server/support/ServerHarness.h"

// The server program on Windows: started with a console of its own (without a window), so that
// a Ctrl+C or Ctrl+Break sent to that console reaches it alone, with its output in files of the
// program folder.
namespace vela {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TServerProcess {
 public:
  TServerProcess(const std::vector<std::string>& arguments, const fs::path& folder)
      : outFile_(folder / "vela.out"), errFile_(folder / "vela.err") {
    std::wstring commandLine = L"\"" + testplatform::BuiltProgram("vela").wstring() + L"\"";
    for (const auto& argument : arguments) {
      commandLine += L" \"" + fs::path(argument).wstring() + L"\"";
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto open = [&](const fs::path& path) {
      return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = open(outFile_);
    startup.hStdError = open(errFile_);
    started_ = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_NEW_CONSOLE | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                              &process_) != 0;
    EXPECT_TRUE(started_) << "error " << GetLastError();
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
  }
  ~TServerProcess() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  // Looks at the standard output until the pattern shows (at most twenty seconds, Wine starts
  // programs slowly); its first group.
  std::string WaitForOutput(const std::string& pattern) {
    const std::regex expression(pattern);
    for (int round = 0; round < 200 && started_; ++round) {
      const std::string out = Contents(outFile_);
      std::smatch match;
      if (std::regex_search(out, match, expression)) return match.size() > 1 ? match[1] : match[0];
      if (WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) break;
    }
    return {};
  }
  // Waits at most twenty seconds for the end; the exit code, -1 when it did not end.
  int Wait() {
    if (!started_ || WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    out = Contents(outFile_);
    err = Contents(errFile_);
    return static_cast<int>(code);
  }
  // Presses the keys in the program's console, as its user would. (Wine 8 makes no Ctrl+Break
  // this way, GenerateConsoleCtrlEvent fails with ERROR_INVALID_HANDLE; the server takes it as
  // it takes Ctrl+C.)
  bool Press(DWORD event) {
    FreeConsole();
    if (!AttachConsole(process_.dwProcessId)) return false;
    SetConsoleCtrlHandler(nullptr, TRUE);  // the test itself goes on when the event reaches it
    const bool sent = GenerateConsoleCtrlEvent(event, 0) != 0;
    FreeConsole();
    return sent;
  }

  std::string out, err;

 private:
  fs::path outFile_, errFile_;
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

class ProgramTest : public ::testing::Test {
 protected:
  test::TProgramFolder folder;
};

TEST_F(ProgramTest, VersionAnswersAndAnUnknownOptionIsAUsageError) {
  TServerProcess version({"--version"}, folder.Path());
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.out, "vela 1.0\n");
  TServerProcess wrong({"--bogus"}, folder.Path());
  EXPECT_EQ(wrong.Wait(), 2);
  EXPECT_NE(wrong.err.find("unknown option '--bogus'"), std::string::npos) << wrong.err;
}

TEST_F(ProgramTest, ServesLogsEachRequestAndStopsCleanlyOnCtrlC) {
  int port = 0;
  {
    plat::TcpListener probe("0.0.0.0", 0);  // a port that was free a moment ago
    port = probe.Port();
  }
  TServerProcess server({"--port", std::to_string(port), "--folder", folder.Path().string()},
                        folder.Path());
  ASSERT_EQ(server.WaitForOutput("serving on port ([0-9]+)"), std::to_string(port));
  test::TClient client(port);
  EXPECT_EQ(client.Get("/").Status, 200);
  EXPECT_EQ(client.Get("/share/1/x.jpg").Status, 303);
  ASSERT_TRUE(server.Press(CTRL_C_EVENT));
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.out.find("\"GET /\" 200"), std::string::npos) << server.out;
  EXPECT_NE(server.out.find("\"GET /share/1/x.jpg\" 303"), std::string::npos) << server.out;
  EXPECT_NE(server.out.find("vela: stopped"), std::string::npos) << server.out;
  EXPECT_TRUE(fs::exists(folder.Path() / "velacore.db"));  // made as the wizard makes it
}

}  // namespace
}  // namespace vela
