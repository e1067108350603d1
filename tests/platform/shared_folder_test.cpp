// Files made in a set-group-ID folder stay usable by the folder's group whatever the umask: the
// core database made by the engine (also through a link, as from the program folder), the
// machine's settings and their lock file made by the settings store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/File.h"
#include "platform/FileRegistry.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vela-shared-XXXXXX";
    root_ = mkdtemp(pattern);
    shared_ = root_ / "shared";
    plain_ = root_ / "plain";
    fs::create_directories(shared_);
    fs::create_directories(plain_);
    ASSERT_EQ(::chmod(shared_.c_str(), 02775), 0);
    previousMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(previousMask_);
    fs::remove_all(root_);
  }

  fs::path root_, shared_, plain_;
  mode_t previousMask_ = 0;
};

TEST_F(SharedFolderTest, EngineFilesInASharedFolderAreGroupWritableElsewhereTheUmaskHolds) {
  fs::create_symlink(shared_ / "linked.db", plain_ / "link.db");
  struct Case {
    fs::path name;  // the name the engine creates
    fs::path file;  // where the file lands
    mode_t mode;
  } cases[] = {{shared_ / "velacore.db", shared_ / "velacore.db", 0664},
               {plain_ / "link.db", shared_ / "linked.db", 0664},
               {plain_ / "velacore.db", plain_ / "velacore.db", 0644}};
  for (const Case& c : cases) {
    DefaultFileSystem().Create(c.name.string());
    EXPECT_EQ(ModeOf(c.file), c.mode) << c.name;
  }
}

TEST_F(SharedFolderTest, SettingsKeepTheModeOfTheFileTheyReplaceAndShareNewFiles) {
  const fs::path machine = shared_ / "HKEY_LOCAL_MACHINE.reg";
  FileRegistryStore store(
      {machine.string(), (root_ / "user.reg").string(), (root_ / "autostart").string()});
  store.CreateKey(RegRoot::LocalMachine, "Software\\Brookfern Software\\vela");
  EXPECT_EQ(ModeOf(machine), 0664);
  EXPECT_EQ(ModeOf(machine.string() + ".lock"), 0664);

  ASSERT_EQ(::chmod(machine.c_str(), 0660), 0);
  store.WriteValue(RegRoot::LocalMachine, "Software\\Brookfern Software\\vela", "Port",
                   RegValue::DWord(8080));
  EXPECT_EQ(ModeOf(machine), 0660);

  store.CreateKey(RegRoot::CurrentUser, "Software\\Brookfern Software\\vela");
  EXPECT_EQ(ModeOf(root_ / "user.reg"), 0644);
}

}  // namespace
}  // namespace plat
