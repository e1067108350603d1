// Every change cut short at every one of its writes, through the file service: the file either
// stops after write K (a killed writer) or write K fails (a failing disk) and the writer goes on.
// Afterwards the file opens, shows every committed row in every order with the change absent or
// whole, "vdb check" names at most the unfinished change, and after "vdb repair" it says "ok".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/ForwardingFile.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"
#include "engine/tables/TableIO.h"
#include "platform/File.h"
#include "tools/support/VdbTool.h"

namespace {

// Replaces the target by a copy of the source. Removed first: mingw's copy_file refuses to
// overwrite even when asked to.
void CopyOver(const std::string& source, const std::string& target) {
  std::filesystem::remove(target);
  std::filesystem::copy_file(source, target);
}

using namespace vdb;
using vdbtest::RunVdb;
using vdbtest::TRun;
using vdbtest::TTempFolder;

// Counts the writes to every file opened through it; write number FailAt fails without writing,
// and after write number CopyAfter the file is copied to CopyTo, as a cut would leave it.
class TFaultFileSystem : public testplatform::TForwardingFileSystem {
 public:
  int FailAt = 0;
  int FailedReadsAfter = 0;  // reads that fail after write FailAt failed
  int CopyAfter = 0;
  std::string CopyTo;
  int Writes = 0;

 protected:
  std::unique_ptr<plat::File> Wrap(const std::string& name,
                                   std::unique_ptr<plat::File> file) override {
    return std::make_unique<TFaultFile>(*this, name, std::move(file));
  }

 private:
  class TFaultFile : public testplatform::TForwardingFile {
   public:
    TFaultFile(TFaultFileSystem& owner, std::string name, std::unique_ptr<plat::File> file)
        : TForwardingFile(std::move(file)), owner_(owner), name_(std::move(name)) {}
    std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
      if (owner_.Writes >= owner_.FailAt && owner_.FailAt > 0 && owner_.FailedReadsAfter > 0) {
        --owner_.FailedReadsAfter;
        throw plat::EFileError("Cannot read file " + name_ + ": Input/output error");
      }
      return TForwardingFile::ReadAt(position, buffer, count);
    }
    void WriteAt(std::int64_t position, const void* buffer, std::size_t count) override {
      const int number = ++owner_.Writes;
      if (number == owner_.FailAt) {
        throw plat::EFileError("Cannot write file " + name_ + ": Input/output error");
      }
      TForwardingFile::WriteAt(position, buffer, count);
      if (number == owner_.CopyAfter) {
        CopyOver(name_, owner_.CopyTo);
      }
    }

   private:
    TFaultFileSystem& owner_;
    std::string name_;
  };
};

// One row of table "t" as every order shows it: id, name, grp, note.
using TRowValues = std::tuple<std::int32_t, std::string, std::int32_t, std::string>;

struct TTableState {
  std::set<TRowValues> Rows;  // empty when the table does not exist
  bool TableExists = false;
};

std::string Describe(const TRun& run) {
  return "exit " + std::to_string(run.Code) + "\nstdout:\n" + run.Out + "stderr:\n" + run.Err;
}

// A connected database on the file, through the given file service (none: the real one).
std::unique_ptr<TVdbDatabase> Connect(const std::string& fileName, const std::string& name,
                                      plat::FileSystem* fileSystem = nullptr) {
  auto database = std::make_unique<TVdbDatabase>(nullptr);
  if (fileSystem != nullptr) database->SetFileSystem(*fileSystem);
  database->SetDatabaseName(name);
  database->SetFileName(fileName);
  database->SetKeepConnection(true);
  database->Open();
  return database;
}

std::unique_ptr<TVdbTable> OpenTable(const std::string& databaseName, const std::string& table,
                                     const std::string& index = "") {
  auto cursor = std::make_unique<TVdbTable>();
  cursor->SetDatabaseName(databaseName);
  cursor->SetTableName(table);
  cursor->SetIndexName(index);
  cursor->Open();
  return cursor;
}

TRowValues Current(TVdbTable& table) {
  auto note = table.CreateBlobStream(table.FieldByName("note"), bmRead);
  const std::vector<std::uint8_t> bytes = note->Bytes();
  return {table.FieldByName("id").AsInteger(), table.FieldByName("name").AsString(),
          table.FieldByName("grp").AsInteger(), std::string(bytes.begin(), bytes.end())};
}

// Reads table "t" with a fresh engine in every index order and in physical order, expecting the
// same rows each time and each order sorted by its key.
TTableState ReadState(const std::string& fileName) {
  TTableState state;
  auto database = Connect(fileName, "reader");
  std::vector<std::string> names;
  database->GetTableNames(names);
  state.TableExists = std::find(names.begin(), names.end(), "u") != names.end();
  std::vector<std::int32_t> physical;
  {
    TVdbTableIO* tableIO = database->FindTableIO("t");
    tableIO->Attach();
    for (int i = 0; i < tableIO->OrderList(-1).Count(); ++i) {
      physical.push_back(tableIO->OrderList(-1)[i].RecIndex);
    }
    tableIO->Detach();
  }
  bool first = true;
  for (const std::string index : {"id", "ix_by_name", "ix_by_grp"}) {
    auto table = OpenTable("reader", "t", index);
    std::set<TRowValues> rows;
    std::vector<std::int32_t> bookmarks;
    std::vector<TRowValues> ordered;
    for (table->First(); !table->Eof(); table->Next()) {
      ordered.push_back(Current(*table));
      rows.insert(ordered.back());
      bookmarks.push_back(table->GetBookmark());
    }
    EXPECT_EQ(rows.size(), ordered.size()) << index;
    for (std::size_t i = 1; i < ordered.size(); ++i) {
      const bool inOrder = index == "id" ? std::get<0>(ordered[i - 1]) < std::get<0>(ordered[i])
                           : index == "ix_by_name"
                               ? std::get<1>(ordered[i - 1]) < std::get<1>(ordered[i])
                               : std::get<2>(ordered[i - 1]) >= std::get<2>(ordered[i]);
      EXPECT_TRUE(inOrder) << index << " at " << i;
    }
    std::sort(bookmarks.begin(), bookmarks.end());
    EXPECT_EQ(bookmarks, physical) << index;
    if (!first) {
      EXPECT_EQ(rows, state.Rows) << index;
    }
    state.Rows = rows;
    first = false;
  }
  return state;
}

// "vdb check" says "ok", or names only unfinished changes; "vdb repair" then leaves it "ok".
void ExpectCheckedAndRepaired(const std::string& fileName, const std::string& where) {
  const TRun check = RunVdb({"check", fileName});
  if (check.Code == 0) {
    EXPECT_EQ(check.Out, "ok\n") << where;
    return;
  }
  ASSERT_EQ(check.Code, 1) << where << Describe(check);
  std::size_t start = 0;
  while (start < check.Out.size()) {
    const std::size_t end = check.Out.find('\n', start);
    EXPECT_NE(check.Out.substr(start, end - start).find("unfinished change"), std::string::npos)
        << where << Describe(check);
    start = end + 1;
  }
  const TRun repair = RunVdb({"repair", fileName});
  EXPECT_EQ(repair.Code, 0) << where << Describe(repair);
  const TRun again = RunVdb({"check", fileName});
  EXPECT_EQ(again.Out, "ok\n") << where << Describe(again);
}

void AppendRow(const std::string& databaseName, const std::string& name, std::int32_t group,
               const std::string& note) {
  auto table = OpenTable(databaseName, "t");
  table->Append();
  table->FieldByName("name").SetAsString(name);
  table->FieldByName("grp").SetAsInteger(group);
  auto stream = table->CreateBlobStream(table->FieldByName("note"), bmWrite);
  stream->Write(note.data(), note.size());
  stream.reset();
  table->Post();
}

void EditRow(const std::string& databaseName, const std::string& name,
             const std::function<void(TVdbTable&)>& change) {
  auto table = OpenTable(databaseName, "t", "ix_by_name");
  ASSERT_TRUE(table->FindKey({name}));
  table->Edit();
  change(*table);
  table->Post();
}

struct TScenario {
  const char* Name;
  int Rows;  // rows of the fixture before the change
  std::function<void(TVdbDatabase&)> Change;
};

const std::vector<TScenario>& Scenarios() {
  static const std::vector<TScenario> scenarios = {
      {"first insert", 0, [](TVdbDatabase& db) { AppendRow(db.DatabaseName(), "f", 2, "new"); }},
      {"insert", 5, [](TVdbDatabase& db) { AppendRow(db.DatabaseName(), "bb", 2, "new"); }},
      {"insert opening new blocks", 1024,
       [](TVdbDatabase& db) { AppendRow(db.DatabaseName(), "zz", 7, "new"); }},
      {"rewrite in place", 5,
       [](TVdbDatabase& db) {
         EditRow(db.DatabaseName(), "r2", [](TVdbTable& table) {
           auto note = table.CreateBlobStream(table.FieldByName("note"), bmWrite);
           note->Write("changed", 7);
         });
       }},
      {"rewrite moving", 5,
       [](TVdbDatabase& db) {
         EditRow(db.DatabaseName(), "r1", [](TVdbTable& table) {
           table.FieldByName("name").SetAsString("zed");
           table.FieldByName("grp").SetAsInteger(-4);
         });
       }},
      {"remove", 5,
       [](TVdbDatabase& db) {
         auto table = OpenTable(db.DatabaseName(), "t", "ix_by_name");
         ASSERT_TRUE(table->FindKey({"r3"}));
         table->Delete();
       }},
      {"table creation", 5,
       [](TVdbDatabase& db) {
         ASSERT_TRUE(db.CreateTable(
             "u", {FieldItem("uid", ftAutoInc, 0, 0), FieldItem("text", ftString, 8, 0)}));
       }},
  };
  return scenarios;
}

void MakeFixture(const std::string& fileName, int rows) {
  std::vector<vdbtest::TRow> fixture;
  for (int i = 0; i < rows; ++i) {
    fixture.push_back(
        {"r" + std::to_string(i), i % 4, i % 2 == 0 ? "note " + std::to_string(i) : ""});
  }
  vdbtest::MakeIndexedTable(fileName, fixture);
}

class FaultInjectionTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultInjectionTest, EveryCutAndEveryFailedWriteLeavesTheChangeAbsentOrWhole) {
  const TScenario& scenario = Scenarios()[GetParam()];
  TTempFolder folder;
  const std::string base = folder.File("base.db");
  MakeFixture(base, scenario.Rows);
  const TTableState before = ReadState(base);

  // The change made without faults gives the state after it and its number of writes.
  const std::string whole = folder.File("whole.db");
  std::filesystem::copy_file(base, whole);
  TFaultFileSystem counting;
  {
    auto database = Connect(whole, "whole", &counting);
    scenario.Change(*database);
  }
  const int writes = counting.Writes;
  const TTableState after = ReadState(whole);
  ASSERT_GT(writes, 0);
  ASSERT_TRUE(before.Rows != after.Rows || before.TableExists != after.TableExists);
  auto isBeforeOrAfter = [&](const TTableState& state) {
    return (state.Rows == before.Rows && state.TableExists == before.TableExists) ||
           (state.Rows == after.Rows && state.TableExists == after.TableExists);
  };

  for (int k = 1; k <= writes; ++k) {
    const std::string where = std::string(scenario.Name) + ", write " + std::to_string(k) + " of " +
                              std::to_string(writes);
    // Cut after write k.
    const std::string work = folder.File("work.db");
    const std::string cut = folder.File("cut.db");
    CopyOver(base, work);
    {
      TFaultFileSystem disk;
      disk.CopyAfter = k;
      disk.CopyTo = cut;
      auto database = Connect(work, "cut", &disk);
      scenario.Change(*database);
    }
    EXPECT_TRUE(isBeforeOrAfter(ReadState(cut))) << where << ", cut";
    // The next change of the table mends what the cut left unfinished.
    const std::string next = folder.File("next.db");
    CopyOver(cut, next);
    {
      auto database = Connect(next, "next");
      AppendRow("next", "later", 5, "later");
    }
    EXPECT_EQ(RunVdb({"check", next}).Out, "ok\n") << where << ", cut and changed";
    ExpectCheckedAndRepaired(cut, where + ", cut");
    EXPECT_TRUE(isBeforeOrAfter(ReadState(cut))) << where << ", cut and repaired";

    // Write k fails; the writer goes on with another insert, which also mends the file.
    CopyOver(base, work);
    {
      TFaultFileSystem disk;
      disk.FailAt = k;
      auto database = Connect(work, "failing", &disk);
      EXPECT_THROW(scenario.Change(*database), std::exception) << where;
      AppendRow("failing", "later", 5, "later");
    }
    TTableState state = ReadState(work);
    const auto later =
        std::find_if(state.Rows.begin(), state.Rows.end(),
                     [](const TRowValues& row) { return std::get<1>(row) == "later"; });
    ASSERT_NE(later, state.Rows.end()) << where;
    state.Rows.erase(later);
    EXPECT_TRUE(isBeforeOrAfter(state)) << where << ", failed";
    const TRun check = RunVdb({"check", work});
    EXPECT_EQ(check.Out, "ok\n") << where << ", failed\n" << Describe(check);
  }
}

// The disk fails a write inside an insert and then the reads of the reload that follows: the
// insert's error reaches the caller, and the next change loads the table again and works.
TEST(FailingDisk, AReloadThatFailsToIsMadeByTheNextOperation) {
  TTempFolder folder;
  const std::string file = folder.File("failing.db");
  MakeFixture(file, 5);
  const TTableState before = ReadState(file);
  {
    TFaultFileSystem disk;
    disk.FailAt = 3;
    disk.FailedReadsAfter = 1;  // the first read of the reload
    auto database = Connect(file, "failing", &disk);
    auto table = OpenTable("failing", "t", "ix_by_name");
    table->Append();
    table->FieldByName("name").SetAsString("new");
    EXPECT_THROW(table->Post(), plat::EFileError);
    table->Cancel();
    EXPECT_EQ(disk.FailedReadsAfter, 0);
    AppendRow("failing", "later", 5, "later");
    int rows = 0;
    for (table->First(); !table->Eof(); table->Next()) ++rows;
    EXPECT_EQ(rows, 6);
  }
  TTableState after = ReadState(file);
  EXPECT_EQ(after.Rows.size(), before.Rows.size() + 1);
  EXPECT_EQ(RunVdb({"check", file}).Out, "ok\n");
}

// A batch of changes made under one hold of the lock: the file equals the one made change by
// change, and a cut or failed write anywhere leaves every change before it whole and the one it
// hit absent or whole. A run of inserts is written together at the end of the run, so a cut
// there leaves the whole run absent or present.
struct TBatchScenario {
  const char* Name;
  int Rows;  // rows of the fixture before the batch
  std::vector<std::function<void(TVdbDatabase&)>> Changes;
};

std::function<void(TVdbDatabase&)> Insert(std::string name, std::int32_t group, std::string note) {
  return [=](TVdbDatabase& db) { AppendRow(db.DatabaseName(), name, group, note); };
}

const std::vector<TBatchScenario>& BatchScenarios() {
  static const std::vector<TBatchScenario> scenarios = {
      {"mixed",
       5,
       {Insert("bb", 2, "new"),
        [](TVdbDatabase& db) {
          EditRow(db.DatabaseName(), "r1", [](TVdbTable& table) {
            table.FieldByName("name").SetAsString("zed");
            table.FieldByName("grp").SetAsInteger(-4);
          });
        },
        [](TVdbDatabase& db) {
          auto table = OpenTable(db.DatabaseName(), "t", "ix_by_name");
          ASSERT_TRUE(table->FindKey({"r3"}));
          table->Delete();
        },
        Insert("r25", 1, "after the remove")}},
      // New first, last and middle keys of every index, equal groups, rows with and without a
      // blob, and keys that go right after a record of the same run.
      {"insert run",
       5,
       {Insert("a0", 2, "first"), Insert("zz", 9, ""), Insert("r15", 2, "middle"),
        Insert("a1", -3, "after a0"), Insert("r16", 2, ""), Insert("A", 0, "first again")}},
      {"insert run into an empty table",
       0,
       {Insert("m", 1, "one"), Insert("c", 1, ""), Insert("x", 3, "three"), Insert("d", 0, "")}},
      {"insert run opening new blocks",
       1022,
       {Insert("zz1", 1, "one"), Insert("a", 5, ""), Insert("zz0", 1, "three"),
        Insert("r5a", 0, "four")}},
  };
  return scenarios;
}

class FaultInjectionBatchTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FaultInjectionBatchTest, EveryCutAndFailedWriteOfABatchLeavesEachChangeAbsentOrWhole) {
  const TBatchScenario& scenario = BatchScenarios()[GetParam()];
  // Ended by End, or by the guard's destructor, which raises a failed flush all the same.
  auto runBatch = [&](TVdbDatabase& database, bool end = true) {
    TVdbBatch batch(database);
    for (const auto& change : scenario.Changes) change(database);
    if (end) batch.End();
  };
  TTempFolder folder;
  const std::string base = folder.File("base.db");
  MakeFixture(base, scenario.Rows);
  // The states after each prefix of the changes, made one at a time.
  const std::string single = folder.File("single.db");
  std::filesystem::copy_file(base, single);
  std::vector<std::set<TRowValues>> prefixes{ReadState(base).Rows};
  for (const auto& change : scenario.Changes) {
    {
      auto database = Connect(single, "single");
      change(*database);
    }
    prefixes.push_back(ReadState(single).Rows);
  }
  auto isPrefix = [&](const std::set<TRowValues>& rows) {
    return std::find(prefixes.begin(), prefixes.end(), rows) != prefixes.end();
  };

  const std::string whole = folder.File("whole.db");
  std::filesystem::copy_file(base, whole);
  TFaultFileSystem counting;
  {
    auto database = Connect(whole, "whole", &counting);
    runBatch(*database);
  }
  EXPECT_TRUE(vdbtest::ReadBytes(whole) == vdbtest::ReadBytes(single));
  const int writes = counting.Writes;
  ASSERT_GT(writes, 0);

  for (int k = 1; k <= writes; ++k) {
    const std::string where = "batch, write " + std::to_string(k) + " of " + std::to_string(writes);
    const std::string work = folder.File("work.db");
    const std::string cut = folder.File("cut.db");
    CopyOver(base, work);
    {
      TFaultFileSystem disk;
      disk.CopyAfter = k;
      disk.CopyTo = cut;
      auto database = Connect(work, "cut", &disk);
      runBatch(*database);
    }
    EXPECT_TRUE(isPrefix(ReadState(cut).Rows)) << where << ", cut";
    ExpectCheckedAndRepaired(cut, where + ", cut");
    EXPECT_TRUE(isPrefix(ReadState(cut).Rows)) << where << ", cut and repaired";

    CopyOver(base, work);
    std::set<TRowValues> shown;
    {
      TFaultFileSystem disk;
      disk.FailAt = k;
      auto database = Connect(work, "failing", &disk);
      EXPECT_THROW(runBatch(*database, k % 2 == 0), std::exception) << where;
      // The table shows what the file holds, and the next change works on it.
      auto table = OpenTable("failing", "t");
      for (table->First(); !table->Eof(); table->Next()) shown.insert(Current(*table));
      AppendRow("failing", "later", 5, "later");
    }
    EXPECT_TRUE(isPrefix(shown)) << where << ", failed";
    std::set<TRowValues> after = ReadState(work).Rows;
    const auto later = std::find_if(after.begin(), after.end(), [](const TRowValues& row) {
      return std::get<1>(row) == "later";
    });
    ASSERT_NE(later, after.end()) << where;
    after.erase(later);
    EXPECT_EQ(after, shown) << where << ", failed and changed";
    ExpectCheckedAndRepaired(work, where + ", failed");
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, FaultInjectionBatchTest,
                         ::testing::Range<std::size_t>(0, BatchScenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = BatchScenarios()[info.param].Name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

INSTANTIATE_TEST_SUITE_P(Changes, FaultInjectionTest,
                         ::testing::Range<std::size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = Scenarios()[info.param].Name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
