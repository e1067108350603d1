/*
 * Checks how InitialAdminPassword picks the password out of an ini file and when it falls back to
 * "tidemill". Each test works in an empty folder of its own, named after the process and the test,
 * so parallel runs don't meet. Write stores one content there and returns the path for the call
 * under test.
 */
#include "coredb/SetupIni.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vela {
namespace {

class SetupIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("setup_ini_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& content) {
    const auto path = (folder_ / kSetupIniFileName).string();
    // Binary mode keeps the "\r\n" of a case as it stands, and the temporary stream is closed
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path folder_;
};

TEST_F(SetupIniTest, MissingFileGivesDefault) {
  EXPECT_EQ(InitialAdminPassword((folder_ / kSetupIniFileName).string()), "tidemill");
}

TEST_F(SetupIniTest, ReadsKeyOfSetupSection) {
  // Section and key match in either case, blanks around the value go, and an empty value counts as
  // missing.
  const std::pair<std::string, std::string> cases[] = {
      {"[setup]\nInitialAdminPassword=harbour\n", "harbour"},
      {"[SETUP]\r\n  initialadminpassword =  two words  \r\n", "two words"},
      {"[other]\nInitialAdminPassword=wrong\n[setup]\nInitialAdminPassword=right\n", "right"},
      {"[other]\nInitialAdminPassword=wrong\n", "tidemill"},
      {"[setup]\nOtherKey=x\n", "tidemill"},
      {"[setup]\nInitialAdminPassword=\n", "tidemill"},
      {"", "tidemill"},
  };
  for (const auto& [content, password] : cases) {
    EXPECT_EQ(InitialAdminPassword(Write(content)), password) << content;
  }
}

}  // namespace
}  // namespace vela
