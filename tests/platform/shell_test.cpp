/*
 * Starts a small shell script through the POSIX shell backend and learns from the file it leaves
 * behind which folder it ran in. A program that does not exist must be passed over without an
 * exception.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Shell.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

TEST(PosixShell, StartsTheProgramInItsWorkingFolderAndIgnoresOneThatCannotStart) {
  const fs::path folder = fs::path(testing::TempDir()) / "shell_test folder";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path program = folder / "vela.exe";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\npwd > started.txt\n";
  }
  ::chmod(program.c_str(), 0755);

  const auto shell = MakePosixShell();
  shell->StartProgram(program.string(), folder.string());
  const fs::path marker = folder / "started.txt";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string written;
  // The script runs on its own, so its file may still be missing or empty; getline then fails and
  // the loop tries again.
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(marker);
    if (std::getline(in, written)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fs::path(written), fs::canonical(folder));

  EXPECT_NO_THROW(shell->StartProgram((folder / "missing.exe").string(), folder.string()));
}

}  // namespace
}  // namespace plat
