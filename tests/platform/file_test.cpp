#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "common/TestPlatform.h"
#include "platform/File.h"

namespace plat {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testplatform::MakeTempFolder("vela-file").string();
    path_ = folder_ + "/data.bin";
    std::ofstream(path_) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  FileSystem& fs_ = DefaultFileSystem();
  std::string folder_;
  std::string path_;
};

TEST_F(FileTest, PositionalReadsStopAtTheEndAndWritesExtendTheFile) {
  auto file = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(7, buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  file->WriteAt(12, "ab", 2);
  EXPECT_EQ(file->Size(), 14);
  EXPECT_EQ(file->ReadAt(10, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), std::string("\0\0ab", 4));
  // Nothing read or written far out says nothing of the file's end.
  EXPECT_EQ(file->ReadAt(5000, buffer, 0), 0u);
  file->WriteAt(6000, "", 0);
  EXPECT_EQ(file->ReadAt(12, buffer, 8), 2u);
  EXPECT_EQ(file->Size(), 14);
}

// Reads come from a mapping of the file on POSIX: it must show other opens' writes, growth and
// shrinking as a read of the file would, and a page gone from under it must not end the process.
TEST_F(FileTest, ReadsShowWhatOtherOpensDidToTheFile) {
  constexpr std::int64_t kPage = 4096;
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << std::string(3 * kPage, 'a');
  }
  auto file = fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyNone);
  auto other = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  char buffer[16] = {};
  ASSERT_EQ(file->ReadAt(2 * kPage, buffer, 4), 4u);
  other->WriteAt(2 * kPage, "bbbb", 4);
  other->WriteAt(3 * kPage + 100, "cc", 2);
  ASSERT_EQ(file->ReadAt(2 * kPage, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "bbbb");
  ASSERT_EQ(file->ReadAt(3 * kPage + 100, buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "cc");
  ASSERT_EQ(file->ReadAt(3 * kPage + 100, buffer, 2), 2u);

  other->SetSize(kPage / 2);
  // A hint about bytes that are gone, or never were, costs nothing either.
  for (const std::int64_t position :
       {std::int64_t{0}, 2 * kPage, std::int64_t{-1}, std::numeric_limits<std::int64_t>::max() - 1})
    file->Prefetch(position, 3 * kPage);
  file->Prefetch(0, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(file->ReadAt(2 * kPage, buffer, 4), 0u);
  EXPECT_EQ(file->ReadAt(3 * kPage + 100, buffer, 2), 0u);
  ASSERT_EQ(file->ReadAt(kPage / 2 - 4, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "aaaa");

  // A write where the file was before it was cut short grows it again, as it would anyway.
  auto writer = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  other->WriteAt(3 * kPage, "d", 1);
  other->SetSize(kPage / 2);
  writer->WriteAt(2 * kPage, "zz", 2);
  EXPECT_EQ(other->Size(), 2 * kPage + 2);
  ASSERT_EQ(other->ReadAt(2 * kPage, buffer, 4), 2u);
  EXPECT_EQ(std::string(buffer, 2), "zz");
}

#ifndef _WIN32
// Programs tell a changed database by its modification time; a write in place must move it by
// the time the writer gives up its lock or closes.
TEST_F(FileTest, AWriteInPlaceMovesTheModificationTime) {
  enum class TEnd { Unlock, Close };
  for (const TEnd ending : {TEnd::Unlock, TEnd::Close}) {
    SCOPED_TRACE(static_cast<int>(ending));
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out << std::string(8192, 'a');
    }
    auto file = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
    ASSERT_TRUE(file->TryLockRange(0, 1));
    // The second write to a page finds it writable already, which moves no time of itself.
    file->WriteAt(5000, "ab", 2);
    const struct timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), longAgo, 0), 0);
    file->WriteAt(5000, "xy", 2);
    if (ending == TEnd::Unlock) {
      file->UnlockRange(0, 1);
    } else {
      file.reset();
    }
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, longAgo[1].tv_sec);
    std::ifstream in(path_, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.substr(4999, 4), "axya");
    EXPECT_EQ(content.size(), 8192u);
  }
}
#endif

TEST_F(FileTest, OpenFailuresNameTheFile) {
  EXPECT_THROW(
      {
        try {
          fs_.Open(folder_ + "/missing", FileAccess::ReadOnly, FileShare::DenyNone);
        } catch (const EFileError& error) {
          EXPECT_EQ(std::string(error.what()), "Cannot open file " + folder_ + "/missing");
          throw;
        }
      },
      EFileError);
  EXPECT_THROW(fs_.Open(folder_, FileAccess::ReadOnly, FileShare::DenyNone), EFileError);
  EXPECT_FALSE(fs_.Exists(folder_));
#ifndef _WIN32
  const std::string pipe = folder_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_FALSE(fs_.Exists(pipe));
  EXPECT_THROW(fs_.Open(pipe, FileAccess::ReadOnly, FileShare::DenyNone), EFileError);
#endif
  EXPECT_TRUE(fs_.Exists(path_));
  auto readOnly = fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyNone);
  EXPECT_THROW(readOnly->WriteAt(0, "x", 1), EFileError);
}

TEST_F(FileTest, RangeLockExcludesOtherOpensAndASecondAttemptOfTheSameOpen) {
  auto first = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  auto second = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  ASSERT_TRUE(first->TryLockRange(1, 1));
  EXPECT_FALSE(second->TryLockRange(1, 1));
  bool fromOtherThread = true;
  std::thread([&] { fromOtherThread = first->TryLockRange(1, 1); }).join();
  EXPECT_FALSE(fromOtherThread);
  EXPECT_TRUE(second->TryLockRange(5, 1));  // other bytes stay free
  first->UnlockRange(1, 1);
  EXPECT_TRUE(second->TryLockRange(1, 1));
  EXPECT_FALSE(first->TryLockRange(1, 1));
  second.reset();  // closing releases its locks
  EXPECT_TRUE(first->TryLockRange(1, 1));
}

TEST_F(FileTest, ReadOnlyOpenLockExcludesWriters) {
  auto reader = fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyNone);
  auto writer = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyNone);
  ASSERT_TRUE(reader->TryLockRange(1, 1));
  EXPECT_FALSE(writer->TryLockRange(1, 1));
  reader->UnlockRange(1, 1);
  EXPECT_TRUE(writer->TryLockRange(1, 1));
  EXPECT_FALSE(reader->TryLockRange(1, 1));
}

TEST_F(FileTest, DenyAllSharingRefusesEveryOtherOpen) {
  {
    auto exclusive = fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyAll);
    EXPECT_THROW(fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyNone), EFileError);
    EXPECT_THROW(fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyAll), EFileError);
    EXPECT_THROW(fs_.Create(path_), EFileError);
  }
  auto shared = fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyNone);
  EXPECT_THROW(fs_.Open(path_, FileAccess::ReadWrite, FileShare::DenyAll), EFileError);
  EXPECT_THROW(fs_.Open(path_, FileAccess::ReadOnly, FileShare::DenyAll), EFileError);
  EXPECT_THROW(fs_.Create(path_), EFileError);
  EXPECT_EQ(shared->Size(), 10);  // the refused create left the content alone
  shared.reset();
  auto created = fs_.Create(path_);
  EXPECT_EQ(created->Size(), 0);
}

TEST_F(FileTest, ReadOnlyAttributeFollowsTheWritePermission) {
  EXPECT_FALSE(fs_.IsReadOnly(path_));
  chmod(path_.c_str(), 0444);
  EXPECT_TRUE(fs_.IsReadOnly(path_));
  EXPECT_TRUE(fs_.IsReadOnly(folder_ + "/missing"));
  chmod(path_.c_str(), 0644);  // Windows removes no read-only file
}

}  // namespace
}  // namespace plat
