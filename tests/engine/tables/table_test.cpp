// The table cursor over real database files: navigation, editing, two cursors, blob streams.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "algorithms/Errors.h"
#include "common/ForwardingFile.h"
#include "common/TestPlatform.h"
#include "engine/storage/Database.h"
#include "engine/tables/Table.h"
#include "platform/File.h"

namespace vdb {
namespace {

// Counts the reads that reach the file service.
class TCountingFileSystem : public testplatform::TForwardingFileSystem {
 public:
  std::atomic<int> reads{0};

  class TCountingFile : public testplatform::TForwardingFile {
   public:
    TCountingFile(std::unique_ptr<plat::File> file, std::atomic<int>& reads)
        : TForwardingFile(std::move(file)), reads_(reads) {}
    std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
      ++reads_;
      return TForwardingFile::ReadAt(position, buffer, count);
    }

   private:
    std::atomic<int>& reads_;
  };

 protected:
  std::unique_ptr<plat::File> Wrap(const std::string&, std::unique_ptr<plat::File> file) override {
    return std::make_unique<TCountingFile>(std::move(file), reads);
  }
};

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// A database file with a table "people" (AutoInc primary "iid", unique case-insensitive "sname",
// non-unique (ishare, iaccount), a memo and date fields) and a table "plain" without indexes.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testplatform::MakeTempFolder("vela-table").string();
    file_ = folder_ + "/t.db";
    MakeDatabase(false);
  }
  void TearDown() override {
    tables_.clear();
    database_.reset();
    std::filesystem::remove_all(folder_);
  }

  void MakeDatabase(bool compressed) {
    TVdbDatabase setup(nullptr);
    setup.SetDatabaseName("setup");
    setup.SetFileName(file_);
    ASSERT_TRUE(
        setup.CreateDatabase(file_, compressed, 6, compressed ? "ZLIB" : "", false, "", "", false));
    ASSERT_TRUE(setup.CreateTable(
        "people", {FieldItem("iid", ftAutoInc, 0, 0), FieldItem("sname", ftString, 20, 0),
                   FieldItem("ishare", ftInteger, 0, 0), FieldItem("iaccount", ftInteger, 0, 0),
                   FieldItem("mnote", ftMemo, 0, 0), FieldItem("dday", ftDate, 0, 0),
                   FieldItem("dtwhen", ftDateTime, 0, 0), FieldItem("bactive", ftBoolean, 0, 0)}));
    ASSERT_TRUE(
        setup.CreateIndex("people", "ix_by_name", {tiUnique, tiCaseInsensitive}, {"sname"}));
    ASSERT_TRUE(setup.CreateIndex("people", "ix_by_share", {}, {"ishare", "iaccount"}));
    ASSERT_TRUE(setup.CreateTable("plain", {FieldItem("sname", ftString, 10, 0)}));
    setup.Close();
  }

  // A database component named "db" over the file, so that tests can give it a file service.
  TVdbDatabase& Database() {
    if (!database_) {
      database_ = std::make_unique<TVdbDatabase>(nullptr);
      database_->SetDatabaseName("db");
      database_->SetFileName(file_);
    }
    return *database_;
  }

  TVdbTable& Table(const std::string& indexName = "", const std::string& tableName = "people") {
    Database();
    auto table = std::make_unique<TVdbTable>();
    table->SetDatabaseName("db");
    table->SetTableName(tableName);
    table->SetIndexName(indexName);
    table->Open();
    tables_.push_back(std::move(table));
    return *tables_.back();
  }

  void AddPerson(TVdbTable& table, const std::string& name, int share, int account,
                 const std::string& note = "") {
    table.Append();
    table.FieldByName("sname").SetAsString(name);
    table.FieldByName("ishare").SetAsInteger(share);
    table.FieldByName("iaccount").SetAsInteger(account);
    if (!note.empty()) {
      auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmWrite);
      stream->WriteBuffer(note.data(), note.size());
    }
    table.Post();
  }

  // A database object of its own on the file, with a cursor on "people": another writer.
  struct TOtherWriter {
    TVdbDatabase Database{nullptr};
    TVdbTable Table;
    TOtherWriter(const std::string& file, const std::string& indexName) {
      Database.SetDatabaseName("other");
      Database.SetFileName(file);
      Table.SetDatabaseName("other");
      Table.SetTableName("people");
      Table.SetIndexName(indexName);
      Table.Open();
    }
  };

  // Edits one field of the current record and posts it.
  static void EditField(TVdbTable& table, const std::string& field, int value) {
    table.Edit();
    table.FieldByName(field).SetAsInteger(value);
    table.Post();
  }
  static void EditField(TVdbTable& table, const std::string& field, const std::string& value) {
    table.Edit();
    table.FieldByName(field).SetAsString(value);
    table.Post();
  }

  static std::string Names(TVdbTable& table) {
    std::string names;
    for (table.First(); !table.Eof(); table.Next()) names += table.FieldByName("sname").AsString();
    return names;
  }

  std::string folder_;
  std::string file_;
  std::unique_ptr<TVdbDatabase> database_;
  std::vector<std::unique_ptr<TVdbTable>> tables_;
};

TEST_F(TableTest, EmptyTableIsBofAndEofWithEmptyValues) {
  TVdbTable& table = Table();
  EXPECT_TRUE(table.Bof());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "");
  EXPECT_EQ(table.FieldByName("ishare").AsInteger(), 0);
  table.Next();
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(MessageOf([&] { table.Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

TEST_F(TableTest, AppendInIndexOrderMakesTheNewRecordCurrentWithItsAutoInc) {
  TVdbTable& table = Table("ix_by_name");
  AddPerson(table, "mary", 1, 1);
  AddPerson(table, "adam", 1, 2);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "adam");
  EXPECT_EQ(table.FieldByName("iid").AsInteger(), 2);
  EXPECT_EQ(table.RecNo(), 1);
  AddPerson(table, "zoe", 1, 3);
  EXPECT_EQ(Names(table), "adammaryzoe");
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "zoe");

  // An unknown index name falls back to the primary index; a table without one reads in
  // physical order.
  table.SetIndexName("nosuchindex");
  EXPECT_EQ(table.CurrentIndex(), 0);
  EXPECT_EQ(Names(table), "maryadamzoe");
  TVdbTable& plain = Table("ix_by_name", "plain");
  EXPECT_EQ(plain.CurrentIndex(), -1);
  EXPECT_EQ(MessageOf([&] { plain.FindKey({"x"}); }), "No index currently active");
}

TEST_F(TableTest, DeleteKeepsTheFollowingOrTheNewLastRecordCurrent) {
  TVdbTable& table = Table();
  for (const char* name : {"a", "b", "c", "d"}) AddPerson(table, name, 1, 0);
  table.First();
  table.Next();
  table.Delete();  // b
  EXPECT_EQ(table.FieldByName("sname").AsString(), "c");
  table.Last();
  table.Delete();  // d
  EXPECT_EQ(table.FieldByName("sname").AsString(), "c");
  EXPECT_FALSE(table.Eof());

  // Walk and delete: deleting the last record shows the new last one a second time.
  std::string seen;
  for (table.First(); !table.Eof();) {
    const std::string name = table.FieldByName("sname").AsString();
    seen += name;
    if (name == "c")
      table.Delete();
    else
      table.Next();
  }
  EXPECT_EQ(seen, "aca");
  table.Delete();
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_TRUE(table.Eof());
  EXPECT_TRUE(table.Bof());
}

TEST_F(TableTest, UniqueViolationKeepsInsertStateAndCloseDropsTheRecord) {
  TVdbTable& table = Table();
  AddPerson(table, "ann", 1, 0);
  table.Append();
  table.FieldByName("sname").SetAsString("ANN");
  EXPECT_EQ(MessageOf([&] { table.Post(); }), "Invalid unique field value 'ANN'");
  EXPECT_EQ(table.State(), dsInsert);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "ANN");
  table.Close();
  table.Open();
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(TableTest, RefusalsOfTheCursor) {
  TVdbTable& table = Table();
  EXPECT_EQ(MessageOf([&] { table.SetTableName("plain"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table.SetSessionName("x"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { table.FieldByName("nope"); }), "Field 'nope' not found");
  EXPECT_EQ(MessageOf([&] { table.FieldByName("ishare").SetAsString("x1"); }),
            "'x1' is not a valid integer value");
  table.Close();
  table.SetReadOnly(true);
  table.Open();
  EXPECT_EQ(MessageOf([&] { table.Append(); }), "Cannot modify a read-only dataset");
  table.Close();
  EXPECT_EQ(MessageOf([&] { table.First(); }), "Cannot perform this operation on a closed dataset");
  table.SetSessionName("nosuchsession");
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Invalid session name nosuchsession");
  EXPECT_FALSE(table.Active());
}

TEST_F(TableTest, DatabaseNameSetAfterTableNameEmptiesIt) {
  TVdbTable table;
  table.SetTableName("people");
  table.SetIndexName("iid");
  table.SetDatabaseName(file_);
  EXPECT_EQ(table.TableName(), "");
  EXPECT_EQ(table.IndexName(), "");
  EXPECT_EQ(MessageOf([&] { table.Open(); }), "Table '' not found");
  EXPECT_FALSE(table.Active());
}

TEST_F(TableTest, ADestroyedCursorLetsGoOfItsDatabaseEvenWhenCloseFails) {
  Database().SetKeepConnection(true);
  {
    TVdbTable table;
    table.SetDatabaseName("db");
    table.SetTableName("people");
    table.Open();
    EXPECT_EQ(Database().GetDataSetCount(), 1);
    table.BeforeClose = [](TDataSet&) { throw EDatabaseError("refused"); };
    EXPECT_THROW(table.Close(), EDatabaseError);
    EXPECT_TRUE(table.Active());
  }
  EXPECT_EQ(Database().GetDataSetCount(), 0);
  EXPECT_EQ(Database().RefCount(), 0);
}

TEST(TableMemoryTest, ACursorOnAMemoryDatabaseMakesItsDatabaseWithThatMedium) {
  TMemoryStream stream;
  const std::string name = RegisterMemoryStream(stream);
  {
    TVdbDatabase setup(nullptr);
    setup.SetMediumType(mtMemory);
    setup.SetDatabaseName("memsetup");
    setup.SetFileName(name);
    ASSERT_TRUE(setup.CreateDatabase(name));
    ASSERT_TRUE(setup.CreateTable("t", {FieldItem("sname", ftString, 10, 0)}));
  }
  TVdbTable table;
  table.SetDatabaseName(name);
  table.SetTableName("t");
  table.SetMediumType(mtMemory);
  table.Open();
  EXPECT_EQ(table.Database()->MediumType(), mtMemory);
  table.Append();
  table.FieldByName("sname").SetAsString("kept");
  table.Post();
  table.Close();
  table.SetMediumType(mtDisk);
  EXPECT_ANY_THROW(table.Open());  // the disk has no file of that name
  EXPECT_FALSE(table.Active());
  table.SetMediumType(mtMemory);
  table.Open();
  EXPECT_EQ(table.FieldByName("sname").AsString(), "kept");
  table.Close();
  UnRegisterMemoryStream(stream);
}

TEST_F(TableTest, UnsetDatesAreTheDayOfTheInsertAndTheZeroDateTime) {
  TVdbTable& table = Table();
  AddPerson(table, "ann", 1, 0);
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("dtwhen").AsString(), "1899-12-30 00:00:00");
  EXPECT_EQ(DateTimeToDayNumber(table.FieldByName("dday").AsDateTime()),
            DateTimeToDayNumber(Now()));
  EXPECT_EQ(table.FieldDefs().size(), 8u);
  EXPECT_EQ(table.IndexDefs()[2].Fields, "ishare,iaccount");
  EXPECT_TRUE(table.IndexDefs()[1].CaseInsensitive);
}

TEST_F(TableTest, CalculatedFieldsAreComputedForEveryRecordRead) {
  Database();
  TVdbTable table;
  table.SetDatabaseName("db");
  table.SetTableName("people");
  table.AddField(std::make_unique<TField>(table, "twice", ftInteger, 0, fkCalculated));
  table.OnCalcFields = [](TDataSet& dataSet) {
    dataSet.FieldByName("twice").SetAsInteger(dataSet.FieldByName("ishare").AsInteger() * 2);
  };
  table.Open();  // the table fields still get their default field objects
  AddPerson(table, "a", 4, 0);
  AddPerson(table, "b", 5, 0);
  table.First();
  EXPECT_EQ(table.FieldByName("twice").AsInteger(), 8);
  table.Next();
  EXPECT_EQ(table.FieldByName("twice").AsInteger(), 10);
  EXPECT_EQ(table.RecNo(), 2);
  table.SetFilter("twice > 9");
  table.SetFiltered(true);
  EXPECT_EQ(table.RecordCount(), 1);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");
  table.Close();
  EXPECT_EQ(table.FieldCount(), 1);  // the default fields went with the close
}

TEST_F(TableTest, BookmarksFindTheSameRecord) {
  TVdbTable& table = Table("ix_by_name");
  AddPerson(table, "b", 1, 0);
  AddPerson(table, "a", 1, 0);
  table.Last();
  const TBookmark mark = table.GetBookmark();
  table.First();
  table.GotoBookmark(mark);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");
  EXPECT_EQ(MessageOf([&] { table.GotoBookmark(99); }), "Bookmark not found");
}

TEST_F(TableTest, TwoCursorsSeeEachOthersChangesWithoutLosingOrRepeatingRecords) {
  TVdbTable& first = Table("ix_by_name");
  TVdbTable& second = Table("ix_by_name");
  AddPerson(first, "b", 1, 0);
  AddPerson(first, "d", 1, 0);
  EXPECT_EQ(Names(second), "bd");
  AddPerson(second, "c", 1, 0);  // second's copy is stale: it copies again before placing
  EXPECT_EQ(second.FieldByName("sname").AsString(), "c");
  AddPerson(first, "a", 1, 0);
  EXPECT_EQ(first.FieldByName("sname").AsString(), "a");
  EXPECT_EQ(Names(first), "abcd");
  EXPECT_EQ(Names(second), "abcd");

  // An edit through one moves the record in the other's order too.
  second.First();
  EditField(second, "sname", "e");
  EXPECT_EQ(second.FieldByName("sname").AsString(), "e");
  EXPECT_EQ(Names(first), "bcde");
  first.First();
  first.Delete();
  EXPECT_EQ(Names(second), "cde");
  EXPECT_EQ(second.RecordCount(), 3);

  // An edit starts from the record as stored, not from an older read of it.
  first.First();
  second.First();
  EditField(second, "ishare", 5);
  EditField(first, "iaccount", 9);
  second.Refresh();
  EXPECT_EQ(second.FieldByName("ishare").AsInteger(), 5);
  EXPECT_EQ(second.FieldByName("iaccount").AsInteger(), 9);
}

// In a batch an edit and its post take the record as a search read it under the batch's hold, but
// never once a change of it came since: an edit still starts from what is stored.
TEST_F(TableTest, EditsInABatchStartFromTheRecordAsStored) {
  TVdbTable& first = Table("ix_by_name");
  TVdbTable& second = Table("ix_by_name");
  AddPerson(first, "ann", 1, 0);
  Database().StartBatch();
  ASSERT_TRUE(first.FindKey({"ann"}));
  ASSERT_TRUE(second.FindKey({"ann"}));
  EditField(second, "ishare", 5);
  EditField(first, "iaccount", 9);
  ASSERT_TRUE(second.FindKey({"ann"}));
  EditField(second, "sname", "bea");
  Database().EndBatch();
  first.Refresh();
  EXPECT_EQ(Names(first), "bea");
  EXPECT_EQ(first.FieldByName("ishare").AsInteger(), 5);
  EXPECT_EQ(first.FieldByName("iaccount").AsInteger(), 9);
}

// A search reads the record it ends on with its last probe, yet never serves those bytes once
// the lock was given back: another writer may have changed the record since.
TEST_F(TableTest, FindKeyReadsItsRecordWithTheProbeButFreshAfterAnotherWriter) {
  TCountingFileSystem files;
  Database().SetFileSystem(files);
  TVdbTable& first = Table("ix_by_name");
  AddPerson(first, "ann", 1, 0);
  first.Close();  // the next open loads afresh, with no key read yet

  TVdbTable& reader = Table("ix_by_name");
  int readsBefore = files.reads;
  ASSERT_TRUE(reader.FindKey({"ann"}));
  EXPECT_EQ(files.reads - readsBefore, 1);
  EXPECT_EQ(reader.FieldByName("ishare").AsInteger(), 1);

  TOtherWriter other(file_, "ix_by_name");
  TVdbTable& writer = other.Table;
  ASSERT_TRUE(writer.FindKey({"ann"}));
  EditField(writer, "ishare", 7);  // in place: the record keeps its data offset

  // The key is cached now: no probe reads the file, the record is read again.
  readsBefore = files.reads;
  ASSERT_TRUE(reader.FindKey({"ann"}));
  EXPECT_EQ(reader.FieldByName("ishare").AsInteger(), 7);
  EXPECT_EQ(files.reads - readsBefore, 1);
  EditField(writer, "ishare", 8);
  reader.Refresh();
  EXPECT_EQ(reader.FieldByName("ishare").AsInteger(), 8);
}

TEST_F(TableTest, MemoIsLoadedOnceAndOnlyWhenRead) {
  TCountingFileSystem files;
  Database().SetFileSystem(files);
  TVdbTable& table = Table();
  AddPerson(table, "ann", 1, 0, "a stored note");
  table.Close();
  table.Open();
  auto read = [&] {
    auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmRead);
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    stream->ReadBuffer(text.data(), text.size());
    return text;
  };
  EXPECT_EQ(read(), "a stored note");
  const int readsAfterLoad = files.reads;
  EXPECT_EQ(read(), "a stored note");
  EXPECT_EQ(files.reads, readsAfterLoad);

  table.Append();
  const int readsBefore = files.reads;
  EXPECT_EQ(read(), "");
  EXPECT_EQ(files.reads, readsBefore);
  table.Cancel();

  // A filter reads a memo as its text.
  AddPerson(table, "bob", 1, 0, "another");
  table.SetFilter("mnote LIKE 'a stored%'");
  table.SetFiltered(true);
  EXPECT_EQ(Names(table), "ann");
}

// A file opened exclusively has no other writer: the table loaded for one cursor serves the next
// one without loading again, and still shows what any cursor of this database changed. The kept
// table goes with the connection, so a reconnect sees what another writer did meanwhile.
TEST_F(TableTest, AnExclusiveDatabaseKeepsItsLoadedTableUntilItDisconnects) {
  TCountingFileSystem files;
  Database().SetFileSystem(files);
  Database().SetExclusive(true);
  Database().SetKeepConnection(true);
  TVdbTable& first = Table("ix_by_name");
  AddPerson(first, "ann", 1, 0);
  AddPerson(first, "bob", 2, 0);
  AddPerson(first, "cid", 3, 0);
  // Enough records for a load to read several blocks of each tab it walks.
  Database().StartBatch();
  for (int row = 0; row < 3 * kTabItemsPerBlock; ++row)
    AddPerson(first, "z" + std::to_string(row), 9, 0);
  Database().EndBatch();
  first.Close();

  TVdbTable& second = Table("ix_by_share");
  ASSERT_TRUE(second.FindKey({2}));
  EditField(second, "sname", "bea");
  ASSERT_TRUE(second.FindKey({1}));
  second.Delete();
  second.Close();

  const int readsBefore = files.reads;
  first.Open();
  EXPECT_LE(files.reads - readsBefore, 3);
  first.SetRange({"a"}, {"y"});
  EXPECT_EQ(Names(first), "beacid");
  EXPECT_EQ(first.RecordCount(), 2);
  first.Close();

  Database().Close();
  {
    TOtherWriter other(file_, "");
    AddPerson(other.Table, "dan", 4, 0);
  }
  first.Open();
  first.SetRange({"a"}, {"y"});
  EXPECT_EQ(Names(first), "beaciddan");
}

// A filter pass reads records in a few large reads, yet a write made during the pass (here from
// OnFilterRecord, through another cursor) is seen by the records read after it.
TEST_F(TableTest, FilterPassReadsAheadButNeverPastAWrite) {
  TCountingFileSystem files;
  Database().SetFileSystem(files);
  TVdbTable& filtered = Table("", "plain");
  TVdbTable& writer = Table("", "plain");
  constexpr int kRecords = 300;
  for (int i = 0; i < kRecords; ++i) {
    writer.Append();
    writer.FieldByName("sname").SetAsString("old");
    writer.Post();
  }
  filtered.SetFilter("sname = 'new'");
  const int readsBefore = files.reads;
  filtered.SetFiltered(true);
  EXPECT_EQ(filtered.RecordCount(), 0);
  EXPECT_LT(files.reads - readsBefore, kRecords / 10);
  filtered.SetFiltered(false);

  std::vector<std::string> seen;
  filtered.OnFilterRecord = [&](TDataSet& dataSet, bool&) {
    seen.push_back(dataSet.FieldByName("sname").AsString());
    if (seen.size() != 3) return;
    writer.Last();
    EditField(writer, "sname", "new");
  };
  filtered.SetFiltered(true);
  ASSERT_GE(seen.size(), static_cast<std::size_t>(kRecords));
  EXPECT_EQ(seen[kRecords - 2], "old");
  EXPECT_EQ(seen[kRecords - 1], "new");
}

// The pass tests each record's stored bytes where they lie in its read-ahead window, across
// many refills of the window, and a logical operator takes its operands' truths as they come.
TEST_F(TableTest, FilterPassTestsEveryRecordAcrossItsReadAheadWindows) {
  TVdbTable& table = Table("", "plain");
  constexpr int kRecords = 20000;  // a few read-ahead windows of these small records
  const auto name = [](int i) { return i % 7 == 0 ? "n" + std::to_string(i % 10) : "old"; };
  Database().StartBatch();
  for (int i = 0; i < kRecords; ++i) {
    table.Append();
    table.FieldByName("sname").SetAsString(name(i));
    table.Post();
  }
  Database().EndBatch();
  std::string expected;
  for (int i = 0; i < kRecords; ++i)
    if (name(i) != "old" && name(i) != "n0") expected += name(i);
  table.SetFilter("sname LIKE 'n%' AND NOT (sname = 'n0' OR sname = 'old')");
  table.SetFiltered(true);
  std::string passed;
  for (table.First(); !table.Eof(); table.Next()) passed += table.FieldByName("sname").AsString();
  EXPECT_EQ(passed, expected);
}

TEST_F(TableTest, BlobStreamModes) {
  TVdbTable& table = Table();
  AddPerson(table, "ann", 1, 0, "old");
  auto value = [&] {
    auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmRead);
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    stream->ReadBuffer(text.data(), text.size());
    return text;
  };
  table.Edit();
  { auto writer = table.CreateBlobStream(table.FieldByName("mnote"), bmWrite); }
  EXPECT_EQ(value(), "");  // emptied at once, nothing written
  table.Cancel();
  EXPECT_EQ(value(), "old");

  table.Edit();
  {
    auto reader = table.CreateBlobStream(table.FieldByName("mnote"), bmRead);
    reader->WriteBuffer("xyz", 3);
  }
  EXPECT_EQ(value(), "old");
  {
    auto both = table.CreateBlobStream(table.FieldByName("mnote"), bmReadWrite);
    EXPECT_EQ(both->Position(), 0);
    EXPECT_EQ(both->Size(), 3);
    both->SetPosition(3);
    both->WriteBuffer("er", 2);
  }
  EXPECT_TRUE(table.Modified());
  table.Next();  // the browse check posts the changed record
  table.Close();
  table.Open();
  EXPECT_EQ(value(), "older");
  EXPECT_EQ(MessageOf([&] { table.CreateBlobStream(table.FieldByName("sname"), bmRead); }),
            "Invalid type cast");
}

TEST_F(TableTest, BlobValuesRoundTripThroughPlainAndCompressedDatabases) {
  const std::string note(5000, 'q');
  std::uintmax_t sizes[2] = {};
  for (const bool compressed : {false, true}) {
    tables_.clear();
    database_.reset();
    std::filesystem::remove(file_);
    MakeDatabase(compressed);
    TVdbTable& writer = Table();
    AddPerson(writer, "ann", 1, 0, note);
    writer.Close();
    TVdbTable& table = Table();
    auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmRead);
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    stream->ReadBuffer(text.data(), text.size());
    EXPECT_EQ(text, note);
    sizes[compressed] = std::filesystem::file_size(file_);
  }
  EXPECT_LT(sizes[1] + 4000, sizes[0]);  // the value went through the zlib module
}

// Records (share, account): (6,5) (7,0) (7,3) (8,0) (8,1) (9,0), named a..f.
class SearchTest : public TableTest {
 protected:
  TVdbTable& Filled(const std::string& indexName) {
    TVdbTable& table = Table(indexName);
    const int keys[][2] = {{6, 5}, {7, 0}, {7, 3}, {8, 0}, {8, 1}, {9, 0}};
    char name[] = "a";
    for (const auto& key : keys) {
      AddPerson(table, name, key[0], key[1]);
      ++name[0];
    }
    table.First();
    return table;
  }
};

TEST_F(SearchTest, FindKeyFindsOrLeavesTheCurrentRecord) {
  TVdbTable& table = Filled("ix_by_share");
  table.Next();
  EXPECT_FALSE(table.FindKey({7, 2}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");
  EXPECT_TRUE(table.FindKey({8, 1}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), "e");
  EXPECT_FALSE(table.Eof());
  EXPECT_TRUE(table.FindKey({9}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), "f");

  // A search in another index keeps the cursor's own order for the next move.
  TVdbTable& byName = Table("ix_by_name");
  EXPECT_TRUE(byName.FindKeyInIndex("IID", {3}));
  EXPECT_EQ(byName.FieldByName("sname").AsString(), "c");
  byName.Next();
  EXPECT_EQ(byName.FieldByName("sname").AsString(), "d");
  EXPECT_FALSE(byName.FindKeyInIndex("iid", {99}));
  EXPECT_EQ(MessageOf([&] { byName.FindKeyInIndex("nope", {1}); }), "Invalid index name 'nope'");
}

TEST_F(SearchTest, RangeHoldsTheLeadingKeysBetweenStartAndEnd) {
  TVdbTable& table = Filled("ix_by_share");
  table.SetRange({7, 0}, {8, 0});
  EXPECT_TRUE(table.Ranged());
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(Names(table), "bcd");
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");
  table.Last();
  EXPECT_FALSE(table.FindNext());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "d");
  table.First();
  while (table.RecordCount() > 0) table.Delete();
  table.CancelRange();
  EXPECT_EQ(Names(table), "aef");

  table.SetRange({9}, {7});
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.RecordCount(), 0);
  EXPECT_EQ(MessageOf([&] { table.FindFirst(); }), "Record not found");
  table.CancelRange();
  EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(SearchTest, ARangedCursorCopiesAgainWithItsOwnRangeAfterAnotherCursorsChange) {
  TVdbTable& ranged = Filled("ix_by_share");
  ranged.SetRange({7, 0}, {8, 0});
  EXPECT_TRUE(ranged.FindKey({7}));  // a search with fewer fields than the range
  TVdbTable& other = Table("ix_by_share");
  AddPerson(other, "g", 8, 5);
  AddPerson(other, "h", 7, 9);
  EXPECT_EQ(ranged.RecordCount(), 4);
  EXPECT_EQ(Names(ranged), "bchd");
}

TEST_F(SearchTest, RangeOnAnEmptyCursorLeavesItEmptyAndNotRanged) {
  TVdbTable& table = Table("ix_by_share");
  table.SetRange({1}, {2});
  EXPECT_FALSE(table.Ranged());
  EXPECT_TRUE(table.Eof());
  AddPerson(table, "a", 1, 0);
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(SearchTest, LocateUsesAnIndexOnlyWhenItsCaseOptionMatches) {
  TVdbTable& table = Table("iid");
  AddPerson(table, "Bob", 1, 0);
  AddPerson(table, "ann", 2, 0);
  table.First();
  EXPECT_TRUE(table.Locate("sname", {"bob"}, {loCaseInsensitive}));  // the index
  EXPECT_EQ(table.FieldByName("iid").AsInteger(), 1);
  EXPECT_FALSE(table.Locate("sname", {"bob"}, {}));  // a case-sensitive scan
  EXPECT_TRUE(table.Locate("sname", {"Bob"}, {}));   // the scan finds what the index finds
  EXPECT_EQ(table.FieldByName("iid").AsInteger(), 1);
  EXPECT_TRUE(table.Locate("sname", {"ann"}, {}));
  EXPECT_EQ(table.FieldByName("iid").AsInteger(), 2);
  EXPECT_TRUE(table.Locate("ishare;iaccount", {1, 0}, {}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), "Bob");
  EXPECT_TRUE(table.Locate("sname", {"A"}, {loCaseInsensitive, loPartialKey}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), "ann");
  EXPECT_EQ(MessageOf([&] { table.Locate("nope", {1}, {}); }), "Field 'nope' not found");

  const TFieldValues found = table.Lookup("ishare", {1}, "sname;iid");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Text, "Bob");
  EXPECT_EQ(found[1].Integer, 1);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "ann");  // the cursor did not move
  EXPECT_TRUE(table.Lookup("ishare", {5}, "sname").empty());
}

TEST_F(SearchTest, PartialKeyLocateFindsThroughAnIndexWhatTheScanFinds) {
  ASSERT_TRUE(Database().CreateIndex("plain", "ix_by_text", {}, {"sname"}));
  TVdbTable& table = Table("", "plain");
  for (const char* name : {"Aa", "ab"}) {
    table.Append();
    table.FieldByName("sname").SetAsString(name);
    table.Post();
  }
  // "Aa" sorts before "ab", but "a" before "A": the prefix matches do not lie together.
  const std::pair<const char*, const char*> cases[] = {{"a*", "ab"}, {"A*", "Aa"}, {"a", "ab"}};
  for (const auto& [key, expected] : cases) {
    table.First();
    ASSERT_TRUE(table.Locate("sname", {key}, {loPartialKey})) << key;
    EXPECT_EQ(table.FieldByName("sname").AsString(), expected) << key;
  }
  EXPECT_FALSE(table.Locate("sname", {"b*"}, {loPartialKey}));
}

TEST_F(SearchTest, LookupLeavesAPendingEditOrInsertAndItsValuesAlone) {
  TVdbTable& table = Filled("iid");
  table.Edit();
  table.FieldByName("sname").SetAsString("edited");
  ASSERT_EQ(table.Lookup("ishare;iaccount", {8, 1}, "sname").at(0).Text, "e");
  EXPECT_EQ(table.State(), dsEdit);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "edited");
  table.Cancel();
  EXPECT_EQ(Names(table), "abcdef");  // nothing was posted

  table.Append();
  table.FieldByName("sname").SetAsString("new");
  EXPECT_TRUE(table.Lookup("ishare", {99}, "sname").empty());
  EXPECT_EQ(table.State(), dsInsert);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "new");
  table.Cancel();
  EXPECT_EQ(table.RecordCount(), 6);

  // A filtered cursor that copies its list again under a pending edit (another cursor changed
  // the table) still posts the record it edits, with the edited values.
  table.SetFilter("ishare > 6");
  table.SetFiltered(true);
  table.First();
  table.Edit();
  table.FieldByName("sname").SetAsString("edited");
  AddPerson(Table("iid"), "g", 10, 0);
  ASSERT_EQ(table.Lookup("sname", {"g"}, "ishare").at(0).Integer, 10);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "edited");
  table.Post();
  // The same when the post itself is the first to copy again.
  table.Edit();
  table.FieldByName("sname").SetAsString("again");
  AddPerson(Table("iid"), "h", 11, 0);
  table.Post();
  table.SetFiltered(false);
  EXPECT_EQ(Names(table), "aagaincdefgh");
}

TEST_F(SearchTest, DetailFollowsItsMaster) {
  TVdbTable& master = Filled("iid");  // iid 1..6
  TVdbTable& detail = Table("ix_by_share");
  detail.SetMasterFields("iid");
  TDataSource source(&master);
  master.FindKey({7});
  EXPECT_FALSE(master.FindKey({7}));
  master.First();
  master.Next();  // iid 2
  detail.SetMasterSource(&source);
  EXPECT_EQ(detail.RecordCount(), 0);
  master.Next();                       // iid 3
  master.Next();                       // iid 4
  master.Next();                       // iid 5
  master.Next();                       // iid 6
  EXPECT_EQ(detail.RecordCount(), 1);  // share 6
  EXPECT_EQ(detail.FieldByName("sname").AsString(), "a");

  EditField(master, "ishare", 6);
  EXPECT_EQ(Names(detail), "fa");  // f is (6, 0) now

  TDataSource detailSource(&detail);
  EXPECT_EQ(MessageOf([&] { master.SetMasterSource(&detailSource); }),
            "Circular datalinks are not allowed");
  master.Close();
  EXPECT_FALSE(detail.Ranged());
  EXPECT_EQ(detail.RecordCount(), 6);
}

TEST_F(SearchTest, FilterReportsProgressAndEndsOnTheFirstPassingRecord) {
  TVdbTable& table = Filled("iid");
  std::vector<int> percents;
  table.OnFilterProgress = [&](TDataSet&, int percent) { percents.push_back(percent); };
  std::string waitCursor;
  SetWaitCursorHook([&](bool busy) { waitCursor += busy ? "busy " : "normal"; });
  table.SetFilter("ishare = 7 or sname = 'e*'");
  table.SetFiltered(true);
  SetWaitCursorHook(nullptr);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");  // the first passing record
  EXPECT_EQ(waitCursor, "busy normal");
  EXPECT_EQ(percents, (std::vector<int>{0, 17, 33, 50, 67, 83}));
  EXPECT_EQ(Names(table), "bce");
  table.SetRecNo(3);
  EXPECT_EQ(table.FieldByName("sname").AsString(), "e");
  table.First();
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");

  EXPECT_EQ(MessageOf([&] { table.SetFilter("ishare ="); }),
            "Expression expected but nothing found");
  EXPECT_EQ(table.Filter(), "ishare = 7 or sname = 'e*'");
  table.SetFilterOptions({foNoPartialCompare});
  EXPECT_EQ(Names(table), "bc");

  table.OnFilterRecord = [](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("iaccount").AsInteger() == 0;
  };
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 6);
  table.SetFilter("");
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "b");
  EXPECT_TRUE(table.FindNext());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "d");
  EXPECT_TRUE(table.FindLast());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "f");
  EXPECT_TRUE(table.FindPrior());
  EXPECT_EQ(table.FieldByName("sname").AsString(), "d");
}

}  // namespace
}  // namespace vdb
