/*
 * Tests the vela-admin program from outside, each test in an installation folder of its own. Run
 * starts the tool and returns its exit code and both outputs. Where a test needs accounts or
 * shares, or wants to see what was stored, it opens the database in its own process with
 * VelaDbCore. That class is given no path here, so the test first makes the installation the
 * current folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/TestPlatform.h"
#include "coredb/dbcore.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  // Stays -1 when the tool could not be started, which no test accepts as a result.
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VelaAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. Ids are reused, so a
    // folder left by an earlier process is removed first.
    root_ = fs::temp_directory_path() /
            ("vela_admin_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "install");
    previous_ = fs::current_path();
  }
  void TearDown() override {
    // The process leaves the folder before deleting it: some systems refuse to remove a current
    // folder, and on others the next test would start in one that no longer exists.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // Runs the tool, which is built next to this test program, with --dir of the installation.
  RunResult Run(std::vector<std::string> args, bool withDir = true) {
    // The option goes in front of the command. A test that passes its own --dir turns this off.
    if (withDir) args.insert(args.begin(), {"--dir", Install().string()});
    const auto outPath = root_ / "stdout";
    const auto errPath = root_ / "stderr";
    testplatform::TChild child(testplatform::BuiltProgram("vela-admin"), args, outPath, errPath);
    RunResult result;
    if (!child.Started()) return result;
    result.exitCode = child.Wait();
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
  }

  fs::path Install() const { return root_ / "install"; }

  fs::path root_;
  fs::path previous_;
};

TEST_F(VelaAdminTest, InitCreatesTheDatabaseOnceAndUsersListsItMasked) {
  auto result = Run({"init"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "velacore.db created\n");
  ASSERT_TRUE(fs::exists(Install() / "velacore.db"));

  // A second init counts as success, so a setup script can repeat it without harm to the accounts.
  result = Run({"init"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "velacore.db exists; left unchanged\n");

  result = Run({"users"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "1\tadmin\t********\t\tadministrator\n");
  EXPECT_EQ(result.out.find("tidemill"), std::string::npos);
}

TEST_F(VelaAdminTest, PasswdChangesOnlyThePasswordOfThatAccount) {
  fs::current_path(Install());
  {
    // The block closes this core before the tool opens the same file. Account 1 already exists
    // without being added here; the new user becomes number 2.
    vela::VelaDbCore core;
    core.AddShare("Music", "/srv/music", ":music", true);
    core.SetUserShares(1, "Music");
    core.AddUser("caf\xE9", "old", "", false, true, false, false, false, false, 20, "Music");
  }

  // Arguments arrive as UTF-8 and are stored in the database's code page.
  auto result = Run({"passwd", "caf\xC3\xA9", "n\xC3\xA9w pass"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  result = Run({"passwd", "admin", "harbour"});
  EXPECT_EQ(result.exitCode, 0) << result.err;

  // Opened only after both runs, so the values come from what the tool wrote. The flag and the
  // shares of admin are checked along with the password, to show that passwd left them alone.
  vela::VelaDbCore core;
  const auto admin = core.GetUserById(1);
  EXPECT_EQ(admin->Password, "harbour");
  EXPECT_TRUE(admin->ChangePassword);
  EXPECT_EQ(admin->Shares, std::vector<std::string>{"Music"});
  const auto cafe = core.GetUserByName("caf\xE9");
  EXPECT_EQ(cafe->Password, "n\xE9w pass");
  EXPECT_EQ(cafe->Shares, std::vector<std::string>{"Music"});

  result = Run({"shares"});
  EXPECT_EQ(result.out, "1\tMusic\t/srv/music\t:music\n");
  result = Run({"users"});
  // The line reads as UTF-8 again, so the name is converted back on output.
  EXPECT_NE(result.out.find("2\tcaf\xC3\xA9\t********\t\tuser\n"), std::string::npos);
}

// Unlike vdb, this tool exits with 1 for wrong arguments as well as for failures of the database.
TEST_F(VelaAdminTest, FailuresExitWithOneAndSayWhy) {
  std::ofstream(Install() / "velacore.db") << "not a database";
  const struct {
    std::vector<std::string> args;
    bool withDir;
    std::string err;
  } cases[] = {
      {{"passwd", "ghost", "x"}, true, ""},  // checked below on a real database
      {{"users"}, true, "vela-admin: Database file 'velacore.db' is an invalid VelaDB\n"},
      {{"frobnicate"}, true, ""},
      {{"passwd", "admin"}, true, ""},
      {{"--dir", (fs::path("/nonexistent") / "folder").string(), "users"}, false, ""},
  };
  for (const auto& testCase : cases) {
    const auto result = Run(testCase.args, testCase.withDir);
    EXPECT_EQ(result.exitCode, 1) << testCase.args[0];
    EXPECT_FALSE(result.err.empty()) << testCase.args[0];
    // An empty err in the table means only that some message must appear, not that none is
    // expected.
    if (!testCase.err.empty()) {
      EXPECT_EQ(result.err, testCase.err);
    }
  }

  // With the broken file gone, passwd gets as far as looking for the account, although no init was
  // run.
  fs::remove(Install() / "velacore.db");
  const auto result = Run({"passwd", "ghost", "x"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vela-admin: no account has the login name 'ghost'\n");
}

}  // namespace
