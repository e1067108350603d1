#include "coredb/SetupIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "algorithms/Errors.h"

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
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path folder_;
};

TEST_F(SetupIniTest, MissingFileGivesDefault) {
  EXPECT_EQ(InitialAdminPassword((folder_ / kSetupIniFileName).string()), "tidemill");
}

TEST_F(SetupIniTest, ReadsKeyOfSetupSection) {
  const std::pair<std::string, std::string> cases[] = {
      {"[setup]\nInitialAdminPassword=harbour\n", "harbour"},
      {"[SETUP]\r\n  initialadminpassword =  harbour  \r\n", "harbour"},
      {"\xEF\xBB\xBF[setup]\nInitialAdminPassword=harbour\n", "harbour"},
      {"[setup]\nInitialAdminPassword=\" two words \"\n", " two words "},
      {"[setup]\nInitialAdminPassword=a=b;c\n", "a=b;c"},
      {"[setup]\n; InitialAdminPassword=commented\nInitialAdminPassword=real\n", "real"},
      {"[setup]\nInitialAdminPassword=first\nInitialAdminPassword=second\n", "first"},
      {"[other]\nInitialAdminPassword=wrong\n[setup]\nInitialAdminPassword=right\n", "right"},
      {"[other]\nInitialAdminPassword=wrong\n", "tidemill"},
      {"InitialAdminPassword=outside\n", "tidemill"},
      {"[setup]\nOtherKey=x\n", "tidemill"},
      {"[setup]\nInitialAdminPassword=\n", "tidemill"},
      {"", "tidemill"},
  };
  for (const auto& [content, password] : cases) {
    EXPECT_EQ(InitialAdminPassword(Write(content)), password) << content;
  }
}

TEST_F(SetupIniTest, UnreadableFileIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto path = Write("[setup]\nInitialAdminPassword=harbour\n");
  ::chmod(path.c_str(), 0);
  EXPECT_THROW(InitialAdminPassword(path), vdb::EDatabaseError);
}

}  // namespace
}  // namespace vela
