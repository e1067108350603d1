#include <stdexcept>
#include <string>
#include <vector>

#include "Check.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

namespace vdb::fuzz {

namespace {

constexpr const char* kDatabaseName = "fuzzchanges";
constexpr std::size_t kMaxTables = 8;

// A value of the field's type that varies with the seed, so that the inputs place their
// changes at different key positions.
void SetValue(TVdbTable& table, TField& field, int seed) {
  switch (field.DataType()) {
    case ftAutoInc:
      return;
    case ftString:
    case ftFixedChar:
      field.SetAsString("k" + std::to_string(seed));
      return;
    case ftBoolean:
      field.SetAsBoolean(seed % 2 == 0);
      return;
    case ftFloat:
    case ftCurrency:
      field.SetAsFloat(seed * 1.5);
      return;
    case ftDate:
    case ftTime:
    case ftDateTime:
      field.SetAsDateTime(40000.25 + seed);
      return;
    default:
      break;
  }
  if (field.IsBlob()) {
    const std::string bytes(static_cast<std::size_t>(seed * 37 % 300), 'b');
    table.CreateBlobStream(field, bmWrite)->Write(bytes.data(), bytes.size());
  } else {
    field.SetAsInteger(seed);
  }
}

void SetValues(TVdbTable& table, int seed) {
  for (int i = 0; i < table.FieldCount(); ++i)
    Clean([&] { SetValue(table, table.Fields(i), seed); });
}

void SetBlobs(TVdbTable& table, int seed) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    if (table.Fields(i).IsBlob()) Clean([&] { SetValue(table, table.Fields(i), seed); });
  }
}

// A refused change leaves the cursor in its insert or edit state; it is given up.
void CancelPending(TVdbTable& table) {
  if (table.State() == dsInsert || table.State() == dsEdit) Clean([&] { table.Cancel(); });
}

// The plan's bits: 0-1 one to four inserts, 2 the rewrite keeps its key values (the record
// stays in place) or takes new ones (it moves), 3 the removal takes the first record instead
// of the last; the rest varies the values.
void ChangeTable(const std::string& tableName, int plan) {
  TVdbTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(tableName);
  table.Open();
  const int seed = plan >> 4;
  for (int insert = 0; insert <= (plan & 3); ++insert) {
    Clean([&] {
      table.Append();
      SetValues(table, seed + insert * 11);
      table.Post();
    });
    CancelPending(table);
  }
  Clean([&] {
    table.First();
    if (table.Eof()) return;
    table.Edit();
    if ((plan & 4) != 0) {
      SetBlobs(table, seed + 500);  // no index holds a blob: the record keeps its places
    } else {
      SetValues(table, seed + 1000);
    }
    table.Post();
  });
  CancelPending(table);
  Clean([&] {
    if ((plan & 8) != 0) {
      table.First();
    } else {
      table.Last();
    }
    if (!table.Eof()) table.Delete();
  });
}

void ChangeDatabase(const std::string& fileName, int plan) {
  ForEachTable(fileName, kDatabaseName, kMaxTables,
               [plan](const std::string& name) { ChangeTable(name, plan); });
}

}  // namespace

// A file that the check finds sound must stay sound through changes that the engine accepts
// or refuses: anything the check then reports is a finding, raised as a logic error.
void FuzzChanges(const std::uint8_t* data, std::size_t size) {
  const std::string& fileName = WriteScratchFile(data, size);
  const auto problems = [&fileName] {
    std::vector<std::string> found{"(not checked)"};
    Clean([&] { found = tool::CheckDatabase(fileName, std::string(kFuzzPassword), nullptr); });
    return found;
  };
  const bool soundBefore = problems().empty();
  // The last byte of a file is seldom more than padding: it steers the changes.
  const int plan = size > 0 ? data[size - 1] : 0;
  Clean([&] { ChangeDatabase(fileName, plan); });
  Clean([&] { WalkDatabase(fileName); });
  if (!soundBefore) return;
  const std::vector<std::string> after = problems();
  if (!after.empty()) throw std::logic_error("changes damaged a sound file: " + after.front());
}

}  // namespace vdb::fuzz
