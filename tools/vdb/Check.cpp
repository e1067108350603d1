/*
 * Reads a database file without changing its records and returns the faults it finds as lines of
 * text. CheckDatabase opens the file, tests the password, takes a lock where the file can be
 * written, and hands over to TChecker. For one table at a time, TChecker checks the header, then
 * the definitions, the record tab, the records and last the index chains. Each stage relies on
 * what the one before it has proved, so the order matters: a stage that cannot vouch for its data
 * ends the work on that table. The stages share a TTable, and their findings gather in one list in
 * the checker.
 */
#include "Check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Progress.h"
#include "Render.h"
#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "algorithms/Stream.h"
#include "engine/storage/Database.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/TableIO.h"

namespace vdb::tool {

namespace {

// Lines of one kind shown per table or index before the rest is only counted.
constexpr int kShownPerKind = 10;

// Table, field and index names match without regard to the case of A-Z, as the file object
// compares them.
bool SameAsciiName(std::string_view left, std::string_view right) {
  // Unequal lengths settle the answer early and also keep right[i] within bounds in the loop
  // below.
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    // Lower case moves down by 32, so 'a' (97) becomes 'A' (65). Bytes outside a-z are compared as
    // they are, so accented letters in two cases stay different.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (fold(left[i]) != fold(right[i])) return false;
  }
  return true;
}

// Names come straight from the file being checked and may hold any bytes, so they go through
// ToTerminal before they reach a message.
std::string Quoted(std::string_view name) { return "'" + ToTerminal(name) + "'"; }

// The decoded stored values of one record's key fields.
using TKey = std::vector<std::string>;

// What is known so far about the table being checked. CheckTable fills Number, Header, Label and
// Layout, ReadRecordTab fills Items and sizes Readable, and CheckRecords sets the Readable marks
// and UnfinishedInsert, which CheckIndex then reads.
struct TTable {
  int Number = 0;
  std::string Label;  // "table 0 'users'"
  TTableHeader Header;
  // Computed after CheckDefinitions has accepted the fields; gives the size of the fixed part and
  // the offset of a field's slot within it.
  TRecordLayout Layout;
  // Indexed by record number, like Readable; stays empty for a table without records.
  TRecordTabItems Items;
  std::vector<bool> Readable;          // live, with its fixed part inside the file
  std::int32_t UnfinishedInsert = -1;  // the last record, whose data is not (all) in the file
};

// Serves a single Run: the problem list is moved out at the end, and the counters of repeated
// problems are not reset. Borrows the file object and the progress display, which must outlive it.
class TChecker {
 public:
  TChecker(TVdbFileIO& fileIO, TProgress* progress)
      : fileIO_(fileIO), progress_(progress), fileSize_(fileIO.FileSize()) {}

  // An exception from one table becomes a problem line, and the loop goes on with the next table.
  // The counts of unshown repeats are added after all tables, so these lines come last.
  std::vector<std::string> Run() {
    const TTableTab& directory = fileIO_.TableTab();
    std::vector<std::string> names;
    for (int number = 0; number < directory.TableCount; ++number) {
      ShowProgress(number, directory.TableCount, 0.0);
      try {
        CheckTable(number, directory.TableCount, names);
      } catch (const std::exception& error) {
        // Every offset is checked before it is read, so this is a fault the checks above do not
        // name (a value that cannot be decoded, say): it is this table's problem.
        Problem(Format("table %d: %s", number, ToTerminal(error.what())));
      }
    }
    // With 13 bad slots in one table, ten have been listed and this adds a line such as "table 0
    // 'users': 3 more blob slots out of place".
    for (const auto& [kind, hidden] : hidden_) {
      problems_.push_back(Format("%s: %d more %s", kind.first, hidden, kind.second));
    }
    // The move is written out because returning a member would otherwise copy the list.
    return std::move(problems_);
  }

 private:
  void Problem(const std::string& text) { problems_.push_back(text); }
  // A problem of a kind that may repeat for many records: only the first few are shown.
  void Problem(const std::string& where, const std::string& kind, const std::string& text) {
    // The count is kept for the pair of place and kind, so many faults of one kind in one table or
    // index do not use up the room of another.
    if (++shown_[{where, kind}] <= kShownPerKind) {
      problems_.push_back(text);
    } else {
      ++hidden_[{where, kind}];
    }
  }

  // The argument within is the finished share of the current table, from 0 to 1. Half way through
  // table 1 of 4 gives (1 + 0.5) * 100 / 4 = 37.5, shown as 37.
  void ShowProgress(int table, int tables, double within) {
    if (progress_ != nullptr && tables > 0) {
      progress_->Show(static_cast<int>((table + within) * 100 / tables));
    }
  }

  // Tells whether an area lies wholly between the end of the smallest possible database and the
  // end of the file. The 64-bit parameters matter: a 32-bit offset near its limit plus a size
  // would overflow and could seem to fit.
  bool Inside(std::int64_t offset, std::int64_t size) const {
    return offset >= kEmptyDatabaseSize && size >= 0 && offset + size <= fileSize_;
  }

  // Returns early as soon as the rest of the table could not be read sensibly. Each of these exits
  // has already reported its reason.
  void CheckTable(int number, int tables, std::vector<std::string>& names) {
    TTable table;
    table.Number = number;
    const std::int32_t headerOffset = fileIO_.TableHeaderOffset(number);
    if (!Inside(headerOffset, TTableHeader::kSize)) {
      Problem(Format("table %d: header at offset %d lies outside the file", number, headerOffset));
      // An empty entry holds the place of the unreadable table, because the position in names is
      // the table number printed for a duplicate name.
      names.emplace_back();
      return;
    }
    // A header that lies inside the file can still be refused while it is read; that ends this
    // table but not the run.
    try {
      table.Header = fileIO_.ReadTableHeader(number);
    } catch (const EDatabaseError& error) {
      Problem(Format("table %d: %s", number, ToTerminal(error.what())));
      names.emplace_back();
      return;
    }
    const TTableHeader& header = table.Header;
    table.Label = Format("table %d %s", number, Quoted(header.TableName));
    if (!IsValidDBName(header.TableName)) Problem(table.Label + ": invalid table name");
    // Runs before the table's own name is added, so a table is not compared with itself. The
    // search stops at the first match, so a third table of the same name also points to the first.
    for (std::size_t earlier = 0; earlier < names.size(); ++earlier) {
      if (SameAsciiName(names[earlier], header.TableName)) {
        Problem(Format("%s: has the name of table %d", table.Label, earlier));
        break;
      }
    }
    names.push_back(header.TableName);

    std::vector<bool> usableIndexes;
    // The layout may be computed only for fields that passed, since an unknown type or a bad
    // string size would leave later slot offsets without meaning.
    if (!CheckDefinitions(table, usableIndexes)) return;
    table.Layout = RecordLayout(header);
    if (!ReadRecordTab(table)) return;
    CheckRecords(table, tables);
    // Comes after CheckRecords because the chain walk needs to know which records are readable and
    // whether the last insert is unfinished.
    for (int index = 0; index < header.IndexCount; ++index) {
      if (usableIndexes[static_cast<std::size_t>(index)]) CheckIndex(table, index, tables);
    }
  }

  // False when the fields cannot be laid out, so that no record can be read.
  bool CheckDefinitions(const TTable& table, std::vector<bool>& usableIndexes) {
    // Goes through all fields and indexes even after a fault, so one run reports them together.
    // Adds one entry to usableIndexes for each index, in index order, which CheckTable relies on
    // when it looks them up by number.
    const TTableHeader& header = table.Header;
    bool layoutKnown = true;
    int autoIncFields = 0;
    for (int fieldNo = 0; fieldNo < header.FieldCount; ++fieldNo) {
      const TFieldTabItem& field = header.FieldTab[static_cast<std::size_t>(fieldNo)];
      const std::string label =
          Format("%s: field %d %s", table.Label, fieldNo, Quoted(field.FieldName));
      if (!IsValidDBName(field.FieldName)) Problem(label + ": invalid field name");
      for (int earlier = 0; earlier < fieldNo; ++earlier) {
        if (SameAsciiName(header.FieldTab[static_cast<std::size_t>(earlier)].FieldName,
                          field.FieldName)) {
          Problem(Format("%s: has the name of field %d", label, earlier));
          break;
        }
      }
      if (!IsAcceptedFieldType(field.FieldType)) {
        Problem(Format("%s: unsupported field type %d", label, field.FieldType));
        layoutKnown = false;
        // Without a known type neither the size rule nor the AutoInc count can be applied, so the
        // remaining checks of this field are skipped.
        continue;
      }
      const auto type = static_cast<TFieldType>(field.FieldType);
      if (IsStringFieldType(type)) {
        if (field.DataSize < 1 || field.DataSize > kMaxStringFieldSize) {
          Problem(Format("%s: size %d lies outside 1..8192", label, field.DataSize));
          layoutKnown = false;
        }
      } else if (field.DataSize != 0) {
        // Reported without giving up the layout, unlike a bad string size, so the records are
        // still checked.
        Problem(Format("%s: size %d where only 0 is stored", label, field.DataSize));
      }
      // Comparing with exactly 2 reports the surplus once; a third or fourth AutoInc field adds no
      // further line. The primary index count below works the same way.
      if (type == ftAutoInc && ++autoIncFields == 2) Problem(label + ": a second AutoInc field");
    }

    int primaryIndexes = 0;
    for (int index = 0; index < header.IndexCount; ++index) {
      const TIndexHeader& item = header.IndexHeader[static_cast<std::size_t>(index)];
      const std::string label =
          Format("%s: index %d %s", table.Label, index, Quoted(item.IndexName));
      bool usable = true;
      if (!IsValidDBName(item.IndexName)) Problem(label + ": invalid index name");
      for (int earlier = 0; earlier < index; ++earlier) {
        if (SameAsciiName(header.IndexHeader[static_cast<std::size_t>(earlier)].IndexName,
                          item.IndexName)) {
          Problem(Format("%s: has the name of index %d", label, earlier));
          break;
        }
      }
      if ((item.IndexOptions.Byte() & 0xF0) != 0) {
        Problem(Format("%s: unknown option bits in %d", label, item.IndexOptions.Byte()));
      }
      if (item.IndexOptions.Contains(tiPrimary) && ++primaryIndexes == 2) {
        Problem(label + ": a second primary index");
      }
      // The key is a list of field numbers closed by -1. {2, 0, -1, -1} has two key fields, while
      // {2, -1, 0} is reported for the 0 after the end but stays usable, because CheckIndex also
      // stops at the first negative number.
      int keyFields = 0;
      bool ended = false;
      std::set<std::int32_t> seen;
      for (const std::int32_t fieldNo : item.FieldIdx) {
        if (fieldNo == -1) {
          ended = true;
        } else if (ended) {
          Problem(Format("%s: key field number %d after the end of the key", label, fieldNo));
          break;
        } else if (fieldNo < 0 || fieldNo >= header.FieldCount) {
          Problem(Format("%s: key field number %d names no field", label, fieldNo));
          // A number outside the field table would later index past its end in TypeOf and
          // FieldValue, so the chain of this index must not be walked.
          usable = false;
          break;
        } else {
          ++keyFields;
          // A repeated field is harmless to the walk, as it compares equal whenever its first
          // occurrence did, so the index stays usable.
          if (!seen.insert(fieldNo).second) {
            Problem(Format("%s: key field %d comes twice", label, fieldNo));
          }
        }
      }
      // The test of usable avoids a second message when a bad field number has already ruled the
      // index out.
      if (keyFields == 0 && usable) {
        Problem(label + ": no key field");
        usable = false;
      }
      usableIndexes.push_back(usable && layoutKnown);
    }
    return layoutKnown;
  }

  // Walks a tab chain of count items; the items' bytes, or nothing when the chain is broken.
  std::optional<std::vector<std::uint8_t>> ReadChain(const std::string& label,
                                                     std::int32_t firstBlock, std::size_t blockSize,
                                                     std::size_t itemSize, std::int32_t count) {
    // The count comes from the file and may be absurdly large. Comparing the space its blocks need
    // with the file size, in 64 bits, rejects it before memory is reserved for the items.
    const std::int32_t blocks = TabBlockCount(count);
    if (static_cast<std::int64_t>(blocks) * static_cast<std::int64_t>(blockSize) > fileSize_) {
      Problem(
          Format("%s: %d items need %d blocks, more than the file holds", label, count, blocks));
      return std::nullopt;
    }
    std::vector<std::uint8_t> items;
    items.reserve(static_cast<std::size_t>(count) * itemSize);
    std::vector<std::uint8_t> block(blockSize);
    std::set<std::int32_t> seen;
    std::int32_t offset = firstBlock;
    for (std::int32_t k = 0; k < blocks; ++k) {
      if (!Inside(offset, static_cast<std::int64_t>(blockSize))) {
        Problem(Format("%s: block %d of %d at offset %d lies outside the file", label, k + 1,
                       blocks, offset));
        return std::nullopt;
      }
      // Without this a link back to an earlier block would read the same items again as though
      // they belonged to later records.
      if (!seen.insert(offset).second) {
        Problem(Format("%s: block %d of %d at offset %d is already in the chain", label, k + 1,
                       blocks, offset));
        return std::nullopt;
      }
      fileIO_.ReadBuffer(block.data(), offset, blockSize);
      // A block begins with the offset of the next one, stored as a little-endian 32-bit number;
      // the items follow after the block header.
      const std::int32_t next = le::GetInt32(block.data());
      // The last block may be partly filled. With a count of two full blocks and 5 items, k = 2
      // leaves 5, and the unused rest of that block is not copied.
      const std::int32_t inBlock = std::min(kTabItemsPerBlock, count - k * kTabItemsPerBlock);
      items.insert(
          items.end(), block.begin() + kTabBlockHeaderSize,
          block.begin() + static_cast<std::ptrdiff_t>(kTabBlockHeaderSize + inBlock * itemSize));
      // The link must lead somewhere while blocks are still due. An offset outside the file is not
      // tested here but by the Inside check at the top of the next round.
      if (k + 1 < blocks) {
        if (next == 0) {
          Problem(Format("%s: the chain ends after %d of %d blocks", label, k + 1, blocks));
          return std::nullopt;
        }
        offset = next;
      } else if (next != 0 && !Inside(next, static_cast<std::int64_t>(blockSize))) {
        // A link to a block inside the file is one prepared for the next record, which no
        // reader follows before the record total asks for it.
        Problem(Format("%s: the last block links to offset %d", label, next));
      }
    }
    return items;
  }

  // Loads one item for each record, deleted ones included, so that a record number can be used
  // directly as an index. False stops the table's checks.
  bool ReadRecordTab(TTable& table) {
    const std::int32_t total = table.Header.RecordTotal;
    if (total < 0) {
      Problem(Format("%s: record total %d is negative", table.Label, total));
      return false;
    }
    // An empty table has no chain to read but is still a success, so its index offsets get
    // checked.
    if (total == 0) return true;
    const auto bytes = ReadChain(table.Label + ": record tab", table.Header.RecTabOffset,
                                 kRecordTabBlockSize, TRecordTabItem::kSize, total);
    if (!bytes) return false;
    table.Items.resize(static_cast<std::size_t>(total));
    table.Readable.assign(static_cast<std::size_t>(total), false);
    for (std::int32_t n = 0; n < total; ++n) {
      table.Items[static_cast<std::size_t>(n)] =
          TRecordTabItem::Read(bytes->data() + static_cast<std::size_t>(n) * TRecordTabItem::kSize);
    }
    return true;
  }

  // Both the database-wide flag and a DPMode of 0 in the field are needed; any other mode exempts
  // the field. FieldCompressed follows the same rule with its own flag.
  bool FieldEncrypted(const TTable& table, int fieldNo) const {
    return fileIO_.DatabaseHeader().EncryptBlob &&
           table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].DPMode == 0;
  }
  bool FieldCompressed(const TTable& table, int fieldNo) const {
    return fileIO_.DatabaseHeader().CompressBlob &&
           table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].DPMode == 0;
  }
  // The cast relies on CheckDefinitions having refused types that are not accepted.
  TFieldType TypeOf(const TTable& table, int fieldNo) const {
    return static_cast<TFieldType>(
        table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].FieldType);
  }

  // Does no bounds check of its own. Callers must first know that the record is readable, as
  // marked in CheckRecords.
  std::vector<std::uint8_t> ReadFixedPart(const TTable& table, std::int32_t recIndex) {
    std::vector<std::uint8_t> fixed(static_cast<std::size_t>(table.Layout.RecordSize));
    fileIO_.ReadBuffer(fixed.data(), table.Items[static_cast<std::size_t>(recIndex)].DataOffset,
                       fixed.size());
    return fixed;
  }

  // A blob slot that describes an area inside the file; an all-zero slot (a value never
  // written) has no area and is sound.
  bool SlotSound(const TBlobSlot& slot) const {
    // Example: 100 bytes in an area of 128 are sound if the area lies inside the file. The same
    // 100 bytes in an area of 64 are not, nor is any area of 96 bytes.
    if (slot.DataOffset == 0 && slot.DataSize == 0 && slot.AreaSize == 0) return true;
    return slot.AreaSize >= 64 && slot.AreaSize % 64 == 0 && slot.DataSize >= 0 &&
           slot.DataSize <= slot.AreaSize && Inside(slot.DataOffset, slot.AreaSize);
  }

  void CheckBlobSlot(const TTable& table, std::int32_t recIndex, int fieldNo,
                     const TBlobSlot& slot) {
    if (SlotSound(slot)) return;
    const std::string label =
        Format("%s: record %d field %s", table.Label, recIndex,
               Quoted(table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].FieldName));
    std::string what;
    // The cases follow the order of the tests in SlotSound, so whatever reaches the last one can
    // only be an area outside the file. A slot with an offset but both sizes zero falls into the
    // first case.
    if (slot.AreaSize < 64 || slot.AreaSize % 64 != 0) {
      what = Format("blob area size %d is not a positive multiple of 64", slot.AreaSize);
    } else if (slot.DataSize < 0 || slot.DataSize > slot.AreaSize) {
      what = Format("blob of %d bytes does not fit its area of %d bytes", slot.DataSize,
                    slot.AreaSize);
    } else {
      what = Format("blob area of %d bytes at offset %d lies outside the file", slot.AreaSize,
                    slot.DataOffset);
    }
    Problem(table.Label, "blob slots out of place", label + ": " + what);
  }

  // The decoded stored value of a field, from the record's fixed part; nothing when it cannot
  // be read (a problem is reported).
  std::optional<std::string> FieldValue(const TTable& table, std::int32_t recIndex,
                                        const std::vector<std::uint8_t>& fixed, int fieldNo) {
    const TFieldType type = TypeOf(table, fieldNo);
    const auto offset =
        static_cast<std::size_t>(table.Layout.SlotOffsets[static_cast<std::size_t>(fieldNo)]);
    if (!IsBlobFieldType(type)) {
      const auto size = static_cast<std::size_t>(
          FieldDataSize(type, table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].DataSize));
      // A value held in the record itself is copied out first, so decoding in place changes the
      // copy and leaves the fixed part intact for other fields.
      std::string value(reinterpret_cast<const char*>(fixed.data()) + offset, size);
      if (FieldEncrypted(table, fieldNo)) {
        fileIO_.DecodeBuffer(value.data(), value.data(), size, true);
      }
      return value;
    }
    const TBlobSlot slot = TBlobSlot::Read(fixed.data() + offset);
    if (!SlotSound(slot)) return std::nullopt;  // reported with the record's slots
    // Caught here rather than in Run, so that one undecodable blob costs a single message and the
    // remaining records are still checked.
    try {
      std::vector<std::uint8_t> stored(static_cast<std::size_t>(slot.DataSize));
      fileIO_.ReadBuffer(stored.data(), slot.DataOffset, stored.size());
      TMemoryStream source(std::move(stored));
      TMemoryStream value;
      fileIO_.DecodeStream(source, value, FieldEncrypted(table, fieldNo),
                           FieldCompressed(table, fieldNo));
      return std::string(value.Bytes().begin(), value.Bytes().end());
    } catch (const std::exception& error) {
      Problem(table.Label, "blobs that cannot be read",
              Format("%s: record %d field %s: the blob cannot be read: %s", table.Label, recIndex,
                     Quoted(table.Header.FieldTab[static_cast<std::size_t>(fieldNo)].FieldName),
                     ToTerminal(error.what())));
      return std::nullopt;
    }
  }

  // Marks which records can be read and checks their blobs and AutoInc values. Deleted records are
  // passed over and stay unreadable.
  void CheckRecords(TTable& table, int tables) {
    const TTableHeader& header = table.Header;
    int autoIncField = -1;
    std::vector<int> blobFields;
    for (int fieldNo = 0; fieldNo < header.FieldCount; ++fieldNo) {
      if (TypeOf(table, fieldNo) == ftAutoInc && autoIncField < 0) autoIncField = fieldNo;
      if (IsBlobFieldType(TypeOf(table, fieldNo))) blobFields.push_back(fieldNo);
    }
    // A table with neither blobs nor an AutoInc field needs nothing from the fixed parts here,
    // which saves a read for each record.
    const bool readFixedParts = autoIncField >= 0 || !blobFields.empty();
    std::int64_t highest = 0;
    std::int32_t highestRecord = -1;
    const auto total = static_cast<std::int32_t>(table.Items.size());
    for (std::int32_t n = 0; n < total; ++n) {
      // Records fill the first half of the table's share of the progress and the index walks the
      // second half.
      if (n % 4096 == 0) ShowProgress(table.Number, tables, 0.5 * n / total);
      const TRecordTabItem& item = table.Items[static_cast<std::size_t>(n)];
      if (item.DeleteFlag) continue;
      if (!Inside(item.DataOffset, table.Layout.RecordSize)) {
        // The engine's load leaves such a last record out as an insert cut short.
        if (n == total - 1 && item.DataOffset >= kEmptyDatabaseSize &&
            item.DataOffset <= fileSize_) {
          table.UnfinishedInsert = n;
          Problem(
              Format("%s: unfinished change: the insert of record %d has no data in the file "
                     "(vdb repair marks it deleted)",
                     table.Label, n));
          continue;
        }
        Problem(table.Label, "records outside the file",
                Format("%s: record %d: fixed part at offset %d lies outside the file", table.Label,
                       n, item.DataOffset));
        continue;
      }
      // Must be set before the shortcut below; otherwise tables without blobs would have no
      // readable records and their key order would go unchecked.
      table.Readable[static_cast<std::size_t>(n)] = true;
      if (!readFixedParts) continue;
      const std::vector<std::uint8_t> fixed = ReadFixedPart(table, n);
      for (const int fieldNo : blobFields) {
        CheckBlobSlot(table, n, fieldNo,
                      TBlobSlot::Read(fixed.data() +
                                      table.Layout.SlotOffsets[static_cast<std::size_t>(fieldNo)]));
      }
      // Stored blob bytes must decode; plain ones have nothing to verify.
      for (const int fieldNo : blobFields) {
        if (FieldEncrypted(table, fieldNo) || FieldCompressed(table, fieldNo)) {
          // Called for the problem it reports when decoding fails; the value itself is not needed.
          FieldValue(table, n, fixed, fieldNo);
        }
      }
      if (autoIncField >= 0) {
        const auto value = FieldValue(table, n, fixed, autoIncField);
        const std::int32_t number =
            le::GetInt32(reinterpret_cast<const std::uint8_t*>(value->data()));
        // Starting from 0 with a strict comparison ignores zero and negative values, and names the
        // first record that holds the highest one.
        if (number > highest) {
          highest = number;
          highestRecord = n;
        }
      }
    }
    // The counter may equal the highest value in use: 41 with a highest value of 41 passes, 40 is
    // reported.
    if (highestRecord >= 0 && highest > header.AutoIncCounter) {
      Problem(Format("%s: AutoInc counter %d is below the value %d of record %d", table.Label,
                     header.AutoIncCounter, highest, highestRecord));
    }
  }

  // Gives no key if any part of it cannot be read, since a shortened key would lead to false
  // reports about the order.
  std::optional<TKey> KeyOf(const TTable& table, std::int32_t recIndex,
                            const std::vector<std::int32_t>& keyFields) {
    const std::vector<std::uint8_t> fixed = ReadFixedPart(table, recIndex);
    TKey key;
    for (const std::int32_t fieldNo : keyFields) {
      auto value = FieldValue(table, recIndex, fixed, fieldNo);
      if (!value) return std::nullopt;
      key.push_back(std::move(*value));
    }
    return key;
  }

  int CompareKeys(const TTable& table, const std::vector<std::int32_t>& keyFields,
                  TVdbIndexOptions options, const TKey& left, const TKey& right) {
    // The first field that differs decides. For a descending index the sign is turned round, so a
    // positive result means "out of order" whichever way the index runs.
    for (std::size_t j = 0; j < keyFields.size(); ++j) {
      const int result = TVdbTableIO::CompareKeyValue(
          left[j].data(), left[j].size(), right[j].data(), right[j].size(),
          TypeOf(table, keyFields[j]), options.Contains(tiCaseInsensitive), false);
      if (result != 0) return options.Contains(tiDescending) ? -result : result;
    }
    return 0;
  }

  // Checks the index tab and then follows the chain of records from FirstRecIndex through Next
  // until -1, comparing neighbouring keys. Records the walk did not meet are reported at the end.
  void CheckIndex(const TTable& table, int index, int tables) {
    const TIndexHeader& item = table.Header.IndexHeader[static_cast<std::size_t>(index)];
    const std::string label = Format("%s: index %d %s", table.Label, index, Quoted(item.IndexName));
    const std::int32_t total = table.Header.RecordTotal;
    if (total == 0) {
      // No block exists yet; the offset is where the first one will be appended.
      if (item.IndexTabOffset < 0 || item.IndexTabOffset > fileSize_) {
        Problem(
            Format("%s: index tab offset %d lies outside the file", label, item.IndexTabOffset));
      }
      return;
    }
    if (item.IndexTabOffset == 0) {
      Problem(label + ": no index tab although the table has records");
      return;
    }
    const auto bytes = ReadChain(label + ": index tab", item.IndexTabOffset, kIndexTabBlockSize,
                                 TIndexTabItem::kSize, total);
    if (!bytes) return;
    // Items are addressed by record number, so item n has to describe record n; the walk reads the
    // link of a record from the item at its own position.
    TIndexTabItems items(static_cast<std::size_t>(total));
    for (std::int32_t n = 0; n < total; ++n) {
      items[static_cast<std::size_t>(n)] =
          TIndexTabItem::Read(bytes->data() + static_cast<std::size_t>(n) * TIndexTabItem::kSize);
      // An insert cut short before its data may not have written its items either.
      if (items[static_cast<std::size_t>(n)].RecIndex != n && n != table.UnfinishedInsert) {
        Problem(label, "index-tab items out of place",
                Format("%s: index-tab item %d describes record %d", label, n,
                       items[static_cast<std::size_t>(n)].RecIndex));
      }
    }

    std::vector<std::int32_t> keyFields;
    for (const std::int32_t fieldNo : item.FieldIdx) {
      if (fieldNo < 0) break;
      keyFields.push_back(fieldNo);
    }
    const bool unique =
        item.IndexOptions.Contains(tiPrimary) || item.IndexOptions.Contains(tiUnique);
    // Serves twice: it ends a chain that runs in a circle, and afterwards it shows which live
    // records were left out.
    std::vector<bool> visited(static_cast<std::size_t>(total), false);
    std::optional<TKey> previousKey;
    std::int32_t previous = -1;
    std::int32_t current = item.FirstRecIndex;
    std::int32_t steps = 0;
    // A first index of -1 is a valid empty chain. A bad one is turned into -1, so the walk is
    // skipped and nothing is read outside the items.
    if (current < -1 || current >= total) {
      Problem(Format("%s: first record index %d lies outside the record tab", label, current));
      current = -1;
    }
    while (current != -1) {
      if (visited[static_cast<std::size_t>(current)]) {
        Problem(Format("%s: the chain comes back to record %d", label, current));
        break;
      }
      visited[static_cast<std::size_t>(current)] = true;
      if (++steps % 4096 == 0) ShowProgress(table.Number, tables, 0.5 + 0.5 * steps / total);
      // A record without a readable fixed part has no key, but its link is still followed. In the
      // chain 4, 7, 2 with record 7 deleted, record 4 is compared directly with record 2.
      if (table.Readable[static_cast<std::size_t>(current)]) {
        std::optional<TKey> key = KeyOf(table, current, keyFields);
        if (key && previousKey) {
          const int order = CompareKeys(table, keyFields, item.IndexOptions, *previousKey, *key);
          if (order > 0) {
            Problem(label, "records out of key order",
                    Format("%s: records %d and %d are out of key order", label, previous, current));
          } else if (order == 0 && unique) {
            Problem(label, "equal keys",
                    Format("%s: records %d and %d have equal keys in a unique index", label,
                           previous, current));
          }
        }
        // A record whose key could not be read leaves the previous key in place, so the next good
        // record is compared with the last good one.
        if (key) {
          previousKey = std::move(key);
          previous = current;
        }
      }
      const std::int32_t next = items[static_cast<std::size_t>(current)].Next;
      // The link is tested before it is used, as it would index both visited and the items in the
      // next round.
      if (next < -1 || next >= total) {
        Problem(Format("%s: record %d links to record %d, outside the record tab", label, current,
                       next));
        break;
      }
      current = next;
    }
    for (std::int32_t n = 0; n < total; ++n) {
      // When the walk above broke off early, the live records behind the break are reported here
      // as well. Deleted records may be on the chain or not.
      if (!table.Items[static_cast<std::size_t>(n)].DeleteFlag &&
          !visited[static_cast<std::size_t>(n)] && n != table.UnfinishedInsert) {
        // A change cut between its writes leaves a live record that a chain does not reach
        // yet; the engine places it by its key.
        Problem(label, "live records missing from the chain",
                Format("%s: unfinished change: the chain does not reach record %d yet (vdb repair "
                       "links it)",
                       label, n));
      }
    }
  }

  TVdbFileIO& fileIO_;
  // May be null; ShowProgress then does nothing.
  TProgress* progress_;
  // Taken once at construction and used for all bounds checks, so they agree with one another
  // throughout the run.
  const std::int64_t fileSize_;
  std::vector<std::string> problems_;
  // How often a kind of problem has occurred at a place, including those not shown; hidden_ counts
  // just the ones beyond the limit.
  std::map<std::pair<std::string, std::string>, int> shown_;
  std::map<std::pair<std::string, std::string>, int> hidden_;
};

}  // namespace

// Returns the problems found, an empty list when there are none. A file that does not exist and a
// refused password are handed to the error helpers instead of being listed, as they say nothing
// about the state of the data.
std::vector<std::string> CheckDatabase(const std::string& fileName,
                                       const std::optional<std::string>& password,
                                       TProgress* progress) {
  TVdbDatabase owner(nullptr);
  TVdbFileIO fileIO(owner);
  // Tested ahead of Open, whose database errors are returned as findings about the file; a missing
  // file must not be mistaken for a damaged one.
  if (!owner.FileSystem().Exists(fileName)) CannotOpenFile(owner.FileSystem(), fileName);
  try {
    fileIO.Open(fileName, mtDisk, false);
  } catch (const EDatabaseError& error) {
    // The engine refuses the file's recognition or its header and directory: that is the
    // problem the check reports.
    return {ToTerminal(error.what())};
  }
  if (!fileIO.CheckPassword(password.value_or(std::string()))) DatabaseError("Access denied");
  // Declared after fileIO and therefore released before it is destroyed. The checker is created
  // with the lock already held, so the file size it notes is taken under the lock. A file opened
  // read-only is checked without one.
  std::unique_ptr<TVdbFileLock> lock;
  if (!fileIO.FileIsReadOnly()) lock = std::make_unique<TVdbFileLock>(fileIO);
  return TChecker(fileIO, progress).Run();
}

}  // namespace vdb::tool
