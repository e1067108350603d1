/*
 * Loads a database file into memory and decodes it into a WalkedDatabase. WalkDatabaseFile reads
 * the table directory, and WalkTable follows each entry to the fields, then the records, then the
 * indexes. That order matters: the field sizes give the place of each value in a record, and the
 * live flags found with the records decide which of them an index lists. Reads go through Bytes,
 * which compares place and size with the file length first.
 */
#include "coredb/support/FormatWalker.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vela::test {

namespace {

// Offsets and sizes of the format, written down here independently of the engine's headers.
constexpr std::size_t kDirectoryAt = 2789;
constexpr std::size_t kFirstTableAt = 3821;
constexpr std::size_t kTableHeaderSize = 4821;
constexpr std::size_t kFieldItemSize = 43;
constexpr std::size_t kFieldTabAt = 49;
constexpr std::size_t kIndexCountAt = 4177;
constexpr std::size_t kIndexHeaderAt = 4181;
constexpr std::size_t kIndexHeaderSize = 78;
constexpr std::size_t kNameSize = 33;
// A tab block is a 4-byte offset of the next block followed by up to this many items.
constexpr std::int32_t kItemsPerBlock = 1024;
constexpr std::size_t kRecordItemSize = 5;
constexpr std::size_t kIndexItemSize = 8;

class Bytes {
 public:
  explicit Bytes(std::vector<std::uint8_t> data) : data_(std::move(data)) {}

  void Check(std::size_t at, std::size_t size, const char* what) const {
    // Subtracting from the file size, instead of adding at and size, keeps a huge value from
    // wrapping round and passing.
    if (at > data_.size() || size > data_.size() - at)
      throw std::runtime_error(std::string("file too short for ") + what);
  }
  std::int32_t Int32(std::size_t at) const {
    Check(at, 4, "an int32");
    std::uint32_t value = 0;
    // The lowest byte comes first in the file: 01 02 00 00 gives 513 on a host of either byte
    // order.
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[at + static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(value);
  }
  std::int16_t Int16(std::size_t at) const {
    Check(at, 2, "an int16");
    return static_cast<std::int16_t>(data_[at] | (data_[at + 1] << 8));
  }
  double Double(std::size_t at) const {
    Check(at, 8, "a double");
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | data_[at + static_cast<std::size_t>(i)];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::uint8_t Byte(std::size_t at) const {
    Check(at, 1, "a byte");
    return data_[at];
  }
  std::string Text(std::size_t at, std::size_t size) const {
    Check(at, size, "a text");
    std::string text;
    // The text ends at the first zero byte or after size bytes, so a full slot needs no
    // terminator.
    for (std::size_t i = 0; i < size && data_[at + i] != 0; ++i)
      text += static_cast<char>(data_[at + i]);
    return text;
  }
  std::size_t Offset(std::int32_t value, const char* what) const {
    // A negative value is refused before the cast, which would turn it into a huge offset.
    if (value < 0 || static_cast<std::size_t>(value) >= data_.size())
      throw std::runtime_error(std::string("offset out of the file: ") + what);
    return static_cast<std::size_t>(value);
  }

 private:
  std::vector<std::uint8_t> data_;
};

// File offsets of item n of a tab chain, for every n below total.
std::vector<std::size_t> ChainItems(const Bytes& bytes, std::int32_t first, std::int32_t total,
                                    std::size_t itemSize) {
  std::vector<std::size_t> items;
  std::int32_t block = first;
  for (std::int32_t done = 0; done < total; done += kItemsPerBlock) {
    const std::size_t blockAt = bytes.Offset(block, "tab block");
    // For 2500 items the blocks hold 1024, 1024 and 452. The total ends the loop, so the link of
    // the last block is read but not followed.
    const std::int32_t count = std::min(kItemsPerBlock, total - done);
    bytes.Check(blockAt, 4 + static_cast<std::size_t>(count) * itemSize, "a tab block");
    for (std::int32_t i = 0; i < count; ++i)
      items.push_back(blockAt + 4 + static_cast<std::size_t>(i) * itemSize);
    block = bytes.Int32(blockAt);
  }
  return items;
}

// Bytes that a field takes in a record. WalkTable adds them up to reach the next field, so an
// unknown type must throw, or the fields after it would be read from the wrong place. Types 1 and
// 23 take one byte more than their declared size: size 20 takes 21.
std::size_t SlotSize(const WalkedField& field) {
  switch (field.Type) {
    case 1:
    case 23:
      return static_cast<std::size_t>(field.Size) + 1;
    case 2:
    case 4:
    case 5:
      return 2;
    case 3:
    case 9:
    case 10:
    case 14:
      return 4;
    case 6:
    case 7:
    case 11:
    case 25:
      return 8;
    case 15:
    case 16:
    case 17:
    case 18:
      return 20;
    default:
      throw std::runtime_error("unknown field type " + std::to_string(field.Type));
  }
}

WalkedValue ReadValue(const Bytes& bytes, std::size_t at, const WalkedField& field) {
  switch (field.Type) {
    case 1:
    case 23:
      return bytes.Text(at, SlotSize(field));
    case 2:
    case 5:
      return std::int64_t{bytes.Int16(at)};
    case 3:
    case 14:
      return std::int64_t{bytes.Int32(at)};
    case 11:
      return bytes.Double(at);
    default:
      // The type has a known size but isn't decoded; the placeholder keeps the field present in
      // the record.
      return std::string("(not read)");
  }
}

WalkedTable WalkTable(const Bytes& bytes, std::size_t at) {
  bytes.Check(at, kTableHeaderSize, "a table header");
  WalkedTable table;
  table.Name = bytes.Text(at, kNameSize);
  const std::int32_t recTab = bytes.Int32(at + 33);
  table.RecordTotal = bytes.Int32(at + 37);
  table.AutoIncCounter = bytes.Int32(at + 41);
  const std::int32_t fieldCount = bytes.Int32(at + 45);
  // With 95 fields the descriptions end at 49 + 95 * 43 = 4134, short of the index count at 4177.
  if (fieldCount < 1 || fieldCount > 95) throw std::runtime_error("bad field count");
  for (std::int32_t i = 0; i < fieldCount; ++i) {
    const std::size_t item = at + kFieldTabAt + static_cast<std::size_t>(i) * kFieldItemSize;
    table.Fields.push_back({bytes.Text(item, kNameSize), bytes.Byte(item + 33),
                            bytes.Int32(item + 34), bytes.Byte(item + 38)});
  }
  if (table.RecordTotal < 0) throw std::runtime_error("bad record total");
  // The tab offset of an empty table is not followed at all.
  const auto recordItems = table.RecordTotal > 0
                               ? ChainItems(bytes, recTab, table.RecordTotal, kRecordItemSize)
                               : std::vector<std::size_t>{};
  std::vector<bool> live(recordItems.size());
  for (std::size_t n = 0; n < recordItems.size(); ++n) {
    // A record item is a 4-byte offset and a flag byte, where zero marks a live record. Deleted
    // ones are skipped, but the numbering runs on, so the keys of LiveRecords can have gaps.
    live[n] = bytes.Byte(recordItems[n] + 4) == 0;
    if (!live[n]) continue;
    std::size_t slot = bytes.Offset(bytes.Int32(recordItems[n]), "record");
    WalkedRecord record;
    for (const auto& field : table.Fields) {
      record[field.Name] = ReadValue(bytes, slot, field);
      slot += SlotSize(field);
    }
    table.LiveRecords[static_cast<std::int32_t>(n)] = std::move(record);
  }

  const std::int32_t indexCount = bytes.Int32(at + kIndexCountAt);
  if (indexCount < 0 || indexCount > 8) throw std::runtime_error("bad index count");
  for (std::int32_t i = 0; i < indexCount; ++i) {
    const std::size_t header = at + kIndexHeaderAt + static_cast<std::size_t>(i) * kIndexHeaderSize;
    WalkedIndex index{bytes.Text(header, kNameSize), bytes.Byte(header + 33), {}, {}};
    // Up to eight field numbers fill bytes 34 to 65 of the index header; a negative one ends the
    // list early.
    for (std::size_t k = 0; k < 8; ++k) {
      const std::int32_t fieldNumber = bytes.Int32(header + 34 + 4 * k);
      if (fieldNumber < 0) break;
      if (fieldNumber >= fieldCount) throw std::runtime_error("bad key field number");
      index.KeyFields.push_back(table.Fields[static_cast<std::size_t>(fieldNumber)].Name);
    }
    if (table.RecordTotal > 0) {
      const auto indexItems =
          ChainItems(bytes, bytes.Int32(header + 66), table.RecordTotal, kIndexItemSize);
      std::int32_t next = bytes.Int32(header + 70);
      // The step limit ends the walk even when the links run in a circle: three records allow
      // three steps.
      for (std::int32_t step = 0; step < table.RecordTotal && next != -1; ++step) {
        if (next < 0 || next >= table.RecordTotal) throw std::runtime_error("bad chain link");
        // A deleted record met in the chain is left out of the key order, but its link still leads
        // on to the next one.
        if (live[static_cast<std::size_t>(next)]) index.KeyOrder.push_back(next);
        next = bytes.Int32(indexItems[static_cast<std::size_t>(next)] + 4);
      }
    }
    table.Indexes.push_back(std::move(index));
  }
  return table;
}

}  // namespace

WalkedDatabase WalkDatabaseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const Bytes bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  bytes.Check(0, kFirstTableAt, "the fixed blocks");
  WalkedDatabase database{bytes.Text(0, 7), bytes.Text(7, 5), {}};
  const std::int32_t tableCount = bytes.Int32(kDirectoryAt);
  if (tableCount < 0 || tableCount > 256) throw std::runtime_error("bad table count");
  for (std::int32_t i = 0; i < tableCount; ++i) {
    // The offsets start 8 bytes into the directory, 4 bytes each, so the one for i = 2 is at 2789
    // + 8 + 8 = 2805.
    const std::int32_t headerAt = bytes.Int32(kDirectoryAt + 8 + 4 * static_cast<std::size_t>(i));
    database.Tables.push_back(WalkTable(bytes, bytes.Offset(headerAt, "table header")));
  }
  return database;
}

}  // namespace vela::test
