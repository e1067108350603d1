// Encrypted databases through the cursor: written, closed, reopened with the password and read
// back, per cipher module, with and without compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/Errors.h"
#include "engine/storage/Database.h"
#include "engine/storage/support/TempFolder.h"
#include "engine/tables/Table.h"

namespace vdb {
namespace {

using testsupport::ReadFileBytes;
using testsupport::TempFolder;

constexpr const char* kPassword = "Harbour Light 9";
constexpr int kRecords = 12;
constexpr std::int32_t kIdBase = 0x5A17C300;  // ids whose bytes are easy to look for
constexpr std::size_t kMemoRepeats = 500;     // memos far larger than the file's own structures

// Record 0 gets "Secret-Name-12" and record 11 "Secret-Name-01". The two-digit padding makes text
// order equal number order.
std::string Name(int record) {
  char text[32];
  std::snprintf(text, sizeof text, "Secret-Name-%02d", kRecords - record);  // reverse of ids
  return text;
}

std::string Memo(int record) {
  std::string memo;
  for (std::size_t i = 0; i < kMemoRepeats; ++i) {
    memo += "Memo text of record " + std::to_string(record) + " in confidence; ";
  }
  return memo;
}

std::string Plain(int record) { return "PlainMark-" + std::to_string(record); }

bool Contains(const std::vector<std::uint8_t>& file, const std::string& text) {
  return std::search(file.begin(), file.end(), text.begin(), text.end()) != file.end();
}

bool ContainsInteger(const std::vector<std::uint8_t>& file, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::string bytes = {static_cast<char>(bits), static_cast<char>(bits >> 8),
                             static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
  return Contains(file, bytes);
}

// The string is sized from the stream first, because ReadBuffer writes straight into its storage.
std::string ReadMemo(TVdbTable& table) {
  auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmRead);
  std::string text(static_cast<std::size_t>(stream->Size()), '\0');
  stream->SetPosition(0);
  stream->ReadBuffer(text.data(), text.size());
  return text;
}

// GoogleTest builds a new fixture for each test and parameter pair, so SetUp writes the file
// afresh every time and no test sees another's changes. SetUp's database and table objects are
// locals, gone before the test body starts.
class EncryptedTable : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
 protected:
  const char* Module() const { return std::get<0>(GetParam()); }
  bool Compressed() const { return std::get<1>(GetParam()); }

  // A database object of its own for each step, as a later program run would have.
  std::unique_ptr<TVdbDatabase> Database(const std::string& password) {
    auto database = std::make_unique<TVdbDatabase>(nullptr);
    // Tables are tied to a database by this name, so each object gets its own: "encrypted1" in
    // SetUp, "encrypted2" in a test that opens the file again.
    database->SetDatabaseName("encrypted" + std::to_string(++databaseCount_));
    database->SetFileName(path_);
    database->SetPassword(password);
    return database;
  }

  // Only the name is handed over, so the database object has to stay alive while the table is in
  // use. The callers declare it before the table, which is then destroyed first.
  void OpenTable(TVdbTable& table, const TVdbDatabase& database) {
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName("items");
    table.Open();
  }

  void SetUp() override {
    path_ = folder_.File("items.db");
    TVdbDatabase maker(nullptr);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-made
    // file.
    ASSERT_TRUE(maker.CreateDatabase(path_, Compressed(), 1, Compressed() ? "ZLIB" : "", true,
                                     Module(), kPassword, false));
    auto database = Database(kPassword);
    // The last argument is 1 for splain alone. That is the field whose text the file is later
    // expected to hold in readable form.
    ASSERT_TRUE(database->CreateTable(
        "items", {FieldItem("iid", ftInteger, 0, 0), FieldItem("sname", ftString, 40, 0),
                  FieldItem("mnote", ftMemo, 0, 0), FieldItem("splain", ftString, 20, 1)}));
    // Both indexes exist before the first row is added, so they are filled by the posts below.
    ASSERT_TRUE(database->CreateIndex("items", "iid", {tiPrimary, tiUnique}, {"iid"}));
    ASSERT_TRUE(database->CreateIndex("items", "ix_by_name", {tiUnique}, {"sname"}));

    TVdbTable table;
    OpenTable(table, *database);
    for (int record = 0; record < kRecords; ++record) {
      table.Append();
      table.FieldByName("iid").SetAsInteger(kIdBase + record);
      table.FieldByName("sname").SetAsString(Name(record));
      table.FieldByName("splain").SetAsString(Plain(record));
      const std::string memo = Memo(record);
      auto stream = table.CreateBlobStream(table.FieldByName("mnote"), bmWrite);
      stream->WriteBuffer(memo.data(), memo.size());
      // Ends the memo write while the record is still being inserted. Left to the end of its
      // scope, the stream would outlive the Post.
      stream.reset();
      table.Post();
    }
    table.Close();
  }

  // The fixture is destroyed after the test body's locals, so this object outlives each database
  // and table opened on its file.
  TempFolder folder_;
  std::string path_;
  int databaseCount_ = 0;
};

TEST_P(EncryptedTable, ReopenedWithThePasswordReadsBackEveryValueInAnyOrder) {
  auto database = Database(kPassword);
  TVdbTable table;
  OpenTable(table, *database);
  EXPECT_TRUE(database->Encrypted());
  EXPECT_EQ(database->Compressed(), Compressed());
  ASSERT_EQ(table.RecordCount(), kRecords);

  // Backwards through the primary index: each stored piece decodes on its own.
  int record = kRecords - 1;
  for (table.Last(); !table.Bof(); table.Prior(), --record) {
    // Stops the walk if it yields more than the twelve records, before a negative number is used
    // to build expected values.
    ASSERT_GE(record, 0);
    EXPECT_EQ(table.FieldByName("iid").AsInteger(), kIdBase + record);
    EXPECT_EQ(table.FieldByName("sname").AsString(), Name(record));
    EXPECT_EQ(table.FieldByName("splain").AsString(), Plain(record));
    EXPECT_EQ(ReadMemo(table), Memo(record));
  }
  // Twelve steps take record from 11 to -1; a walk that ended early would leave it at 0 or more.
  EXPECT_EQ(record, -1);

  // The name index orders by the deciphered names, the reverse of the ids.
  table.SetIndexName("ix_by_name");
  // Record 11 has the lowest name, "Secret-Name-01", so walking forward by name starts at the
  // highest id.
  record = kRecords - 1;
  for (table.First(); !table.Eof(); table.Next(), --record) {
    EXPECT_EQ(table.FieldByName("iid").AsInteger(), kIdBase + record);
  }
  // Name(4) is "Secret-Name-08", as 12 - 4 = 8, and it has to lead back to id kIdBase + 4.
  EXPECT_TRUE(table.FindKey({TFieldValue(Name(4))}));
  EXPECT_EQ(table.FieldByName("iid").AsInteger(), kIdBase + 4);
  EXPECT_EQ(ReadMemo(table), Memo(4));

  // A search whose probes read the enciphered key slots finds and reads the record alike.
  table.SetIndexName("iid");
  EXPECT_TRUE(table.FindKey({kIdBase + 7}));
  EXPECT_EQ(table.FieldByName("sname").AsString(), Name(7));
  EXPECT_EQ(table.FieldByName("splain").AsString(), Plain(7));
}

TEST_P(EncryptedTable, WrongPasswordIsRefused) {
  // Differs from kPassword only in the case of two letters, so a comparison that ignored case
  // would let it in.
  auto database = Database("harbour light 9");
  TVdbTable table;
  try {
    // The database object accepts any password when it is set up; the refusal comes when the table
    // is opened, so only this call needs the try.
    OpenTable(table, *database);
    // Unlike FAIL, this does not leave the function, so the Active check below still runs.
    ADD_FAILURE() << "opened with a wrong password";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Access denied");
  }
  EXPECT_FALSE(table.Active());
}

TEST_P(EncryptedTable, NoValueOfAProcessedFieldIsInTheClear) {
  const std::vector<std::uint8_t> file = ReadFileBytes(path_);
  for (int record = 0; record < kRecords; ++record) {
    SCOPED_TRACE("record " + std::to_string(record));
    EXPECT_FALSE(ContainsInteger(file, kIdBase + record));
    EXPECT_FALSE(Contains(file, Name(record)));
    // The first 30 characters include the record number. A long memo may be stored in pieces, so a
    // search for the whole text could miss it even if it were readable.
    EXPECT_FALSE(Contains(file, Memo(record).substr(0, 30)));
    EXPECT_TRUE(Contains(file, Plain(record)));  // stored plain: the search does find text
  }
  // One repeat for record 0 is 37 characters, so a memo is 18500 bytes and twelve make 222000.
  // Records 10 and 11 have one more digit per repeat, so the real total is 1000 bytes higher.
  const std::size_t memoBytes = kRecords * Memo(0).size();
  if (Compressed()) {
    EXPECT_LT(file.size(), memoBytes);  // compressed first, so the memos still shrink
  } else {
    EXPECT_GT(file.size(), memoBytes);
  }
}

// Three modules with and without compression give six runs of each test.
INSTANTIATE_TEST_SUITE_P(AllModules, EncryptedTable,
                         ::testing::Combine(::testing::Values("Blowfish", "Twofish", "Gost"),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ, so the parts are simply joined, as in "GostCompressed" and
                           // "GostPlain".
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "Compressed" : "Plain");
                         });

}  // namespace
}  // namespace vdb
