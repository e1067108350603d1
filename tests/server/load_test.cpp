/*
 * Puts one running server under load from many client threads while a second process adds and
 * deletes accounts in the same database. The test first fills the program folder, then starts the
 * server and the helper process, and lets the clients log in and compare listings and file pieces.
 * Closing the helper's standard input ends it, and it then reports the accounts it kept. Finally
 * the account list must match that report exactly, and the vdb tool must find the database in
 * order.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "coredb/dbcore.h"
#include "server/support/ServerHarness.h"

// POSIX leaves it to the program to declare this variable; the spawned processes inherit the
// environment through it.
extern char** environ;

namespace vela {
namespace {

namespace fs = std::filesystem;

constexpr int kClients = 50;
constexpr auto kLoadTime = std::chrono::seconds(3);
constexpr int kFiles = 8;
constexpr std::size_t kFileSize = 256 * 1024;

// Content that can be computed again for any file. It repeats only every 251 bytes, and files
// differ at the same position: file 0 starts 0, 7, 14 and file 1 starts 1, 8, 15. A piece from a
// slightly wrong offset or from another file at the same offset therefore does not match.
std::string FileBytes(int file) {
  std::string bytes(kFileSize, '\0');
  for (std::size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>((i * 7 + file) % 251);
  return bytes;
}

// Runs a program and returns its standard output; code gets the exit code, or -1 if it did not
// exit normally. posix_spawn does not search PATH, so the first argument must be a path.
std::string RunProgram(const std::vector<std::string>& arguments, int& code) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // argv needs writable strings, hence the copy, which must outlive the spawn call.
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (auto& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The read ends only when no process holds the write end, so the parent has closed its own.
  // Reading comes before waitpid because a child stuck on a full pipe would never exit.
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

TEST(LoadTest, FiftyClientsWhileAnotherProcessChangesAccountsSeeNoFailureAndLoseNoAccount) {
  test::TProgramFolder folder;
  const fs::path media = folder.Path() / "media";
  for (int file = 0; file < kFiles; ++file) {
    test::WriteFile(media / ("clip" + std::to_string(file) + ".mov"), FileBytes(file));
  }
  std::int32_t shareId = 0;
  {
    VelaDbCore core;
    core.AddUser("ann", "annpass", "", false, true, false, false, false, false, 20, "");
    core.AddShare("Clips", media.string(), ":video", false);
    shareId = core.GetShareId("Clips");
  }
  // Declared after the folder, so it is destroyed first and the server is gone before its folder
  // is.
  test::TRunningServer server;
  const std::string base = "/share/" + std::to_string(shareId) + "/";

  // The second process, which runs until its standard input is closed.
  const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "accounts_helper";
  // input feeds the helper's standard input, output collects its standard output.
  int input[2], output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child must not keep the write end of its own input, or it would never see that input end
  // and would run on forever.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string helperText = helper.string(), folderText = folder.Path().string();
  char* argv[] = {helperText.data(), folderText.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);

  std::atomic<int> requests{0}, failures{0};
  // One slot for each client, so the threads need no lock; the shared counters are atomic.
  std::vector<std::string> problems(kClients);
  std::vector<std::thread> clients;
  const auto end = std::chrono::steady_clock::now() + kLoadTime;
  for (int number = 0; number < kClients; ++number) {
    // number is copied because the loop changes it while the threads run.
    clients.emplace_back([&, number] {
      test::TClient client(server.Port());
      if (!client.LogIn("ann", "annpass")) {
        ++failures;
        problems[number] = "log-in failed";
        return;
      }
      // Seeded with the client's number, so each client makes the same sequence of choices in
      // every run.
      std::mt19937 random(number);
      do {  // at least one round each, however slow the build
        const int file = static_cast<int>(random() % kFiles);
        // The piece is never empty and never passes the end of the file. At the largest offset,
        // 262142, two bytes remain, so the length is 1 or 2.
        const std::size_t offset = random() % (kFileSize - 1);
        const std::size_t length = 1 + random() % std::min<std::size_t>(65536, kFileSize - offset);
        const std::string name = "clip" + std::to_string(file) + ".mov";
        const test::TReply listing = client.Get(base);
        // Both ends of a Range header are inclusive, hence the - 1: offset 100 and length 50 ask
        // for bytes=100-149.
        const test::TReply piece = client.Get(
            base + name,
            {"Range: bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1)});
        requests += 2;
        const bool good =
            listing.Status == 200 && listing.Body.find(">" + name + "<") != std::string::npos &&
            piece.Status == 206 && piece.Body == FileBytes(file).substr(offset, length);
        if (!good) {
          ++failures;
          problems[number] = "listing " + std::to_string(listing.Status) + ", piece " +
                             std::to_string(piece.Status) + " " + piece.Body.substr(0, 80);
        }
      } while (std::chrono::steady_clock::now() < end);
    });
  }
  // All clients finish before the helper is told to stop, so accounts keep changing during the
  // whole load.
  for (auto& client : clients) client.join();
  ::close(input[1]);  // the helper's signal to stop
  // The helper prints its names only after its input has ended; reading to the end of the pipe
  // gets them all before waitpid.
  std::string kept;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) kept.append(buffer, got);
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(failures.load(), 0);
  for (const auto& problem : problems) {
    if (!problem.empty()) ADD_FAILURE() << problem;
  }
  if (failures > 0) {  // what the server said about them
    for (const auto& line : server.LogLines()) std::cerr << line << '\n';
  }

  // "admin" is in the database without being added here. The helper's report supplies the other
  // names.
  std::set<std::string> expected = {"admin", "ann"}, found;
  std::istringstream lines(kept);
  for (std::string name; std::getline(lines, name);) expected.insert(name);
  EXPECT_GT(expected.size(), 3u);  // the helper did add accounts meanwhile
  {
    VelaDbCore core;
    auto users = core.GetUserList();
    for (; !users->Eof(); users->Next()) found.insert(users->UserName());
  }
  // Equal sets rule out both a lost account and a deleted one that came back.
  EXPECT_EQ(found, expected);
  int code = -1;
  const fs::path vdb = fs::read_symlink("/proc/self/exe").parent_path() / "vdb";
  EXPECT_EQ(RunProgram({vdb.string(), "check", "velacore.db"}, code), "ok\n");
  EXPECT_EQ(code, 0);
  std::cout << requests.load() << " requests by " << kClients << " clients\n";
}

}  // namespace
}  // namespace vela
