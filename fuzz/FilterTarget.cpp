#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "algorithms/Stream.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"
#include "platform/Collation.h"

namespace vdb::fuzz {

namespace {

constexpr int kMaxSteps = 100;

// The small table the expressions run over: a field of every stored type, in a memory
// database made once per process. The values include the awkward ones: a NaN, infinities,
// the ends of the integer ranges, an empty text and an empty blob.
class TFilterTable {
 public:
  TFilterTable() : name_(RegisterMemoryStream(stream_)) {
    TVdbDatabase setup(nullptr);
    setup.SetMediumType(mtMemory);
    setup.SetDatabaseName("fuzzfiltersetup");
    setup.SetFileName(name_);
    if (!setup.CreateDatabase(name_) ||
        !setup.CreateTable(
            "t", {FieldItem("Name", ftString, 12, 0), FieldItem("Small", ftSmallint, 0, 0),
                  FieldItem("Int", ftInteger, 0, 0), FieldItem("Word", ftWord, 0, 0),
                  FieldItem("Active", ftBoolean, 0, 0), FieldItem("X", ftFloat, 0, 0),
                  FieldItem("Cash", ftCurrency, 0, 0), FieldItem("Born", ftDate, 0, 0),
                  FieldItem("At", ftTime, 0, 0), FieldItem("Stamp", ftDateTime, 0, 0),
                  FieldItem("Id", ftAutoInc, 0, 0), FieldItem("Data", ftBlob, 0, 0),
                  FieldItem("Notes", ftMemo, 0, 0), FieldItem("Code", ftFixedChar, 4, 0),
                  FieldItem("Big", ftLargeint, 0, 0)}) ||
        !setup.CreateIndex("t", "ix_by_name", {tiCaseInsensitive}, {"Name"}) ||
        !setup.CreateTable("u", {FieldItem("Name", ftString, 12, 0)})) {
      throw std::logic_error("cannot make the filter table");
    }
    setup.Close();
    TVdbTable table;
    Open(table);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Add(table, "John", 3, 2.5, 33000, "likes green tea");
    Add(table, "", -32768, nan, -693000, "");
    Add(table, "Jo*", 32767, inf, 2958000, "a\tb");
    Add(table, "zz", 0, -inf, 0, std::string(300, 'n'));
    Add(table, "\xC4pfel b", 1, 1e300, 1, "\xE9");
    Add(table, "jo", 2, -0.0, 2, "");
    table.Close();
    TVdbTable names;
    Open(names, "u");
    for (const char* name : {"John", "", "Jo*", "zz", "\xC4pfel b", "jo"}) {
      names.Append();
      names.FieldByName("Name").SetAsString(name);
      names.Post();
    }
  }
  ~TFilterTable() { UnRegisterMemoryStream(stream_); }

  // "t" holds every field type and an index on Name that ignores case; "u" the same names
  // without an index.
  void Open(TVdbTable& table, const char* tableName = "t") const {
    table.SetMediumType(mtMemory);
    table.SetDatabaseName(name_);
    table.SetTableName(tableName);
    table.Open();
  }

 private:
  static void Add(TVdbTable& table, const std::string& name, int number, double real, int day,
                  const std::string& notes) {
    table.Append();
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Small").SetAsInteger(number);
    table.FieldByName("Int").SetAsInteger(number * 1000);
    table.FieldByName("Word").SetAsInteger(number & 0xFFFF);
    table.FieldByName("Active").SetAsBoolean(number % 2 != 0);
    table.FieldByName("X").SetAsFloat(real);
    table.FieldByName("Cash").SetAsFloat(std::isfinite(real) ? real * 3 : 0);
    table.FieldByName("Born").SetAsDateTime(day);
    table.FieldByName("At").SetAsDateTime(0.25 + 0.001 * (number & 0xFF));
    table.FieldByName("Stamp").SetAsFloat(day + 0.75);
    table.FieldByName("Code").SetAsString(name.substr(0, 2));
    table.FieldByName("Big").SetAsLargeInt(std::int64_t{number} << 40);
    table.CreateBlobStream(table.FieldByName("Notes"), bmWrite)->Write(notes.data(), notes.size());
    table.CreateBlobStream(table.FieldByName("Data"), bmWrite)->Write(name.data(), name.size());
    table.Post();
  }

  TMemoryStream stream_;
  std::string name_;
};

const TFilterTable& FilterTable() {
  static const TFilterTable filterTable;
  return filterTable;
}

// Locate through the index of "t" and by a scan of "u" must find the same name: both compare
// by the collation, one by halving, the other one by one. A disagreement is a finding.
void CompareLocates(const std::string& key, TLocateOptions options) {
  // Opened once: a search changes nothing, and opening costs more than the searches. The
  // table comes first, so that the cursors close before it goes at exit.
  const TFilterTable& table = FilterTable();
  static TVdbTable indexed;
  static TVdbTable scanned;
  if (!indexed.Active()) table.Open(indexed);
  if (!scanned.Active()) table.Open(scanned, "u");
  const bool byIndex = indexed.Locate("Name", {key}, options);
  const bool byScan = scanned.Locate("Name", {key}, options);
  if (byIndex != byScan ||
      (byIndex && plat::CompareText(indexed.FieldByName("Name").AsString(),
                                    scanned.FieldByName("Name").AsString(), true) != 0)) {
    throw std::logic_error("Locate through an index and by a scan disagree for '" + key + "'");
  }
}

void RunFilter(const std::string& text, TFilterOptions options) {
  const TFilterTable& filterTable = FilterTable();
  TVdbTable table;
  filterTable.Open(table);
  table.SetFilterOptions(options);
  table.SetFilter(text);
  Clean([&] {
    table.FindFirst();
    table.FindLast();
  });
  table.SetFiltered(true);
  int steps = 0;
  for (table.First(); !table.Eof() && steps < kMaxSteps; table.Next(), ++steps)
    ReadEveryField(table);
  table.SetIndexName("ix_by_name");
  table.RecordCount();
}

}  // namespace

void FuzzFilter(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  TFilterOptions options;
  if ((data[0] & 1) != 0 && (data[0] & 2) != 0) {
    options = {foCaseInsensitive, foNoPartialCompare};
  } else if ((data[0] & 1) != 0) {
    options = {foCaseInsensitive};
  } else if ((data[0] & 2) != 0) {
    options = {foNoPartialCompare};
  }
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  Clean([&] { RunFilter(text, options); });
  // The same text as a search key, whole and as a prefix.
  const std::string key = text.substr(0, text.find('\0'));
  Clean([&] { CompareLocates(key, {loCaseInsensitive}); });
  Clean([&] { CompareLocates(key, {loCaseInsensitive, loPartialKey}); });
}

}  // namespace vdb::fuzz
