#include "FuzzSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "FuzzTargets.h"
#include "algorithms/Stream.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

namespace vdb::fuzz {

namespace {

// Moves per order and direction: a walk over a fuzzed file is bounded whatever its counts say.
constexpr int kMaxSteps = 1000;
constexpr std::size_t kMaxTables = 32;
constexpr const char* kDatabaseName = "fuzzdb";

class TScratchFolder {
 public:
  TScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vela-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::logic_error("cannot make a scratch folder");
    folder_ = pattern;
    file_ = (folder_ / "input.db").string();
  }
  ~TScratchFolder() {
    std::error_code ignored;  // a folder left behind at exit harms nothing
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& File() const { return file_; }

 private:
  std::filesystem::path folder_;
  std::string file_;
};

void WalkOrder(TVdbTable& table) {
  int steps = 0;
  for (table.First(); !table.Eof() && steps < kMaxSteps; table.Next(), ++steps)
    ReadEveryField(table);
  steps = 0;
  for (table.Last(); !table.Bof() && steps < kMaxSteps; table.Prior(), ++steps)
    ReadEveryField(table);
  table.RecordCount();
}

// The physical order, which a cursor shows only on a table without a primary index, straight
// from the storage object: every stored field of every live record, blobs decoded.
void WalkPhysicalOrder(TVdbTableIO& tableIO) {
  const TOrderList& physical = tableIO.OrderList(TVdbTableIO::kPhysicalOrder);
  const int count = std::min(physical.Count(), kMaxSteps);
  TMemoryStream value;
  for (int position = 0; position < count; ++position) {
    for (int fieldNo = 0; fieldNo < tableIO.FieldCount(); ++fieldNo)
      tableIO.ReadKeyField(physical[position].RecIndex, fieldNo, value);
  }
}

void WalkTable(const std::string& tableName) {
  TVdbTable table;
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(tableName);
  table.Open();
  WalkOrder(table);
  Clean([&] { WalkPhysicalOrder(*table.TableIO()); });
  const std::vector<TIndexDef> indexes = table.IndexDefs();
  for (const TIndexDef& index : indexes) {
    Clean([&] {
      table.SetIndexName(index.Name);
      WalkOrder(table);
    });
  }
}

}  // namespace

const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size) {
  static const TScratchFolder folder;
  std::ofstream file(folder.File(), std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  file.close();
  if (!file) throw std::logic_error("cannot write the scratch file");
  return folder.File();
}

void Clean(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::runtime_error& error) {
    // The engine's, the file service's and the modules' errors: bad input, cleanly refused.
    // VELA_FUZZ_TRACE shows them, to see how far an input gets.
    static const bool trace = std::getenv("VELA_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "clean error: %s\n", error.what());
  }
}

void ReadEveryField(TVdbTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& field = table.Fields(i);
    if (field.IsBlob()) {
      table.CreateBlobStream(field, bmRead)->Bytes();
    } else {
      field.AsString();
    }
  }
}

void ForEachTable(const std::string& fileName, const char* databaseName, std::size_t maxTables,
                  const std::function<void(const std::string&)>& visit) {
  TVdbDatabase database(nullptr);
  database.SetDatabaseName(databaseName);
  database.SetFileName(fileName);
  database.SetKeepConnection(true);
  database.SetPassword(kFuzzPassword);
  database.Open();
  database.CheckAccess();
  std::vector<std::string> names;
  database.GetTableNames(names);
  if (names.size() > maxTables) names.resize(maxTables);
  for (const std::string& name : names) Clean([&] { visit(name); });
}

void WalkDatabase(const std::string& fileName) {
  ForEachTable(fileName, kDatabaseName, kMaxTables, WalkTable);
}

}  // namespace vdb::fuzz
