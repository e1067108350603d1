/*
 * Runs the real vela program as a child process and judges it from outside, by its exit code, its
 * output and its HTTP answers. TServerProcess starts it with both output streams on pipes and a
 * settings folder of the test's own. A test then waits for a line that shows the server is ready,
 * sends requests and a signal, and calls Wait, which gathers the remaining output. Log lines are
 * checked only after that.
 */
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/Tcp.h"
#include "server/support/ServerHarness.h"

extern char** environ;

namespace vela {
namespace {

namespace fs = std::filesystem;

// The server program is expected beside the test program, whatever the current folder is.
fs::path BinFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The server program started with its output on pipes, its settings store in the folder given.
class TServerProcess {
 public:
  // Only starts the process and does not wait until it is ready; WaitForOutput does that. The
  // parent closes its copies of the write ends, as otherwise reading would not end when the child
  // does.
  TServerProcess(const std::vector<std::string>& arguments, const fs::path& registryDir) {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> all = {(BinFolder() / "vela").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"VELA_REGISTRY_DIR=" + registryDir.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // An inherited setting is left out, so the child sees only the folder chosen by the test.
      if (std::string(*entry).rfind("VELA_REGISTRY_DIR=", 0) != 0) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~TServerProcess() {
    // A test that stopped early may leave the server running; it is killed and reaped here so that
    // it does not keep its port.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // Reads standard output until the pattern shows (at most ten seconds); its first group.
  std::string WaitForOutput(const std::string& pattern) {
    const std::regex expression(pattern);
    // A hundred rounds of at most 100 ms each. The pattern is searched in all the output so far,
    // so a line that arrives in two reads is still found.
    for (int round = 0; round < 100; ++round) {
      std::smatch match;
      if (std::regex_search(out, match, expression)) return match.size() > 1 ? match[1] : match[0];
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        // The output has ended, so waiting longer is pointless; the caller gets an empty string,
        // as after the timeout.
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return {};
  }
  // Waits for the end; the exit code, -1 for a signal. The rest of the output is read.
  int Wait() {
    auto drain = [](int handle, std::string& text) {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::read(handle, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    };
    // Emptied before waitpid, because a child blocked on a full pipe would not exit.
    drain(out_, out);
    drain(err_, err);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Keeps the destructor from signalling a process number that has been released and may belong
    // to another process.
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Signal(int number) { ::kill(pid_, number); }

  std::string out, err;

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int out_ = -1, err_ = -1;
};

// Returns the status of one GET, or -1 if no answer came. curl does not follow redirects unless
// told to, so a 303 is seen as such.
long GetStatus(const std::string& host, int port, const std::string& path) {
  CURL* curl = curl_easy_init();
  const std::string url = "http://" + host + ":" + std::to_string(port) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // Discards the body, which curl would otherwise print; returning the full size tells it all went
  // well. The plus sign turns the lambda into a plain function pointer, which a variadic call
  // needs.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  long status = -1;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  return status;
}

bool HasIPv6Loopback() {
  try {
    plat::TcpListener probe("::1", 0);
    return true;
  } catch (const plat::ESocketError&) {
    return false;  // a system without IPv6
  }
}

class ProgramTest : public ::testing::Test {
 protected:
  test::TProgramFolder folder;
  // Built from folder, which must therefore be declared first.
  fs::path registry = folder.Path() / "registry";
};

TEST_F(ProgramTest, HelpAndVersionAnswerAndExit) {
  TServerProcess help({"--help"}, registry);
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.out.find("Usage: vela"), std::string::npos);
  TServerProcess version({"--version"}, registry);
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.out, "vela 1.0\n");
  // An unknown option ends with 2, apart from the 1 of a failed start below.
  TServerProcess wrong({"--bogus"}, registry);
  EXPECT_EQ(wrong.Wait(), 2);
}

TEST_F(ProgramTest, TakenPortIsAClearErrorWithExitCodeOne) {
  // Holds the port for the whole test; the system chose it, so it cannot clash with another
  // program.
  plat::TcpListener taken("0.0.0.0", 0);
  const std::string port = std::to_string(taken.Port());
  TServerProcess server({"--port", port, "--folder", folder.Path().string()}, registry);
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_EQ(server.err, "vela: port " + port + " is already in use\n");
}

TEST_F(ProgramTest, ServesOnTheSettingsPortLogsEachRequestAndStopsCleanlyOnSignals) {
  // The probe is closed at the end of the block, so the server can take the port.
  int port = 0;
  {
    plat::TcpListener probe("0.0.0.0", 0);  // a port that was free a moment ago
    port = probe.Port();
  }
  fs::create_directories(registry);
  test::WriteFile(
      registry / "HKEY_LOCAL_MACHINE.reg",
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela]\r\n"
      "\"Port\"=dword:" +
          [&] {
            // Eight digits and the closing zero. Port 8080 is written as 00001f90.
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08x", port);
            return std::string(hex);
          }() +
          "\r\n\r\n");
  // The second round uses the same folder, database and port, so it also shows that a server
  // starts again after a clean stop.
  for (const int signal : {SIGTERM, SIGINT}) {
    TServerProcess server({"--folder", folder.Path().string()}, registry);
    // The port is given nowhere but in the settings file, so this match proves that the file was
    // read.
    ASSERT_EQ(server.WaitForOutput("serving on port ([0-9]+)"), std::to_string(port));
    EXPECT_EQ(GetStatus("127.0.0.1", port, "/"), 200);
    // Without a log-in, a file in a share is answered with a redirect.
    EXPECT_EQ(GetStatus("127.0.0.1", port, "/share/1/x.jpg"), 303);
    if (HasIPv6Loopback()) {
      EXPECT_EQ(GetStatus("[::1]", port, "/"), 200);  // every interface: IPv6 too
    }
    server.Signal(signal);
    // Exit code 0 shows that the program handled the signal itself; ending by the signal would
    // give -1.
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_NE(server.out.find("\"GET /\" 200"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("\"GET /share/1/x.jpg\" 303"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("vela: stopped"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder.Path() / "velacore.db"));  // made as the wizard makes it
  }
}

}  // namespace
}  // namespace vela
