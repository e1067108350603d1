/*
 * Builds small databases through the engine and reads them back as raw bytes, so that a test can
 * compare the two. A record takes its layout from a loaded storage object, and its field buffers
 * point into memory the record owns. A database object opens its file at once, hands out attached
 * storage objects and detaches them when it is destroyed. The walker goes from the table list to a
 * table header, then to the record tab and last to the index chains, since each step needs offsets
 * found by the one before.
 */
#include "engine/tables/support/TableIOFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/storage/FileIO.h"

namespace vdb::test {

void TTestBlob::AssignStored(TVdbFileIO& fileIO, std::int64_t slotPosition, bool encrypted,
                             bool compressed) {
  value_.Clear();
  fileIO.ReadData(value_, slotPosition, TBlobSlot::kSize, true, encrypted, compressed);
  // Rewinds, so that the next read through Value() starts at the first byte.
  value_.SetPosition(0);
}

// Takes the length from the stream, not from a terminator, so zero bytes inside the value are kept
// and the position plays no part.
std::string TTestBlob::Text() const {
  return std::string(reinterpret_cast<const char*>(value_.Memory()), value_.Bytes().size());
}

void TTestBlob::SetText(const std::string& text) {
  value_.Clear();
  value_.WriteBuffer(text.data(), text.size());
  value_.SetPosition(0);
}

// Keeps values_, blobs_ and buffers_ parallel: every field adds one entry to each, a placeholder
// where it has no use for it, so one field number indexes all three.
TTestRecord::TTestRecord(const TVdbTableIO& tableIO) {
  for (int fieldNo = 0; fieldNo < tableIO.FieldCount(); ++fieldNo) {
    const TFieldType type = tableIO.FieldType(fieldNo);
    TFieldBufferItem item;
    item.FieldType = type;
    if (IsBlobFieldType(type)) {
      blobs_.push_back(std::make_unique<TTestBlob>());
      values_.emplace_back();
      // The blob lives behind a unique_ptr, so this raw pointer stays good while blobs_ grows.
      item.Blob = blobs_.back().get();
    } else {
      // Room beyond the value, so that a text longer than the field can be handed in.
      item.DataSize = FieldDataSize(type, tableIO.FieldSize(fieldNo));
      values_.emplace_back(static_cast<std::size_t>(item.DataSize) + 64, 0);
      blobs_.push_back(nullptr);
    }
    buffers_.push_back(item);
  }
  // Buffer addresses are taken only after values_ has its final size. Blob fields are skipped
  // because their entry holds no bytes.
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (!buffers_[i].Blob) buffers_[i].Buffer = values_[i].data();
  }
}

// Stores the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0. Int() reverses
// this.
void TTestRecord::SetInt(int fieldNo, std::int32_t value) {
  auto& bytes = values_.at(static_cast<std::size_t>(fieldNo));
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::int32_t TTestRecord::Int(int fieldNo) const {
  const auto& bytes = values_.at(static_cast<std::size_t>(fieldNo));
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

void TTestRecord::SetText(int fieldNo, const std::string& text) {
  auto& bytes = values_.at(static_cast<std::size_t>(fieldNo));
  // Clearing the whole buffer removes the rest of a longer earlier text, and copying at most size
  // - 1 bytes leaves the terminating zero that Text() stops at.
  std::fill(bytes.begin(), bytes.end(), 0);
  std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size() - 1));
}

std::string TTestRecord::Text(int fieldNo) const {
  return reinterpret_cast<const char*>(values_.at(static_cast<std::size_t>(fieldNo)).data());
}

void TTestRecord::SetBool(int fieldNo, bool value) {
  auto& bytes = values_.at(static_cast<std::size_t>(fieldNo));
  bytes[0] = value ? 1 : 0;
  bytes[1] = 0;
}

TTestDatabase::TTestDatabase(const std::string& fileName, const std::string& databaseName,
                             plat::FileSystem* fileSystem)
    : database_(std::make_unique<TVdbDatabase>(nullptr)) {
  // Set before Open(), so that the file is opened through the given file system.
  if (fileSystem != nullptr) database_->SetFileSystem(*fileSystem);
  database_->SetDatabaseName(databaseName);
  database_->SetFileName(fileName);
  database_->SetKeepConnection(true);
  database_->Open();
}

TTestDatabase::~TTestDatabase() {
  // Runs before database_ is destroyed, while the storage objects can still be called. A table
  // attached twice is listed twice and so detached twice.
  for (TVdbTableIO* tableIO : attached_) tableIO->Detach();
}

TVdbTableIO& TTestDatabase::Attach(const std::string& tableName) {
  TVdbTableIO* tableIO = database_->FindTableIO(tableName);
  if (tableIO == nullptr) throw std::runtime_error("no storage object for " + tableName);
  tableIO->Attach();
  attached_.push_back(tableIO);
  return *tableIO;
}

std::string CreatePeopleDatabase(const std::filesystem::path& folder, bool crc32) {
  const std::string fileName = (folder / "people.db").string();
  TVdbDatabase database(nullptr);
  database.SetDatabaseName("create");
  database.SetFileName(fileName);
  if (!database.CreateDatabase(fileName, false, 1, "", false, "", "", crc32)) {
    throw std::runtime_error("cannot create " + fileName);
  }
  database.CreateTable("people",
                       {FieldItem("iid", ftAutoInc, 0, 0), FieldItem("sname", ftString, 32, 0),
                        FieldItem("iage", ftInteger, 0, 0), FieldItem("mnote", ftMemo, 0, 0)});
  database.CreateIndex("people", "ix_by_name", {tiUnique}, {"sname"});
  database.CreateIndex("people", "ix_by_age", {}, {"iage"});
  // Closed before the name is returned, so the caller can open the file anew.
  database.Close();
  return fileName;
}

namespace {

std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::int64_t offset) {
  // An unreadable or truncated file ends here with an exception: with no bytes at all, the
  // walker's first read already fails.
  if (offset < 0 || offset + 4 > static_cast<std::int64_t>(bytes.size())) {
    throw std::runtime_error("walker: offset outside the file");
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(offset + i)]) << (8 * i);
  return static_cast<std::int32_t>(value);
}

// Follows a tab's blocks, each of which begins with the offset of the next and holds 1024 items.
// The record total sets the block count, not an end mark: 1024 records give one block, 1025 give
// two, and 0 gives none without reading anything.
std::vector<std::int32_t> ChainBlocks(const std::vector<std::uint8_t>& bytes, std::int32_t first,
                                      std::int32_t recordTotal) {
  std::vector<std::int32_t> blocks;
  std::int32_t block = first;
  for (std::int32_t done = 0; done < recordTotal; done += 1024) {
    blocks.push_back(block);
    block = Int32At(bytes, block);
  }
  return blocks;
}

}  // namespace

TWalkedTable WalkTable(const std::string& fileName, const std::string& tableName) {
  std::ifstream file(fileName, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const std::int32_t tableCount = Int32At(bytes, 2789);
  std::int64_t header = -1;
  for (std::int32_t table = 0; table < tableCount; ++table) {
    const std::int32_t offset = Int32At(bytes, 2797 + 4 * table);
    // A table header starts with its zero-terminated name; the match is exact, including case.
    if (std::string(reinterpret_cast<const char*>(bytes.data() + offset)) == tableName) {
      header = offset;
      break;
    }
  }
  if (header < 0) throw std::runtime_error("walker: no table " + tableName);
  TWalkedTable walked;
  walked.RecTabOffset = Int32At(bytes, header + 33);
  walked.RecordTotal = Int32At(bytes, header + 37);
  walked.AutoIncCounter = Int32At(bytes, header + 41);
  walked.RecordTabBlocks = ChainBlocks(bytes, walked.RecTabOffset, walked.RecordTotal);
  for (std::int32_t n = 0; n < walked.RecordTotal; ++n) {
    // Skips the 4-byte link, then 5 bytes per item: a data offset and a deleted flag. Record 1030
    // is item 6 of the second block, 34 bytes in.
    const std::int64_t item =
        walked.RecordTabBlocks[static_cast<std::size_t>(n / 1024)] + 4 + (n % 1024) * 5;
    walked.DataOffsets.push_back(Int32At(bytes, item));
    walked.Deleted.push_back(bytes.at(static_cast<std::size_t>(item + 4)) != 0);
    if (!walked.Deleted.back()) walked.Physical.push_back(n);
  }
  const std::int32_t indexCount = Int32At(bytes, header + 4177);
  for (std::int32_t index = 0; index < indexCount; ++index) {
    const std::int64_t indexHeader = header + 4181 + 78 * index;
    const std::int32_t tabOffset = Int32At(bytes, indexHeader + 66);
    const std::int32_t first = Int32At(bytes, indexHeader + 70);
    walked.FirstRecIndex.push_back(first);
    walked.IndexTabBlocks.push_back(ChainBlocks(bytes, tabOffset, walked.RecordTotal));
    std::vector<std::int32_t> order;
    // An empty table has no item to visit, so its stored first record is reported but not
    // followed.
    std::int32_t current = walked.RecordTotal > 0 ? first : -1;
    // The step limit ends the walk even if the links form a loop.
    for (std::int32_t step = 0; step < walked.RecordTotal && current != -1; ++step) {
      // A deleted record is left out of the order, but its link is still followed to reach those
      // behind it.
      if (!walked.Deleted.at(static_cast<std::size_t>(current))) order.push_back(current);
      const auto& blocks = walked.IndexTabBlocks.back();
      const std::int64_t item =
          blocks.at(static_cast<std::size_t>(current / 1024)) + 4 + (current % 1024) * 8;
      // Each 8-byte item holds its own record number, then the next record's. A mismatch means the
      // position or the link is wrong.
      if (Int32At(bytes, item) != current)
        throw std::runtime_error("walker: item names another record");
      current = Int32At(bytes, item + 4);
    }
    walked.IndexOrders.push_back(order);
  }
  return walked;
}

// Keeps the list's order, so the result compares directly with Physical or an entry of
// IndexOrders.
std::vector<std::int32_t> RecIndexes(const TOrderList& list) {
  std::vector<std::int32_t> indexes;
  for (int i = 0; i < list.Count(); ++i) indexes.push_back(list[i].RecIndex);
  return indexes;
}

}  // namespace vdb::test
