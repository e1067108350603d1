#pragma once
// Shared by the table storage tests and their writer helper program: a database file in a
// temporary folder, records built over field buffers, and a file walker that reads a table's
// record tab and index chains straight from the bytes, independently of the engine.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/Stream.h"
#include "engine/storage/Database.h"
#include "engine/tables/TableIO.h"
#include "platform/File.h"

namespace vdb::test {

// A blob value that loads its stored bytes at once.
class TTestBlob : public TVdbBlobValue {
 public:
  void AssignStored(TVdbFileIO& fileIO, std::int64_t slotPosition, bool encrypted,
                    bool compressed) override;
  TStream& Value() override { return value_; }
  std::string Text() const;
  void SetText(const std::string& text);

 private:
  TMemoryStream value_;
};

// One record buffer with field buffers over it, laid out for a loaded storage object.
class TTestRecord {
 public:
  explicit TTestRecord(const TVdbTableIO& tableIO);

  void SetInt(int fieldNo, std::int32_t value);
  std::int32_t Int(int fieldNo) const;
  void SetText(int fieldNo, const std::string& text);  // not cut: the storage object cuts
  std::string Text(int fieldNo) const;
  void SetBool(int fieldNo, bool value);
  TTestBlob& Blob(int fieldNo) { return *blobs_.at(static_cast<std::size_t>(fieldNo)); }
  TFieldBuffers& Buffers() { return buffers_; }

 private:
  std::vector<std::vector<std::uint8_t>> values_;
  std::vector<std::unique_ptr<TTestBlob>> blobs_;
  TFieldBuffers buffers_;
};

// A database object of its own on a file (so two of them act as two writers).
class TTestDatabase {
 public:
  // The file system, when given, must outlive the object.
  TTestDatabase(const std::string& fileName, const std::string& databaseName,
                plat::FileSystem* fileSystem = nullptr);
  ~TTestDatabase();
  TVdbDatabase& Database() { return *database_; }
  // The attached storage object of a table (attached once per call).
  TVdbTableIO& Attach(const std::string& tableName);

 private:
  std::unique_ptr<TVdbDatabase> database_;
  std::vector<TVdbTableIO*> attached_;
};

// The table "people": iid AutoInc (primary index "iid"), sname String(32) with the unique index
// "ix_by_name", iage Integer with the index "ix_by_age", mnote Memo. Returns the file name.
std::string CreatePeopleDatabase(const std::filesystem::path& folder, bool crc32 = false);

// What a reader of the bytes sees of a table: the record tab and every index's key order,
// deleted records left out, and the on-disk chain structure.
struct TWalkedTable {
  std::int32_t RecTabOffset = 0;
  std::int32_t RecordTotal = 0;
  std::int32_t AutoIncCounter = 0;
  std::vector<std::int32_t> RecordTabBlocks;
  std::vector<std::int32_t> DataOffsets;  // by record index
  std::vector<bool> Deleted;
  std::vector<std::int32_t> Physical;  // live record indexes in record-index order
  std::vector<std::vector<std::int32_t>> IndexTabBlocks;
  std::vector<std::vector<std::int32_t>> IndexOrders;  // live record indexes in chain order
  std::vector<std::int32_t> FirstRecIndex;
};
TWalkedTable WalkTable(const std::string& fileName, const std::string& tableName);

std::vector<std::int32_t> RecIndexes(const TOrderList& list);

}  // namespace vdb::test
