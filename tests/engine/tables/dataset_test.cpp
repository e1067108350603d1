// The data-set base and field objects over a small in-memory record source.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "algorithms/Errors.h"
#include "engine/tables/DataSet.h"

namespace vdb {
namespace {

// Records of one ftInteger field "n" and one ftString(5) field "s".
class TMemoryDataSet : public TDataSet {
 public:
  // Four bytes for the integer, then five characters and a terminating zero.
  static constexpr int kSize = 4 + 6;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<std::string> log;
  bool readOnly = false;

  TMemoryDataSet() {
    AddField(std::make_unique<TField>(*this, "n", ftInteger, 0)).Bind(0, 0);
    AddField(std::make_unique<TField>(*this, "s", ftString, 5)).Bind(1, 4);
  }
  // The text is copied without its terminator and relies on the zero-filled row for it, so s may
  // hold at most five characters.
  void AddRow(std::int32_t n, const char* s) {
    std::vector<std::uint8_t> row(kSize, 0);
    std::memcpy(row.data(), &n, 4);
    std::memcpy(row.data() + 4, s, std::strlen(s));
    rows.push_back(row);
  }
  int RecordCount() override { return static_cast<int>(rows.size()); }
  int RecNo() override { return position + 1; }
  void SetRecNo(int) override {}
  // Insert state is tested first, so a record being added has its buffer even when there are no
  // rows. Otherwise an inactive or empty set has no buffer, and the fields then read as 0 and an
  // empty string.
  std::uint8_t* ActiveBuffer() override {
    if (State() == dsInsert) return fresh.data();
    if (State() == dsInactive || IsEmpty()) return nullptr;
    return current.data();
  }

 protected:
  void InternalOpen() override { log.push_back("open"); }
  void InternalClose() override { log.push_back("close"); }
  // Moves position and copies that row into current. At either end it returns before changing
  // anything, so the last row read stays in the buffer. A mode other than next or prior rereads
  // the row at position, which must exist.
  TGetResult GetRecord(TGetMode mode) override {
    const int count = RecordCount();
    if (count == 0) return grEOF;
    int at = position;
    if (mode == gmNext) {
      if (at >= count - 1) return grEOF;
      ++at;
    } else if (mode == gmPrior) {
      if (at <= 0) return grBOF;
      // After InternalLast position equals the count, so with two rows this gives 2 - 1 = 1, the
      // last row. The minimum also covers a position beyond the end.
      at = std::min(at, count) - 1;
    } else if (at < 0 || at >= count) {
      return grError;
    }
    position = at;
    // A copy, so edits reach rows only through InternalPost.
    current = rows[static_cast<std::size_t>(at)];
    return grOK;
  }
  // One place before the first row, so that a following gmNext lands on row 0.
  void InternalFirst() override { position = -1; }
  void InternalLast() override { position = RecordCount(); }
  void InternalInitRecord(bool) override { fresh.assign(kSize, 0); }
  // An edit overwrites the row at position. Any other post appends at the end, wherever the cursor
  // stood, and moves position to the new row.
  void InternalPost() override {
    log.push_back("post");
    if (State() == dsEdit) {
      rows[static_cast<std::size_t>(position)] = current;
    } else {
      rows.push_back(fresh);
      position = RecordCount() - 1;
    }
  }
  void InternalDelete() override {
    rows.erase(rows.begin() + position);
    // Deleting the last row steps back to the new last one; deleting the only row leaves -1.
    if (position >= RecordCount()) position = RecordCount() - 1;
  }
  void InternalRefresh() override {}
  void InternalEdit() override {}
  bool CanModify() const override { return !readOnly; }

 private:
  int position = -1;
  std::vector<std::uint8_t> current, fresh;
};

TEST(DataSetTest, EmptyDataSetIsBofAndEofAndReadsEmptyValues) {
  TMemoryDataSet data;
  data.Open();
  EXPECT_TRUE(data.Bof());
  EXPECT_TRUE(data.Eof());
  // The field is named "n", so this look-up also shows that case is ignored.
  EXPECT_EQ(data.FieldByName("N").AsInteger(), 0);
  EXPECT_EQ(data.FieldByName("s").AsString(), "");
  data.Next();
  EXPECT_TRUE(data.Eof());
  EXPECT_THROW(data.Delete(), EDatabaseError);
}

TEST(DataSetTest, WalkSetsEofOnLastRecordAndFirstClearsIt) {
  TMemoryDataSet data;
  data.AddRow(1, "a");
  data.AddRow(2, "b");
  data.Open();
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  data.Next();
  EXPECT_FALSE(data.Bof());
  // Already on the second and last row: GetRecord returns grEOF and leaves current alone, which is
  // why n still reads 2 below.
  data.Next();
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 2);
  data.First();
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 1);
  data.Last();
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 2);
}

TEST(DataSetTest, BrowseCheckPostsChangedRecordAndCancelsUnchangedOne) {
  TMemoryDataSet data;
  data.AddRow(1, "a");
  data.Open();
  data.Append();
  data.Next();  // nothing set: the new record is dropped
  EXPECT_EQ(data.RecordCount(), 1);
  data.Append();
  data.FieldByName("s").SetAsString("toolongtext");
  data.First();  // changed: posted
  ASSERT_EQ(data.RecordCount(), 2);
  data.Last();
  // The field holds five characters, so the eleven given were cut rather than refused.
  EXPECT_EQ(data.FieldByName("s").AsString(), "toolo");
  data.readOnly = true;
  EXPECT_THROW(data.Edit(), EDatabaseError);
  data.Close();
  EXPECT_THROW(data.Next(), EDatabaseError);
  EXPECT_THROW(data.FieldByName("x"), EDatabaseError);
}

TEST(DataSetTest, FailingPostKeepsInsertStateAndValues) {
  TMemoryDataSet data;
  data.Open();
  data.OnNewRecord = [](TDataSet& dataSet) { dataSet.FieldByName("n").SetAsInteger(7); };
  // Throwing here ends Post before InternalPost can add the row. The insert state and the 7 set by
  // OnNewRecord must survive, and Close then drops the record.
  data.BeforePost = [](TDataSet&) { throw EDatabaseError("refused"); };
  data.Append();
  EXPECT_THROW(data.Post(), EDatabaseError);
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(data.FieldByName("n").AsInteger(), 7);
  data.Close();
  EXPECT_EQ(data.RecordCount(), 0);
}

struct TConversionCase {
  TFieldType type;
  int size;
  const char* text;      // set with SetAsString
  const char* readBack;  // AsString afterwards
};

class FieldConversionTest : public ::testing::TestWithParam<TConversionCase> {};

// A one-field data set of any type, always in insert state.
class TOneField : public TMemoryDataSet {
 public:
  explicit TOneField(TFieldType type, int size) {
    // The base constructor has already added "n" and "s", so this is field 2. It can sit at offset
    // 0 because ActiveBuffer returns this class's own buffer in every state, not the row buffers.
    field = &AddField(std::make_unique<TField>(*this, "f", type, size));
    field->Bind(2, 0);
    Open();
    Append();
  }
  std::uint8_t* ActiveBuffer() override { return buffer; }
  TField* field;
  std::uint8_t buffer[64] = {};
};

TEST_P(FieldConversionTest, TextRoundTrips) {
  const TConversionCase& c = GetParam();
  TOneField data(c.type, c.size);
  data.field->SetAsString(c.text);
  EXPECT_EQ(data.field->AsString(), c.readBack);
}

// The readings that differ from the text show the rules: a string is cut to its size, blanks
// around a number are dropped, booleans read back capitalised and a missing seconds part becomes
// 00.
INSTANTIATE_TEST_SUITE_P(
    Types, FieldConversionTest,
    ::testing::Values(TConversionCase{ftString, 3, "abcd", "abc"},
                      TConversionCase{ftSmallint, 0, " -12 ", "-12"},
                      TConversionCase{ftWord, 0, "65535", "65535"},
                      TConversionCase{ftLargeint, 0, "9000000000", "9000000000"},
                      TConversionCase{ftBoolean, 0, "true", "True"},
                      TConversionCase{ftFloat, 0, "2.5", "2.5"},
                      TConversionCase{ftDate, 0, "2024-02-29", "2024-02-29"},
                      TConversionCase{ftTime, 0, "13:05:09", "13:05:09"},
                      TConversionCase{ftDateTime, 0, "1899-12-30 00:00", "1899-12-30 00:00:00"}));

TEST(FieldTest, RefusesValuesOutOfRangeAndBlobsAsValues) {
  // Each temporary lives until the end of its full expression, so the field pointer is still valid
  // during the call. 40000 is above the 16-bit limit of 32767.
  EXPECT_THROW(TOneField(ftSmallint, 0).field->SetAsInteger(40000), EDatabaseError);
  EXPECT_THROW(TOneField(ftInteger, 0).field->SetAsString("12x"), EDatabaseError);
  EXPECT_THROW(TOneField(ftInteger, 0).field->SetAsDateTime(1), EDatabaseError);
  try {
    TOneField(ftMemo, 0).field->AsString();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "General error");
  }
}

TEST(FieldTest, DateTypesKeepTheirStoredForms) {
  TOneField dateTime(ftDateTime, 0);
  dateTime.field->SetAsDateTime(0);
  double stored = 0;
  std::memcpy(&stored, dateTime.buffer, 8);
  // Milliseconds counted with 0001-01-01 as day 1: 1899-12-30 is day 693594, and 693594 * 86400000
  // gives this value.
  EXPECT_EQ(stored, 59926521600000.0);   // 1899-12-30 00:00
  // The whole part picks the day and the fraction is the time of day without its sign: one day
  // back, then a quarter day forward. Treated as plain elapsed time it would be 18:00 on
  // 1899-12-28.
  dateTime.field->SetAsDateTime(-1.25);  // 1899-12-29 06:00
  EXPECT_DOUBLE_EQ(dateTime.field->AsDateTime(), -1.25);

  TOneField date(ftDate, 0);
  date.field->SetAsString("0001-01-01");
  std::int32_t day = 0;
  std::memcpy(&day, date.buffer, 4);
  EXPECT_EQ(day, 1);

  TOneField time(ftTime, 0);
  time.field->SetAsDateTime(0.5);
  std::int32_t ms = 0;
  std::memcpy(&ms, time.buffer, 4);
  // Half of the 86400000 milliseconds in a day.
  EXPECT_EQ(ms, 43200000);
}

}  // namespace
}  // namespace vdb
