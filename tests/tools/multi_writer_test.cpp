// Four programs changing one table at once: inserts, rewrites and deletes of random keys. Every
// row a writer reports as inserted and not deleted is there afterwards with its last reported
// values in every order, no reported deletion is undone, and "vdb check" says "ok".

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/support/VdbTool.h"

namespace {

using vdbtest::RunVdb;
using vdbtest::TTempFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kChanges = 400;  // the sanitizers make every change several times slower
#else
constexpr int kChanges = 2000;
#endif
constexpr int kWriters = 4;

// Starts the helper with its stdout going to the output file.
pid_t StartHelper(std::vector<std::string> arguments, const std::string& output) {
  const std::string helper =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "mixed_writer_helper")
          .string();
  arguments.insert(arguments.begin(), helper);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Text(const std::string& fileName) {
  std::ifstream file(fileName);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(MultiWriter, FourWritersKeepEveryReportedChange) {
  TTempFolder folder;
  const std::string file = folder.File("shared.db");
  vdbtest::MakeIndexedTable(file, {});
  std::vector<pid_t> writers;
  std::vector<std::string> verify = {"verify", file};
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string report = folder.File("writer" + std::to_string(writer));
    verify.push_back(report);
    writers.push_back(StartHelper({"write", file, std::to_string(writer), std::to_string(kChanges),
                                   "1000", std::to_string(1000 + writer)},
                                  report));
  }
  int refused = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(ExitCode(writers[static_cast<std::size_t>(writer)]), 0) << "writer " << writer;
    const std::string report = Text(verify[static_cast<std::size_t>(2 + writer)]);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kChanges);
    for (std::size_t at = report.find("R\n"); at != std::string::npos;
         at = report.find("R\n", at + 1)) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);  // the writers met each other's names
  const std::string result = folder.File("verify");
  EXPECT_EQ(ExitCode(StartHelper(verify, result)), 0);
  EXPECT_EQ(Text(result), "ok\n");
  EXPECT_EQ(RunVdb({"check", file}).Out, "ok\n");
}

}  // namespace
