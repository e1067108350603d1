/*
 * Drives TVdbFileIO against files in a temporary folder and a memory stream, from opening and
 * table changes to locks, cached reads, deferred writes and encoded data. The main fixture keeps
 * one database object, whose session holds the lock retry settings, and one open file object.
 * Failures are compared by message through ErrorOf, and raw bytes are read back to show what
 * reached the file or that nothing did. Lock tests need a second holder: a helper process, another
 * file object or a thread. Deferred writes follow a fixed order: lock, start deferring, write,
 * flush, stop deferring, unlock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "common/ForwardingFile.h"
#include "engine/storage/Database.h"
#include "engine/storage/FileIO.h"
#include "engine/storage/support/ChildProcess.h"
#include "engine/storage/support/TempFolder.h"

namespace vdb {
namespace {

using testsupport::ChildProcess;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

// Runs the action and gives the message of the EDatabaseError it raised ("" for none).
template <typename Action>
std::string ErrorOf(Action action) {
  // An exception of an unrelated type passes through and fails the test, which is why the
  // exclusive-open test turns plat::EFileError into an EDatabaseError first.
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

// Gives integer fields named f0, f1 and so on; a count of 0 gives an empty list. Tests refer to
// the fields by these names and by their position.
std::vector<TFieldItem> Fields(int count) {
  std::vector<TFieldItem> fields;
  for (int field = 0; field < count; ++field) {
    fields.push_back(FieldItem("f" + std::to_string(field), ftInteger, 0, 0));
  }
  return fields;
}

class FileIOTest : public ::testing::Test {
 protected:
  // A new empty database file opened by a file object of the fixture's database.
  TVdbFileIO& OpenNew(const std::string& name = "test.db") {
    path_ = folder_.File(name);
    EXPECT_TRUE(database_.CreateDatabase(path_));
    io_ = std::make_unique<TVdbFileIO>(database_);
    io_->Open(path_, mtDisk, false);
    return *io_;
  }

  // Members are destroyed in reverse order: io_ goes first, while the database it refers to and
  // the folder that holds its file still exist.
  TempFolder folder_;
  TVdbDatabase database_{nullptr};
  std::string path_;
  std::unique_ptr<TVdbFileIO> io_;
};

TEST_F(FileIOTest, OpenRefusesWhatIsNoUsableDatabase) {
  const std::string missing = folder_.File("missing.db");
  const std::string text = folder_.File("notes.txt");
  WriteFileBytes(text, std::vector<std::uint8_t>(100, 'x'));
  const std::string old = folder_.File("old.db");
  ASSERT_TRUE(database_.CreateDatabase(old));
  auto bytes = ReadFileBytes(old);
  // The version text starts after the 7 signature bytes, so "2.0" and its NUL become "1.00" while
  // the signature stays valid.
  std::copy_n("1.00", 4, bytes.begin() + 7);
  WriteFileBytes(old, bytes);

  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {missing, "Cannot open file " + missing},
      {text, "Database file '" + text + "' is an invalid VelaDB"},
      {old, "Version 1.00 is not compatible"},
  };
  for (const Case& c : cases) {
    TVdbFileIO io(database_);
    EXPECT_EQ(ErrorOf([&] { io.Open(c.name, mtDisk, false); }), c.message);
    // A refused open must leave the object closed, whether the file was missing or was opened and
    // then rejected.
    EXPECT_FALSE(io.IsOpen());
  }
}

TEST_F(FileIOTest, MemoryNamesDesignateRegisteredStreamsOnly) {
  TMemoryStream stream;
  const std::string name = RegisterMemoryStream(stream);
  EXPECT_TRUE(IsValidMemoryName(name));
  // Registering a stream a second time gives the name it already has, not a new one.
  EXPECT_EQ(RegisterMemoryStream(stream), name);
  TVdbDatabase memory(nullptr);
  memory.SetMediumType(mtMemory);
  ASSERT_TRUE(memory.CreateDatabase(name));
  EXPECT_EQ(stream.Size(), kEmptyDatabaseSize);

  TVdbFileIO io(memory);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  io.Open(lower, mtMemory, false);  // hexadecimal digits in either case
  EXPECT_TRUE(io.CreateTable("t", Fields(1)));
  EXPECT_EQ(io.TableIndex("T"), 0);
  io.Close();

  UnRegisterMemoryStream(stream);
  // A name is a colon and hexadecimal digits. The cases lack the colon, lack digits, hold a G, or
  // have nine digits; the last one is well formed but its stream was unregistered just above.
  for (const std::string& bad : {std::string("12"), std::string(":"), std::string(":12G"),
                                 std::string(":123456789"), name}) {
    TVdbFileIO other(memory);
    EXPECT_EQ(ErrorOf([&] { other.Open(bad, mtMemory, false); }),
              "Invalid database name '" + bad + "'")
        << bad;
  }
}

TEST_F(FileIOTest, CreateDatabaseReplacesAFileWithTheEmptyImage) {
  path_ = folder_.File("old.db");
  // The old content is longer than the 3821 bytes of an empty database, so a file that was
  // overwritten but not shortened fails the size check.
  WriteFileBytes(path_, std::vector<std::uint8_t>(10000, 0xAB));
  ASSERT_TRUE(database_.CreateDatabase(path_));
  const auto bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kEmptyDatabaseSize));
  const TDatabaseHeader header = TDatabaseHeader::Read(bytes.data() + kDatabaseHeaderOffset);
  EXPECT_EQ(header.CompressLevel, 1);
  EXPECT_EQ(header.PasswordCheck, PasswordCheck(""));
  // The expected image is built from the header just read, because part of a header is pinned only
  // by range. The level and the password check are therefore compared separately above.
  EXPECT_EQ(bytes, EmptyDatabaseImage(header));
  // Creating a database does not open it.
  EXPECT_FALSE(database_.Connected());

  // A path that cannot be created is reported by the result, not by an exception.
  EXPECT_FALSE(database_.CreateDatabase(folder_.File("no/such/folder.db")));
}

TEST_F(FileIOTest, FieldListChecksRefuseBadTablesAndLeaveTheFileAlone) {
  TVdbFileIO& io = OpenNew();
  // 95 fields are the most a table takes; 96 are refused in the cases below.
  EXPECT_TRUE(io.CreateTable("wide", Fields(95)));
  const auto before = ReadFileBytes(path_);

  auto twoAutoIncs = Fields(1);
  twoAutoIncs.push_back(FieldItem("a", ftAutoInc, 0, 0));
  twoAutoIncs.push_back(FieldItem("b", ftAutoInc, 0, 0));
  const struct Case {
    std::vector<TFieldItem> fields;
    std::string message;
  } cases[] = {
      {Fields(96), "Too many fields"},
      {{}, "Field name expected"},
      {{FieldItem("x", static_cast<TFieldType>(8), 0, 0)}, "Field 'x' is of an unsupported type"},
      {{FieldItem("", ftInteger, 0, 0)}, "Invalid field name ''"},
      {{FieldItem("m", ftMemo, 5, 0)}, "Invalid field size"},
      {{FieldItem("s", ftString, 0, 0)}, "Invalid field size"},
      {{FieldItem("s", ftFixedChar, 8193, 0)}, "Invalid field size"},
      {{FieldItem("Name", ftInteger, 0, 0), FieldItem("NAME", ftString, 5, 0)},
       "Duplicate field name 'Name'"},
      {twoAutoIncs, "Duplicate AutoInc field"},
  };
  for (const Case& c : cases) {
    // Names are compared without regard to case. A repeated field is reported in its first
    // spelling, 'Name', while a repeated table name is reported as the caller wrote it, 'WIDE'.
    EXPECT_EQ(ErrorOf([&] { io.CreateTable("t", c.fields); }), c.message);
  }
  EXPECT_EQ(ErrorOf([&] { io.CreateTable("WIDE", Fields(1)); }), "Duplicate table name 'WIDE'");
  EXPECT_EQ(ErrorOf([&] { io.CreateTable("", Fields(1)); }), "Invalid table name ''");
  // The checks have to finish before the first write, since a refused table may not change a
  // single byte.
  EXPECT_EQ(ReadFileBytes(path_), before);
}

TEST_F(FileIOTest, AutoIncFieldGetsItsPrimaryIndex) {
  TVdbFileIO& io = OpenNew();
  ASSERT_TRUE(io.CreateTable(
      "users", {FieldItem("susername", ftString, 32, 0), FieldItem("iuserid", ftAutoInc, 0, 0)}));
  const std::int64_t sizeAfterHeader = io.FileSize();
  const TTableHeader header = io.ReadTableHeader(0);
  EXPECT_EQ(header.TableName, "users");
  EXPECT_EQ(header.FieldTab[0].DataSize, 32);
  ASSERT_EQ(header.IndexCount, 1);
  const TIndexHeader& index = header.IndexHeader[0];
  EXPECT_EQ(index.IndexName, "iuserid");
  EXPECT_EQ(index.IndexOptions, TVdbIndexOptions({tiPrimary}));
  // The key is field number 1, the second in the list, and unused key places hold -1.
  EXPECT_THAT(index.FieldIdx, ::testing::ElementsAre(1, -1, -1, -1, -1, -1, -1, -1));
  // The index tab offset is the current end of the file: the place is noted in the header, but
  // nothing has been written there yet.
  EXPECT_EQ(index.IndexTabOffset, sizeAfterHeader);
  EXPECT_EQ(index.FirstRecIndex, 0);

  EXPECT_EQ(ErrorOf([&] { io.CreateIndex("users", "second", {tiPrimary}, {"susername"}); }),
            "Duplicate primary index");
  // Only a second primary index is refused; a unique one may join it, and its field is found in
  // another case.
  EXPECT_TRUE(io.CreateIndex("users", "ix_by_name", {tiUnique}, {"SUSERNAME"}));
}

TEST_F(FileIOTest, CreateIndexChecksEveryNameAndStoresEightKeyFields) {
  TVdbFileIO& io = OpenNew();
  ASSERT_TRUE(io.CreateTable("t", Fields(10)));
  std::vector<std::string> nine;
  // Builds F8 down to F0. The reversed order shows that key order is kept, and the capitals show
  // that names match in either case; F0 comes ninth and is the one not stored.
  for (int field = 8; field >= 0; --field) nine.push_back("F" + std::to_string(field));
  ASSERT_TRUE(io.CreateIndex("t", "ix_nine", {}, nine));
  EXPECT_THAT(io.ReadTableHeader(0).IndexHeader[0].FieldIdx,
              ::testing::ElementsAre(8, 7, 6, 5, 4, 3, 2, 1));
  nine.back() = "f99";  // the ninth name is checked although it is not stored
  EXPECT_EQ(ErrorOf([&] { io.CreateIndex("t", "ix_bad", {}, nine); }), "Field 'f99' not found");

  const struct Case {
    std::string table, index;
    std::vector<std::string> fields;
    std::string message;
  } cases[] = {
      {"", "i", {"f0"}, "Invalid table name ''"},
      {"t", "", {"f0"}, "Invalid index name ''"},
      {"none", "i", {"f0"}, "Table 'none' not found"},
      {"t", "IX_NINE", {"f0"}, "Duplicate index name 'IX_NINE'"},
      {"t", "i", {}, "Field name expected"},
      {"t", "i", {"f1", "F1"}, "Duplicate field name 'f1'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { io.CreateIndex(c.table, c.index, {}, c.fields); }), c.message);
  }
  // Counting starts at 1 because ix_nine already takes one place, so the loop fills the header
  // exactly and the next index must fail.
  for (int index = 1; index < kMaxIndexes; ++index) {
    ASSERT_TRUE(io.CreateIndex("t", "ix" + std::to_string(index), {}, {"f0"}));
  }
  EXPECT_EQ(ErrorOf([&] { io.CreateIndex("t", "ix9", {}, {"f0"}); }), "Too many indexes");
}

TEST_F(FileIOTest, IndexCannotBeAddedOnceATableHadARecord) {
  TVdbFileIO& io = OpenNew();
  ASSERT_TRUE(io.CreateTable("t", Fields(2)));
  {
    // The hold covers both the read and the write of the header, so no other writer can change it
    // in between. It ends with this block, before CreateIndex takes the lock itself.
    TVdbFileLock lock(io);
    TTableHeader header = io.ReadTableHeader(0);
    header.RecordTotal = 1;  // its only record was deleted: the record tab still counts it
    io.WriteTableHeader(0, header);
  }
  EXPECT_EQ(ErrorOf([&] { io.CreateIndex("t", "i", {}, {"f0"}); }), "Fail to create index");
}

TEST_F(FileIOTest, TableDirectoryHoldsAtMost256Tables) {
  TVdbFileIO& io = OpenNew();
  for (int table = 0; table < kMaxTables; ++table) {
    ASSERT_TRUE(io.CreateTable("t" + std::to_string(table), Fields(1)));
  }
  EXPECT_EQ(ErrorOf([&] { io.CreateTable("extra", Fields(1)); }), "Too many tables");
  EXPECT_EQ(ErrorOf([&] { io.DeleteTable("none"); }), "Table 'none' not found");
  ASSERT_TRUE(io.DeleteTable("T7"));
  // Deleting entry 7 closes the gap: t8 moves from place 8 to 7, and later tables move down with
  // it. A table index is thus valid only until the next deletion.
  EXPECT_EQ(io.TableIndex("t8"), 7);
  ASSERT_TRUE(io.CreateTable("extra", Fields(1)));
  EXPECT_EQ(io.TableIndex("extra"), kMaxTables - 1);
  std::vector<std::string> names;
  io.GetTableNames(names);
  EXPECT_EQ(names.size(), 256u);
  EXPECT_EQ(names[7], "t8");
}

TEST_F(FileIOTest, NamesAreComparedAsStoredInThirtyTwoCharacters) {
  TVdbFileIO& io = OpenNew();
  const std::string longName(40, 'n');
  ASSERT_TRUE(io.CreateTable(longName, {FieldItem(std::string(33, 'A'), ftAutoInc, 0, 0)}));
  EXPECT_EQ(io.ReadTableHeader(0).TableName, std::string(32, 'n'));
  EXPECT_EQ(io.ReadTableHeader(0).IndexHeader[0].IndexName, std::string(32, 'A'));
  // The new name has 37 characters, but its first 32 equal the stored name apart from case, so it
  // counts as a duplicate. The message still shows the name in full.
  EXPECT_EQ(ErrorOf([&] { io.CreateTable(std::string(32, 'N') + "other", Fields(1)); }),
            "Duplicate table name '" + std::string(32, 'N') + "other'");
}

TEST_F(FileIOTest, RecordPrimitivesReadTabChainsAndStoredData) {
  TVdbFileIO& io = OpenNew();
  ASSERT_TRUE(io.CreateTable("t", Fields(1)));
  TVdbFileLock lock(io);
  // Two record-tab blocks holding 1025 items, then a blob at the end of the file.
  const std::int64_t first = io.FileSize();
  const std::int64_t second = first + kRecordTabBlockSize;
  std::vector<std::uint8_t> blocks(2 * kRecordTabBlockSize);
  // The first 4 bytes of a block link to the next one. The second block's link stays 0 from the
  // zero-filled buffer and ends the chain.
  le::PutInt32(blocks.data(), static_cast<std::int32_t>(second));
  for (int item = 0; item < 1025; ++item) {
    // Items are 5 bytes each after the link, so item 1023 is the last of the first block and item
    // 1024 opens the second.
    const std::size_t at = (item < 1024 ? 4 + item * 5 : kRecordTabBlockSize + 4);
    TRecordTabItem{1000 + item, item % 2 == 1}.Write(blocks.data() + at);
  }
  io.WriteBuffer(blocks.data(), first, blocks.size());
  TTableHeader header = io.ReadTableHeader(0);
  header.RecTabOffset = static_cast<std::int32_t>(first);
  header.RecordTotal = 1025;
  io.WriteTableHeader(0, header);

  TRecordTabItems items;
  TIntegerAry offsets;
  io.ReadRecordTabItems(header, items, offsets);
  ASSERT_EQ(items.size(), 1025u);
  // Item 1024 carries offset 1000 + 1024 = 2024 and an even number, so it is not marked deleted.
  EXPECT_EQ(items[1024], (TRecordTabItem{2024, false}));
  EXPECT_EQ(items[3], (TRecordTabItem{1003, true}));
  EXPECT_THAT(offsets, ::testing::ElementsAre(first, second));

  // The argument is the file position of the item itself: item 0 lies just past the 4-byte link.
  io.MarkRecordDeleted(first + 4);
  io.ReadRecordTabItems(header, items, offsets);
  EXPECT_TRUE(items[0].DeleteFlag);

  const std::int64_t blob = io.FileSize();
  io.WriteBuffer("hello", blob, 5);
  std::vector<std::uint8_t> slot(TBlobSlot::kSize);
  // The slot names where the blob lies, its 5 stored bytes, and the 64 bytes BlobAreaSize gives
  // for them. It is written right behind that area.
  TBlobSlot{static_cast<std::int32_t>(blob), 5, 64, {}}.Write(slot.data());
  io.WriteBuffer(slot.data(), blob + 64, slot.size());
  TMemoryStream value;
  // Reading as a blob follows the slot, so the result is the 5 bytes it points to and not the 20
  // bytes of the slot.
  io.ReadData(value, blob + 64, TBlobSlot::kSize, true, false, false);
  EXPECT_EQ(std::string(value.Bytes().begin(), value.Bytes().end()), "hello");
}

TEST_F(FileIOTest, DamagedFilesRaiseTheCorruptError) {
  TVdbFileIO& io = OpenNew("valid.db");
  ASSERT_TRUE(io.CreateTable("t", Fields(3)));
  io.Close();
  // Every case damages a fresh copy of these bytes, so one kind of damage cannot hide another.
  const auto valid = ReadFileBytes(path_);
  const std::size_t tableCountAt = kTableTabOffset;
  const std::size_t firstOffsetAt = kTableTabOffset + TTableTab::kTableHeaderOffsetAt;
  // The first table header is added at the end of the empty database, which makes its fields
  // reachable by fixed offsets from here.
  const std::size_t headerAt = kEmptyDatabaseSize;

  const struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  } cases[] = {
      {"table count 257", [&](auto& b) { le::PutInt32(&b[tableCountAt], 257); }},
      {"table count -1", [&](auto& b) { le::PutInt32(&b[tableCountAt], -1); }},
      {"header beyond the end", [&](auto& b) { le::PutInt32(&b[firstOffsetAt], 1 << 30); }},
      {"header inside the fixed area", [&](auto& b) { le::PutInt32(&b[firstOffsetAt], 12); }},
      {"header cut short", [&](auto& b) { b.resize(b.size() - 1); }},
      {"directory cut short", [&](auto& b) { b.resize(3000); }},
      {"field count 0", [&](auto& b) { le::PutInt32(&b[headerAt + 45], 0); }},
      {"index count 9", [&](auto& b) { le::PutInt32(&b[headerAt + 4177], 9); }},
  };
  for (const Case& c : cases) {
    auto bytes = valid;
    c.damage(bytes);
    const std::string damaged = folder_.File("damaged.db");
    WriteFileBytes(damaged, bytes);
    // Some damage shows up while opening and some only when the header is read, so both calls are
    // inside the action and just the start of the message is compared.
    const std::string message = ErrorOf([&] {
      TVdbFileIO other(database_);
      other.Open(damaged, mtDisk, false);
      other.ReadTableHeader(0);
    });
    EXPECT_THAT(message, ::testing::StartsWith("Database file '" + damaged + "' is corrupt: "))
        << c.what;
  }

  // A record tab whose items cannot be in the file.
  auto bytes = valid;
  // Two billion items of 5 bytes would need about 10 GB. The offset set below lies inside the
  // file, so it is the count that gives the damage away.
  le::PutInt32(&bytes[headerAt + TTableHeader::kRecordTotalAt], 2000000000);
  le::PutInt32(&bytes[headerAt + TTableHeader::kRecTabOffsetAt], kEmptyDatabaseSize);
  WriteFileBytes(path_, bytes);
  TVdbFileIO other(database_);
  other.Open(path_, mtDisk, false);
  TRecordTabItems items;
  TIntegerAry offsets;
  EXPECT_THAT(ErrorOf([&] { other.ReadRecordTabItems(other.ReadTableHeader(0), items, offsets); }),
              ::testing::HasSubstr("is corrupt: the record tab of table 't'"));
}

TEST_F(FileIOTest, PasswordCheckOfAPlainDatabaseAcceptsAnyPassword) {
  TVdbFileIO closed(database_);
  // A closed file object refuses even the empty password, whereas an open plain database accepts
  // anything.
  EXPECT_FALSE(closed.CheckPassword(""));
  TVdbFileIO& io = OpenNew();
  EXPECT_TRUE(io.CheckPassword("anything"));
  EXPECT_TRUE(io.Flushed());
  ASSERT_TRUE(io.CreateTable("t", Fields(1)));
  // A change clears the flushed state, and Flush sets it again.
  EXPECT_FALSE(io.Flushed());
  io.Flush();
  EXPECT_TRUE(io.Flushed());
}

TEST_F(FileIOTest, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  OpenNew();
  ASSERT_TRUE(io_->CreateTable("t", Fields(1)));
  io_->Close();
  // The mode is changed only after Close, so the new file object meets a file that is already
  // read-only.
  chmod(path_.c_str(), 0444);
  TVdbFileIO io(database_);
  io.Open(path_, mtDisk, false);
  EXPECT_TRUE(io.FileIsReadOnly());
  EXPECT_EQ(io.TableIndex("t"), 0);
  EXPECT_THAT(
      [&] { io.CreateTable("u", Fields(1)); },
      ::testing::ThrowsMessage<EDatabaseError>("Database file '" + path_ + "' is read-only"));
  io.Lock();  // the failed change gave the lock back
  io.Unlock();
}

// --- The write lock against other holders ---

class FileLockTest : public FileIOTest {
 protected:
  // Each lock test starts with an open, empty database, so a helper can lock the same path.
  void SetUp() override { OpenNew(); }

  std::unique_ptr<ChildProcess> LockInHelper(const std::string& holdMs) {
    std::vector<std::string> arguments{"lock", path_};
    if (!holdMs.empty()) arguments.push_back(holdMs);
    auto helper = std::make_unique<ChildProcess>("file_lock_helper", arguments);
    // Waiting for this line makes sure the other process has the lock before the test goes on.
    // Without a hold time, the helper keeps it until it is finished or destroyed.
    EXPECT_EQ(helper->ReadLine(), "locked");
    return helper;
  }
};

TEST_F(FileLockTest, WriterWaitsForALockFreedWithinTheRetries) {
  // 800 ms is well within the default limit of 21 attempts 100 ms apart, about two seconds.
  auto helper = LockInHelper("800");
  ASSERT_TRUE(io_->CreateTable("t", Fields(1)));
  // The helper says "released" just before it lets go, so the line is there already.
  EXPECT_EQ(helper->ReadLineNow(), "released");
  EXPECT_EQ(io_->TableIndex("t"), 0);
}

TEST_F(FileLockTest, WriterGivesUpWhenTheLockStaysTaken) {
  auto helper = LockInHelper("");
  const auto before = ReadFileBytes(path_);
  EXPECT_EQ(ErrorOf([&] { io_->CreateTable("t", Fields(1)); }), "Wait for unlock time out");
  // The time-out must come before any byte is written, or a failed change would leave half a table
  // behind.
  EXPECT_EQ(ReadFileBytes(path_), before);
  // Once the helper has ended, the same call succeeds, so a time-out leaves the file object
  // usable.
  EXPECT_EQ(helper->Finish(), 0);
  EXPECT_TRUE(io_->CreateTable("t", Fields(1)));
}

TEST_F(FileLockTest, ConsistentReadWaitsForTheWriterAndGivesTheLockBack) {
  auto helper = LockInHelper("300");
  {
    TVdbConsistentRead read(*io_);
    // The helper says "released" just before it lets go, so the line is there already.
    EXPECT_EQ(helper->ReadLineNow(), "released");
    EXPECT_TRUE(io_->LockHeld());
  }
  // The read takes the lock for its own scope and gives it back at the end. Below, the hold
  // belongs to the caller, so the inner read must leave it in place.
  EXPECT_FALSE(io_->LockHeld());
  io_->Lock();
  {
    TVdbConsistentRead insideAChange(*io_);  // takes nothing: the change holds the lock
  }
  EXPECT_TRUE(io_->LockHeld());
  io_->Unlock();
}

TEST_F(FileLockTest, ConsistentReadGivesUpWhenTheWriterKeepsTheLock) {
  // Three attempts 10 ms apart keep the wait short. The settings belong to the session, not to the
  // file object, so they are put back at the end.
  database_.Session().SetLockRetryCount(3);
  database_.Session().SetLockWaitTime(10);
  auto helper = LockInHelper("");
  EXPECT_EQ(ErrorOf([&] { TVdbConsistentRead read(*io_); }), "Wait for unlock time out");
  database_.Session().SetLockRetryCount(TVdbSession::kDefaultLockRetryCount);
  database_.Session().SetLockWaitTime(TVdbSession::kDefaultLockWaitTime);
}

TEST_F(FileLockTest, RetryCountZeroWaitsPastTheDefaultLimit) {
  // Zero means no limit, not no attempts: the helper holds the lock longer than the default
  // retries would last, and the writer still gets it.
  database_.Session().SetLockRetryCount(0);
  auto helper = LockInHelper("2600");  // longer than 21 attempts 100 ms apart
  const bool created = io_->CreateTable("t", Fields(1));
  database_.Session().SetLockRetryCount(TVdbSession::kDefaultLockRetryCount);
  EXPECT_TRUE(created);
  EXPECT_EQ(helper->ReadLineNow(), "released");
}

TEST_F(FileLockTest, TwoFileObjectsAndTwoThreadsOfOneProcessExcludeEachOther) {
  TVdbSession& session = database_.Session();
  session.SetLockRetryCount(2);
  session.SetLockWaitTime(1);
  TVdbFileIO second(database_);
  second.Open(path_, mtDisk, false);
  io_->Lock();
  // Both objects run in the same thread here, so the lock must tell file objects apart even within
  // one process.
  EXPECT_EQ(ErrorOf([&] { second.Lock(); }), "Wait for unlock time out");
  std::string fromThread;
  // The object that holds the lock is used from a second thread: the hold belongs to the thread
  // that took it, and others time out. Joining at once makes the result ready before it is
  // compared.
  std::thread([&] { fromThread = ErrorOf([&] { io_->Lock(); }); }).join();
  EXPECT_EQ(fromThread, "Wait for unlock time out");
  io_->Unlock();
  second.Lock();
  second.Unlock();
  session.SetLockRetryCount(TVdbSession::kDefaultLockRetryCount);
  session.SetLockWaitTime(TVdbSession::kDefaultLockWaitTime);
}

// Another writer that takes the lock again the moment it lets it go, holding it nearly all the
// time: without turns a waiter's few attempts all meet it held and time out.
TEST_F(FileLockTest, AWaiterGetsItsTurnBeforeAWriterThatTakesTheLockAgainAtOnce) {
  TVdbSession& session = database_.Session();
  // Ten attempts 20 ms apart give the waiter about 200 ms to get its turn.
  session.SetLockRetryCount(10);
  session.SetLockWaitTime(20);
  // Holding 3 ms, the writer looks at the turn at every take; taking the lock again within the
  // millisecond, it looks less often, and must still give way.
  for (const auto& [read, holdMs] : {std::pair{false, 3}, {true, 3}, {false, 0}, {true, 0}}) {
    SCOPED_TRACE(std::string(read ? "consistent read" : "write lock") + ", writer holding " +
                 std::to_string(holdMs) + " ms");
    TVdbFileIO second(database_);
    second.Open(path_, mtDisk, false);
    std::atomic<bool> stop{false};
    // These counters are written by the writer thread and read by the test while it runs, so they
    // must be atomic.
    std::atomic<int> holds{0}, timeOuts{0};
    std::thread greedy([&] {
      while (!stop) {
        if (!ErrorOf([&] { second.Lock(); }).empty()) {
          ++timeOuts;  // yielding to the waiter must not cost it its own time-out either
          continue;
        }
        if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        second.Unlock();
        ++holds;
      }
    });
    while (holds < 3) std::this_thread::yield();
    // By now the writer has gone through three holds, so the waiter meets a lock that is in steady
    // use.
    std::string error;
    if (read) {
      error = ErrorOf([&] { TVdbConsistentRead reading(*io_); });
    } else {
      error = ErrorOf([&] {
        io_->Lock();
        io_->Unlock();
      });
    }
    // Waiting for two more holds shows that the writer did not stay blocked after giving way.
    const int holdsBefore = holds;
    while (holds < holdsBefore + 2) std::this_thread::yield();  // the writer goes on afterwards
    // The writer is stopped and joined before its counter is judged and before the file object and
    // locals it refers to go out of scope.
    stop = true;
    greedy.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(timeOuts, 0);
  }
  session.SetLockRetryCount(TVdbSession::kDefaultLockRetryCount);
  session.SetLockWaitTime(TVdbSession::kDefaultLockWaitTime);
}

// Reads inside a hold are served from pages kept for it: they must follow our own writes (also
// across a page boundary and past the old end) and never outlive the hold, since another writer
// may change the file as soon as it is given back.
TEST_F(FileLockTest, ReadsOfAHoldSeeItsOwnWritesAndTheNextHoldSeesOtherWriters) {
  TVdbFileIO second(database_);
  second.Open(path_, mtDisk, false);
  auto bytesAt = [](TVdbFileIO& io, std::int64_t position, std::size_t count) {
    std::string bytes(count, '\0');
    io.ReadBuffer(bytes.data(), position, count);
    return bytes;
  };
  const std::int64_t start = io_->FileSize();
  const auto page = static_cast<std::int64_t>(TVdbFileIO::kCachePageSize);
  // The first page boundary above the end of the file. The filler runs 8 bytes past it, so that
  // the next write can straddle two pages with existing bytes on both sides.
  const std::int64_t boundary = (start / page + 1) * page;
  const std::string filler(static_cast<std::size_t>(boundary + 8 - start), 'a');
  io_->Lock();
  io_->SetDeferWrites(true);  // as a batch does, which starts the cache
  // Read before the writes so that page 0 is kept; the same bytes must come back afterwards.
  const std::string header = bytesAt(*io_, 0, 64);
  io_->WriteBuffer(filler.data(), start, filler.size());
  EXPECT_EQ(io_->FileSize(), boundary + 8);
  io_->WriteBuffer("bbbbbbbb", boundary - 4, 8);
  // The read starts 6 bytes before the boundary and the b's start 4 before it, which leaves two
  // a's followed by all eight b's.
  EXPECT_EQ(bytesAt(*io_, boundary - 6, 10), "aabbbbbbbb");
  EXPECT_EQ(bytesAt(*io_, 0, 64), header);
  io_->SetDeferWrites(false);
  io_->Unlock();

  second.Lock();
  second.SetDeferWrites(true);
  EXPECT_EQ(bytesAt(second, boundary - 6, 10), "aabbbbbbbb");
  second.WriteBuffer("cccccccc", boundary, 8);
  // Leaves a gap from boundary + 8 to boundary + 100, which must read as zeros in the next hold.
  second.WriteBuffer("dd", boundary + 100, 2);
  second.SetDeferWrites(false);
  second.Unlock();

  io_->Lock();
  io_->SetDeferWrites(true);
  EXPECT_EQ(io_->FileSize(), boundary + 102);
  // The first object had these bytes as b's in its last hold. Seeing c's from the boundary on
  // proves that its old pages were dropped.
  EXPECT_EQ(bytesAt(*io_, boundary - 6, 10), "aabbbbcccc");
  EXPECT_EQ(bytesAt(*io_, boundary + 98, 4), std::string("\0\0dd", 4));
  io_->SetDeferWrites(false);
  io_->Unlock();
}

// In a batch's hold deferred bytes live in cached pages alone, while a first read of a page no
// read has missed before goes to the file: every read that touches a page with deferred bytes
// (on either side of a page never read) or lies past the end on the medium must still see them,
// before the flush, after it, and in the file after the hold.
TEST_F(FileLockTest, ReadsOfABatchSeeDeferredBytesNextToPagesNeverRead) {
  const auto page = static_cast<std::int64_t>(TVdbFileIO::kCachePageSize);
  const std::int64_t start = io_->FileSize();
  std::string filler(static_cast<std::size_t>(5 * page - 100 - start), '\0');
  // The pattern repeats every 23 bytes, so data taken from a wrong place shows unless the shift is
  // a multiple of 23.
  for (std::size_t at = 0; at < filler.size(); ++at) filler[at] = static_cast<char>('a' + at % 23);
  io_->Lock();
  // Written before deferral starts, so these bytes are on the medium and in no deferred page.
  io_->WriteBuffer(filler.data(), start, filler.size());
  io_->Unlock();
  auto fileBytes = [&] {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path_);
    return std::string(bytes.begin(), bytes.end());
  };
  // A model of the file: each write below is applied to it as well, and every read is compared
  // with the same range of it.
  std::string image = fileBytes();
  auto bytesAt = [&](std::int64_t position, std::size_t count) {
    std::string bytes(count, '\0');
    io_->ReadBuffer(bytes.data(), position, count);
    return bytes;
  };
  auto expected = [&](std::int64_t position, std::size_t count) {
    return image.substr(static_cast<std::size_t>(position), count);
  };

  io_->Lock();
  io_->SetDeferWrites(true);
  {
    TVdbWritePhase phase(*io_, TWritePhase::Data);
    const std::vector<std::pair<std::int64_t, std::string>> writes = {
        {2 * page - 6, "DDDD"}, {4 * page + 2, "EEEE"}, {7 * page + 10, "FFFFFFFF"}};
    for (const auto& [position, bytes] : writes) {
      io_->WriteBuffer(bytes.data(), position, bytes.size());
      const auto end = static_cast<std::size_t>(position) + bytes.size();
      // Growing with zeros matches what a read must give between the old end and bytes written
      // past it.
      image.resize(std::max(image.size(), end), '\0');
      image.replace(static_cast<std::size_t>(position), bytes.size(), bytes);
    }
  }
  ASSERT_TRUE(io_->HasDeferred());
  // The size counts deferred bytes: the last write ends at 7 * page + 10 + 8, although the medium
  // still ends at 5 * page - 100.
  EXPECT_EQ(io_->FileSize(), 7 * page + 18);
  const std::vector<std::pair<std::int64_t, std::size_t>> reads = {
      {2 * page - 8, 16},  // a page with deferred bytes, then one never read
      {4 * page - 8, 16},  // a page never read, then one with deferred bytes
      {6 * page, 8},       // zeros between the end on the medium and the deferred bytes
      {7 * page - 4, 18},  // the same gap, then the deferred bytes past it
      {3 * page + 9, 5},   // a page never read, wholly on the medium
  };
  // Twice, since the second read of a page loads it; then once more after the flush.
  for (const char* when : {"first", "again", "flushed"}) {
    // The flush comes only in the third pass, so the first two must find the deferred bytes in
    // memory.
    if (std::string(when) == "flushed") io_->FlushDeferred();
    for (const auto& [position, count] : reads) {
      EXPECT_EQ(bytesAt(position, count), expected(position, count)) << when << " at " << position;
    }
  }
  io_->SetDeferWrites(false);
  io_->Unlock();
  EXPECT_EQ(fileBytes(), image);
}

// Notes every write made to the files opened through it.
class TWriteLog : public testplatform::TForwardingFileSystem {
 public:
  // Position and bytes of each write in the order of the calls, which lets a test replay them one
  // after another.
  std::vector<std::pair<std::int64_t, std::string>> Writes;

 protected:
  std::unique_ptr<plat::File> Wrap(const std::string&, std::unique_ptr<plat::File> file) override {
    return std::make_unique<TLoggedFile>(*this, std::move(file));
  }

 private:
  class TLoggedFile : public testplatform::TForwardingFile {
   public:
    TLoggedFile(TWriteLog& log, std::unique_ptr<plat::File> file)
        : TForwardingFile(std::move(file)), log_(log) {}
    void WriteAt(std::int64_t position, const void* buffer, std::size_t count) override {
      // The bytes are copied into the log, since the caller's buffer is valid only during the
      // call.
      log_.Writes.emplace_back(position, std::string(static_cast<const char*>(buffer), count));
      TForwardingFile::WriteAt(position, buffer, count);
    }

   private:
    TWriteLog& log_;
  };
};

// A flush may join deferred ranges into fewer writes, but a cut after any of them must still
// find the steps in order: each write changes bytes of one step only, no step before the one
// ahead of it is done, and what it rewrites beside them is what the file held already.
TEST_F(FileLockTest, AFlushChangesTheStepsOfABatchInOrderWhateverItJoins) {
  TWriteLog log;
  // Set before the file is opened, because a file is wrapped at the time it is opened.
  database_.SetFileSystem(log);
  OpenNew("steps.db");
  const auto page = static_cast<std::int64_t>(TVdbFileIO::kCachePageSize);
  const std::int64_t start = io_->FileSize();
  // The filler is a dot, which none of the batch's letters equals, so every byte the batch touches
  // is a visible change.
  const std::string filler(static_cast<std::size_t>(3 * page - start), '.');
  io_->Lock();
  io_->WriteBuffer(filler.data(), start, filler.size());
  io_->Unlock();
  std::vector<std::uint8_t> file = ReadFileBytes(path_);

  struct Write {
    TWritePhase Phase;
    std::int64_t Position;
    std::string Bytes;
  };
  // Ranges of each step a few bytes apart with other steps' bytes between them, on both sides
  // of a page boundary, a byte written again in a later step (it keeps its first one), and
  // data past the end of the file.
  const std::vector<Write> writes = {
      {TWritePhase::Link, start + 10, "ll"},     {TWritePhase::Data, start + 4, "dd"},
      {TWritePhase::Commit, start + 16, "cc"},   {TWritePhase::Data, start + 20, "DD"},
      {TWritePhase::Link, start + 26, "LL"},     {TWritePhase::Data, start + 11, "xx"},
      {TWritePhase::Link, page - 3, "bbbbbb"},   {TWritePhase::Commit, page + 40, "CC"},
      {TWritePhase::Link, page + 60, "mm"},      {TWritePhase::Data, 2 * page + 5, "ee"},
      {TWritePhase::Data, 3 * page + 7, "EEEE"}, {TWritePhase::Link, 2 * page + 9, "nn"},
  };
  // The step of each byte the batch changes, and the file after the batch.
  std::map<std::int64_t, TWritePhase> stepOf;
  std::vector<std::uint8_t> after = file;
  io_->Lock();
  io_->SetDeferWrites(true);
  for (const Write& write : writes) {
    TVdbWritePhase phase(*io_, write.Phase);
    io_->WriteBuffer(write.Bytes.data(), write.Position, write.Bytes.size());
    const auto end = static_cast<std::size_t>(write.Position) + write.Bytes.size();
    after.resize(std::max(after.size(), end), 0);
    for (std::size_t at = 0; at < write.Bytes.size(); ++at) {
      // emplace leaves an existing entry alone, so a byte keeps its first step, while the line
      // below always takes the newest value.
      stepOf.emplace(write.Position + static_cast<std::int64_t>(at), write.Phase);
      after[static_cast<std::size_t>(write.Position) + at] =
          static_cast<std::uint8_t>(write.Bytes[at]);
    }
  }
  // Drops what was written while the file was set up, so the replay starts at the flush.
  log.Writes.clear();
  io_->FlushDeferred();
  io_->SetDeferWrites(false);
  io_->Unlock();

  TWritePhase reached = TWritePhase::Data;
  // Replays the flush write by write on the earlier copy of the file; after each write the copy is
  // what a cut at that moment would leave.
  for (const auto& [position, bytes] : log.Writes) {
    file.resize(std::max(file.size(), static_cast<std::size_t>(position) + bytes.size()), 0);
    std::optional<TWritePhase> changed;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      const std::int64_t offset = position + static_cast<std::int64_t>(at);
      const auto byte = static_cast<std::uint8_t>(bytes[at]);
      const auto step = stepOf.find(offset);
      if (step == stepOf.end()) {
        // A joined write may carry bytes between two ranges, but they must equal what the file
        // holds at that point.
        EXPECT_EQ(byte, file[static_cast<std::size_t>(offset)]) << "unchanged byte at " << offset;
        continue;
      }
      EXPECT_EQ(byte, after[static_cast<std::size_t>(offset)]) << "at " << offset;
      // A byte that already has its final value changes nothing and does not count towards a step.
      if (byte == file[static_cast<std::size_t>(offset)]) continue;
      EXPECT_TRUE(!changed || *changed == step->second) << "two steps in one write at " << offset;
      changed = step->second;
    }
    // Applied only after the checks above, which need the content from before this write.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      file[static_cast<std::size_t>(position) + at] = static_cast<std::uint8_t>(bytes[at]);
    }
    if (!changed) continue;
    // The steps compare in the order Data, Link, Commit, so a smaller one here would mean that an
    // earlier step was resumed.
    EXPECT_GE(*changed, reached) << "a step after a later one, at " << position;
    reached = std::max(reached, *changed);
    // A step begins once every byte of the steps before it is in the file.
    for (const auto& [offset, step] : stepOf) {
      if (step < reached) {
        EXPECT_EQ(file[static_cast<std::size_t>(offset)], after[static_cast<std::size_t>(offset)])
            << "step begun before an earlier one ended, at " << offset;
      }
    }
  }
  // The first comparison shows that the logged writes explain the whole result, the second that
  // the real file agrees.
  EXPECT_EQ(file, after);
  EXPECT_EQ(ReadFileBytes(path_), after);
}

TEST_F(FileLockTest, ExclusiveOpenKeepsOtherOpensOut) {
  // The fixture's own open file would keep the exclusive open from succeeding.
  io_.reset();
  {
    TVdbFileIO exclusive(database_);
    exclusive.Open(path_, mtDisk, true);
    TVdbFileIO other(database_);
    EXPECT_EQ(ErrorOf([&] {
                try {
                  other.Open(path_, mtDisk, false);
                } catch (const plat::EFileError& error) {
                  throw EDatabaseError(error.what());
                }
              }),
              "Cannot open file " + path_);
    // The refusal must hold for another process as well as for a second object in this one.
    ChildProcess helper("file_lock_helper", {"share", path_});
    EXPECT_EQ(helper.ReadLine(), "refused");
  }
  ChildProcess helper("file_lock_helper", {"share", path_});
  // Waiting for this line makes sure the other process has the file open; even a shared open must
  // then keep an exclusive one out.
  ASSERT_EQ(helper.ReadLine(), "opened");
  TVdbFileIO exclusive(database_);
  EXPECT_THROW(exclusive.Open(path_, mtDisk, true), plat::EFileError);
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

// --- Compressed and encrypted databases ---

class ProcessedFileTest : public FileIOTest {
 protected:
  std::string CreateProcessed(const std::string& compressName, const std::string& password) {
    const std::string path = folder_.File("processed.db");
    // Compression at level 2, encryption and CRC are all switched on. The compression module's
    // name is not checked here, so a database naming an unknown one can still be created.
    EXPECT_TRUE(
        database_.CreateDatabase(path, true, 2, compressName, true, "Blowfish", password, true));
    return path;
  }
};

TEST_F(ProcessedFileTest, StoredDataIsCompressedThenEnciphered) {
  const std::string path = CreateProcessed("ZLIB", "secret");
  const auto bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kEmptyDatabaseSize));
  EXPECT_NE(std::vector<std::uint8_t>(bytes.begin() + 12, bytes.begin() + 12 + 257),
            std::vector<std::uint8_t>(257, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 12 + 257, bytes.begin() + 2317),
            std::vector<std::uint8_t>(2048, 0));

  TVdbFileIO io(database_);
  io.Open(path, mtDisk, false);
  EXPECT_FALSE(io.CheckPassword("wrong"));
  ASSERT_TRUE(io.CheckPassword("secret"));
  int encryptReports = 0;
  database_.OnEncryptProgress = [&](void*, int) { ++encryptReports; };

  // 5000 equal letters shrink to far below the limit of 1000 when compressed. Enciphering alone
  // would not shorten them.
  const std::string text(5000, 'v');
  TMemoryStream plain(std::vector<std::uint8_t>(text.begin(), text.end()));
  TMemoryStream stored;
  io.EncodeStream(plain, stored, true, true);
  EXPECT_LT(stored.Size(), 1000);  // compressed before it was enciphered
  EXPECT_GT(encryptReports, 0);
  TMemoryStream back;
  io.DecodeStream(stored, back, true, true);
  EXPECT_EQ(back.Bytes(), plain.Bytes());
  io.DecodeStream(stored, stored, true, true);  // in place
  EXPECT_EQ(stored.Bytes(), plain.Bytes());

  std::uint8_t slot[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t coded[8];
  // Short values are coded without a change of size: 8 bytes in, 8 bytes out, and decoding may use
  // the same buffer.
  io.EncodeBuffer(slot, coded, 8, true);
  EXPECT_NE(std::vector<std::uint8_t>(coded, coded + 8), std::vector<std::uint8_t>(slot, slot + 8));
  io.DecodeBuffer(coded, coded, 8, true);
  EXPECT_EQ(std::vector<std::uint8_t>(coded, coded + 8), std::vector<std::uint8_t>(slot, slot + 8));
}

TEST_F(ProcessedFileTest, OpeningNeedsTheModulesTheHeaderNames) {
  const std::string path = CreateProcessed("nosuch", "");
  TVdbFileIO io(database_);
  EXPECT_EQ(ErrorOf([&] { io.Open(path, mtDisk, false); }),
            "Compression algorithm module 'nosuch' not found");
  EXPECT_FALSE(io.IsOpen());
  EXPECT_EQ(ErrorOf([&] {
              database_.CreateDatabase(folder_.File("x.db"), false, 1, "", true, "Rot13", "",
                                       false);
            }),
            "Encryption algorithm module 'Rot13' not found");
  // An unknown cipher is refused at creation, before the file exists, while the unknown
  // compression module above is noticed only on opening.
  EXPECT_FALSE(plat::DefaultFileSystem().Exists(folder_.File("x.db")));
}

TEST_F(ProcessedFileTest, EncryptedDatabaseAsksForThePassword) {
  const std::string path = CreateProcessed("ZLIB", "secret");
  TVdbDatabase database(nullptr);
  database.SetDatabaseName(path);
  database.Open();
  EXPECT_TRUE(database.Encrypted());
  // Opening succeeds without a password; it is access to the tables that stays shut until the
  // password is right.
  EXPECT_FALSE(database.CanAccess());
  EXPECT_EQ(ErrorOf([&] { database.CheckAccess(); }), "Access denied");  // no prompt: ""

  database.Close();
  std::string askedFor;
  // The prompt gets the file name, fills in the password and returns true to go on. It captures a
  // local by reference, so it must be replaced before the test ends.
  SetPasswordPrompt([&](const std::string& fileName, std::string& password) {
    askedFor = fileName;
    password = "secret";
    return true;
  });
  database.Open();
  database.CheckAccess();
  EXPECT_TRUE(database.CanAccess());
  EXPECT_EQ(askedFor, path);

  database.Close();
  // Returning false means the user gave up, which raises EAbort and not the "Access denied" of a
  // wrong password.
  SetPasswordPrompt([](const std::string&, std::string&) { return false; });
  database.Open();
  EXPECT_THROW(database.CheckAccess(), EAbort);
  SetPasswordPrompt(nullptr);
  database.SetPassword("wrong");
  EXPECT_EQ(ErrorOf([&] { database.CreateTable("t", Fields(1)); }), "Access denied");
  // The database stays open after the refusal, and setting the right password is enough for the
  // next change to go through.
  database.SetPassword("secret");
  EXPECT_TRUE(database.CreateTable("t", Fields(1)));
}

}  // namespace
}  // namespace vdb
