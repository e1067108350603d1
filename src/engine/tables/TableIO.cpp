#include "engine/tables/TableIO.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "algorithms/Hash_CheckSum.h"
#include "algorithms/ScopeGuard.h"
#include "algorithms/Stream.h"
#include "engine/storage/Database.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/ChainWalk.h"
#include "platform/Collation.h"

namespace vdb {

// --- Values -------------------------------------------------------------------------------------

namespace {

// A check of our lists against the file reads each record's items; a change's own checks cost
// about what that check costs for this many records (at a million rows with three indexes, an
// insert's own checks take about 4.6 microseconds, the check of every list about 50 ns a record).
constexpr std::int64_t kRecordsPerOwnCheck = 64;

std::string_view TextOf(const void* value, std::size_t size) {
  const auto* text = static_cast<const char*>(value);
  const void* zero = std::memchr(text, 0, size);
  return std::string_view(
      text, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : size);
}

// A fixed-size value read from a slot that may be short: missing bytes count as zero.
template <typename T>
T Read(const void* value, std::size_t size) {
  std::uint8_t bytes[sizeof(T)] = {};
  std::memcpy(bytes, value, std::min(size, sizeof(T)));
  if constexpr (std::is_same_v<T, double>) {
    return le::GetDouble(bytes);
  } else {
    return le::Get<T>(bytes);
  }
}

template <typename T>
int Order(T left, T right) {
  return left < right ? -1 : (right < left ? 1 : 0);
}

// NaN sorts after every number and equal to itself, so that the order stays total.
int OrderDouble(double left, double right) {
  const bool leftNaN = std::isnan(left), rightNaN = std::isnan(right);
  if (leftNaN || rightNaN) return leftNaN - rightNaN;
  return Order(left, right);
}

bool IsTextType(TFieldType type) { return IsStringFieldType(type) || IsBlobFieldType(type); }

std::string TwoDigits(std::int64_t value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

std::string DateText(std::int64_t dayNumber) {
  const auto [year, month, day] = DateFromDayNumber(dayNumber);
  std::string yearText = std::to_string(year);
  while (yearText.size() < 4) yearText.insert(0, "0");
  return yearText + "-" + TwoDigits(month) + "-" + TwoDigits(day);
}

std::string TimeText(std::int64_t milliseconds) {
  const std::int64_t seconds = milliseconds / 1000;
  return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" +
         TwoDigits(seconds % 60);
}

std::string FloatText(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}

// The text form of a key value for the unique-key message: dates as yyyy-mm-dd, times as
// hh:nn:ss, numbers in decimal, floats in their shortest exact form.
std::string ValueText(const std::string& value, TFieldType type) {
  const void* bytes = value.data();
  const std::size_t size = value.size();
  switch (type) {
    case ftSmallint:
      return std::to_string(Read<std::int16_t>(bytes, size));
    case ftInteger:
    case ftAutoInc:
      return std::to_string(Read<std::int32_t>(bytes, size));
    case ftWord:
      return std::to_string(Read<std::uint16_t>(bytes, size));
    case ftLargeint:
      return std::to_string(Read<std::int64_t>(bytes, size));
    case ftBoolean:
      return Read<std::uint8_t>(bytes, size) != 0 ? "True" : "False";
    case ftFloat:
    case ftCurrency:
      return FloatText(Read<double>(bytes, size));
    case ftDate:
      return DateText(Read<std::int32_t>(bytes, size));
    case ftTime:
      return TimeText(Read<std::int32_t>(bytes, size));
    case ftDateTime: {
      const double msecs = Read<double>(bytes, size);
      if (!std::isfinite(msecs) || msecs < 0 || msecs > 1e17) return FloatText(msecs);
      const auto whole = static_cast<std::int64_t>(msecs);
      return DateText(whole / kMSecsPerDay) + " " + TimeText(whole % kMSecsPerDay);
    }
    default:
      return std::string(TextOf(bytes, size));
  }
}

}  // namespace

int TVdbTableIO::CompareKeyValue(const void* keyValue, std::size_t keySize, const void* storedValue,
                                 std::size_t storedSize, TFieldType fieldType, bool caseInsensitive,
                                 bool partial) {
  switch (fieldType) {
    case ftSmallint:
      return Order(Read<std::int16_t>(keyValue, keySize),
                   Read<std::int16_t>(storedValue, storedSize));
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return Order(Read<std::int32_t>(keyValue, keySize),
                   Read<std::int32_t>(storedValue, storedSize));
    case ftWord:
      return Order(Read<std::uint16_t>(keyValue, keySize),
                   Read<std::uint16_t>(storedValue, storedSize));
    case ftBoolean:
      return Order(Read<std::uint8_t>(keyValue, keySize),
                   Read<std::uint8_t>(storedValue, storedSize));
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
      return OrderDouble(Read<double>(keyValue, keySize), Read<double>(storedValue, storedSize));
    case ftLargeint:
      return Order(Read<std::int64_t>(keyValue, keySize),
                   Read<std::int64_t>(storedValue, storedSize));
    default:
      break;
  }
  if (!IsTextType(fieldType)) DatabaseError("General error");
  std::string_view key = TextOf(keyValue, keySize);
  std::string_view stored = TextOf(storedValue, storedSize);
  if (partial) {
    key = key.substr(0, key.find('*'));
    stored = stored.substr(0, std::min(stored.size(), key.size()));
  }
  return plat::CompareText(key, stored, caseInsensitive);
}

// --- Construction, loading ----------------------------------------------------------------------

TVdbTableIO::TVdbTableIO(TVdbDatabase& database, std::string tableName)
    : database_(database), tableName_(std::move(tableName)) {}

TVdbTableIO::~TVdbTableIO() = default;

TVdbFileIO& TVdbTableIO::FileIO() const {
  TVdbFileIO* fileIO = database_.FileIO();
  if (fileIO == nullptr || !fileIO->IsOpen()) {
    DatabaseError("Cannot perform this operation on a closed database");
  }
  return *fileIO;
}

TFieldType TVdbTableIO::FieldType(int fieldNo) const {
  return static_cast<TFieldType>(fields_.at(fieldNo).FieldType);
}

void TVdbTableIO::Attach() {
  if (userCount_ == 0) {
    if (KeepsLoadedTable() && !fields_.empty()) {
      ReattachKept();
    } else {
      Load();
    }
  }
  ++userCount_;
}

void TVdbTableIO::Detach() {
  if (userCount_ == 0) return;
  if (--userCount_ == 0 && !KeepsLoadedTable()) Unload();
}

bool TVdbTableIO::KeepsLoadedTable() const {
  // Only where no other writer can change the file: one that changes chains in place leaves the
  // table header as it was, so a shared file's kept lists could not be told stale.
  const TVdbFileIO* fileIO = database_.FileIO();
  return fileIO != nullptr && fileIO->IsOpen() &&
         (fileIO->Exclusive() || fileIO->MediumType() == mtMemory);
}

void TVdbTableIO::ReattachKept() {
  TVdbFileIO& fileIO = FileIO();
  TVdbFileLock lock(fileIO);
  ForgetPrefetched();
  // This database's own structural changes (a new index, a table deleted before this one) show
  // in the directory or the header.
  if (reloadNeeded_ || fileIO.TableIndex(tableName_) != tableNumber_ || HeaderChanged()) {
    LoadLocked();
  }
}

void TVdbTableIO::Unload() {
  fields_.clear();
  fieldPlans_.clear();
  windowKeyFields_.clear();
  indexes_.clear();
  fieldOffsets_.clear();
  recordSize_ = 0;
  autoIncField_ = -1;
  header_ = TTableHeader{};
  recordTabItems_.clear();
  recordTabBlocks_.clear();
  indexTabBlocks_.clear();
  physicalList_.Clear();
  physicalLoaded_ = false;
  // The lists stay where they are, so that a reload in the middle of an operation does not
  // leave a caller's reference to one of them dangling.
  for (TOrderList& list : indexLists_) list.Clear();
  indexLoaded_.clear();
  indexLoadHold_.clear();
  keyCache_.clear();
  // What the hold read lived in the caches just dropped.
  keyReads_.clear();
  keyReadsHold_ = 0;
  checkedHold_ = 0;
  uncheckedHold_ = 0;
  ForgetPrefetched();
  pendingLinks_.clear();
  unfinishedInserts_.clear();
  ++changeCount_;
}

void TVdbTableIO::Load() {
  TVdbFileLock lock(FileIO());
  LoadLocked();
}

void TVdbTableIO::LoadLocked() {
  TVdbFileIO& fileIO = FileIO();
  Unload();
  const std::int32_t tableNumber = fileIO.TableIndex(tableName_);
  if (tableNumber < 0) DatabaseError("Table '%s' not found", tableName_);
  // Whatever fails below leaves nothing half loaded.
  struct TUnloadOnFailure {
    TVdbTableIO& tableIO;
    bool done = false;
    ~TUnloadOnFailure() {
      if (!done) tableIO.Unload();
    }
  } unloadOnFailure{*this};
  tableNumber_ = tableNumber;
  header_ = fileIO.ReadTableHeader(tableNumber_);
  LoadDefinitions();
  LoadRecordTab();
  indexLists_.resize(indexes_.size());
  // Rewrites and removes find a record's place in every index by its record index.
  for (TOrderList& list : indexLists_) list.KeepRecordMap();
  indexTabBlocks_.resize(indexes_.size());
  // The orders themselves load when first used (LoadOrder).
  indexLoaded_.assign(indexes_.size(), 0);
  indexLoadHold_.assign(indexes_.size(), 0);
  keyCache_.resize(fields_.size());
  reloadNeeded_ = false;
  unloadOnFailure.done = true;
}

bool TVdbTableIO::OrderLoaded(int order) const {
  return order == kPhysicalOrder ? physicalLoaded_
                                 : indexLoaded_[static_cast<std::size_t>(order)] != 0;
}

void TVdbTableIO::LoadOrder(int order) {
  if (reloadNeeded_) Load();
  if (OrderLoaded(order)) return;
  if (order == kPhysicalOrder) {
    // Made from the record tab already in memory: nothing to read.
    LoadOrderLocked(order);
    return;
  }
  TVdbFileLock lock(FileIO());
  // The chains must fit the record tab we hold: another writer's change means a reload.
  if (HeaderChanged()) LoadLocked();
  LoadOrderLocked(order);
}

void TVdbTableIO::LoadOrderLocked(int order) {
  if (OrderLoaded(order)) return;
  if (order == kPhysicalOrder) {
    std::size_t recIndex = 0;
    physicalList_.AssignFrom([&](TOrderEntry* out, int room) {
      int written = 0;
      for (; written < room && recIndex < recordTabItems_.size(); ++recIndex) {
        const TRecordTabItem& item = recordTabItems_[recIndex];
        if (!item.DeleteFlag) {
          out[written++] = {item.DataOffset, static_cast<std::int32_t>(recIndex)};
        }
      }
      return written;
    });
    physicalLoaded_ = true;
    return;
  }
  LoadIndex(order, FileIO().FileSize());
  indexLoaded_[static_cast<std::size_t>(order)] = 1;
  indexLoadHold_[static_cast<std::size_t>(order)] = FileIO().LockHold();
}

void TVdbTableIO::LoadAllOrdersLocked() {
  for (int order = kPhysicalOrder; order < IndexCount(); ++order) LoadOrderLocked(order);
}

void TVdbTableIO::Corrupt(const std::string& what) const {
  DatabaseError("Database file '%s' is corrupt: %s", FileIO().FileName(),
                Format("table '%s': %s", tableName_, what));
}

void TVdbTableIO::LoadDefinitions() {
  if (header_.FieldCount < 1 || header_.FieldCount > kMaxFields) {
    Corrupt(Format("field count %d", header_.FieldCount));
  }
  if (header_.IndexCount < 0 || header_.IndexCount > kMaxIndexes) {
    Corrupt(Format("index count %d", header_.IndexCount));
  }
  if (header_.RecordTotal < 0) Corrupt(Format("record total %d", header_.RecordTotal));
  fields_.assign(header_.FieldTab.begin(), header_.FieldTab.begin() + header_.FieldCount);
  for (const TFieldTabItem& field : fields_) {
    if (!IsAcceptedFieldType(field.FieldType)) {
      Corrupt(Format("field '%s' has type %d", field.FieldName, field.FieldType));
    }
    if (IsStringFieldType(static_cast<TFieldType>(field.FieldType)) &&
        (field.DataSize < 1 || field.DataSize > kMaxStringFieldSize)) {
      Corrupt(Format("field '%s' has size %d", field.FieldName, field.DataSize));
    }
  }
  for (int i = 0; i < header_.IndexCount; ++i) {
    const TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(i)];
    TIndexDef index{stored.IndexName, stored.IndexOptions, {}};
    for (const std::int32_t fieldNo : stored.FieldIdx) {
      if (fieldNo == -1) break;
      if (fieldNo < 0 || fieldNo >= header_.FieldCount) {
        Corrupt(Format("index '%s' names field %d", stored.IndexName, fieldNo));
      }
      index.Fields.push_back(fieldNo);
    }
    if (index.Fields.empty()) Corrupt(Format("index '%s' has no key field", stored.IndexName));
    indexes_.push_back(std::move(index));
  }
  const TRecordLayout layout = RecordLayout(fields_);
  fieldOffsets_ = layout.SlotOffsets;
  recordSize_ = layout.RecordSize;
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    if (FieldType(fieldNo) == ftAutoInc) {
      autoIncField_ = fieldNo;
      break;
    }
  }
  fieldPlans_.clear();
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    fieldPlans_.push_back({fieldOffsets_[static_cast<std::size_t>(fieldNo)],
                           static_cast<std::size_t>(SlotSize(fieldNo)), IsBlobField(fieldNo),
                           FieldEncrypted(fieldNo), FieldCompressed(fieldNo)});
  }
  windowKeyFields_.clear();
  for (const TIndexDef& index : indexes_) {
    for (const std::int32_t fieldNo : index.Fields) {
      const TFieldPlan& plan = fieldPlans_[static_cast<std::size_t>(fieldNo)];
      if (plan.Blob || plan.Encrypted || IsStringFieldType(FieldType(fieldNo)) ||
          std::find(windowKeyFields_.begin(), windowKeyFields_.end(), fieldNo) !=
              windowKeyFields_.end()) {
        continue;
      }
      windowKeyFields_.push_back(fieldNo);
    }
  }
}

void TVdbTableIO::LoadRecordTab() {
  TVdbFileIO& fileIO = FileIO();
  const std::int64_t fileSize = fileIO.FileSize();
  const std::int32_t blockCount = TabBlockCount(header_.RecordTotal);
  // Every block must fit in the file, which also bounds what the record total may claim.
  if (static_cast<std::int64_t>(blockCount) * static_cast<std::int64_t>(kRecordTabBlockSize) >
      fileSize) {
    Corrupt(Format("record total %d does not fit the file", header_.RecordTotal));
  }
  recordTabItems_.reserve(static_cast<std::size_t>(header_.RecordTotal));
  std::vector<std::uint8_t> block(kRecordTabBlockSize);
  std::int64_t blockOffset = header_.RecTabOffset;
  for (std::int32_t b = 0; b < blockCount; ++b) {
    if (blockOffset < kEmptyDatabaseSize ||
        blockOffset + static_cast<std::int64_t>(kRecordTabBlockSize) > fileSize) {
      Corrupt(Format("record tab block at %d lies outside the file", blockOffset));
    }
    recordTabBlocks_.push_back(static_cast<std::int32_t>(blockOffset));
    const std::int32_t items =
        std::min(kTabItemsPerBlock, header_.RecordTotal - b * kTabItemsPerBlock);
    fileIO.ReadBuffer(
        block.data(), blockOffset,
        kTabBlockHeaderSize + static_cast<std::size_t>(items) * TRecordTabItem::kSize);
    for (std::int32_t i = 0; i < items; ++i) {
      const TRecordTabItem item = TRecordTabItem::Read(
          block.data() + kTabBlockHeaderSize + static_cast<std::size_t>(i) * TRecordTabItem::kSize);
      const std::int32_t recIndex = b * kTabItemsPerBlock + i;
      if (!item.DeleteFlag) {
        const bool inside = item.DataOffset >= kEmptyDatabaseSize &&
                            static_cast<std::int64_t>(item.DataOffset) + recordSize_ <= fileSize;
        // The last record whose data would lie at the end of the file but is not (all) there is
        // an insert that was cut short before its data was written: it is left out, and the
        // next change marks it deleted.
        const bool unfinished = !inside && recIndex == header_.RecordTotal - 1 &&
                                item.DataOffset >= kEmptyDatabaseSize &&
                                item.DataOffset <= fileSize;
        if (unfinished) {
          unfinishedInserts_.push_back(recIndex);
          recordTabItems_.push_back({item.DataOffset, true});
          continue;
        }
        if (!inside) Corrupt(Format("record %d lies outside the file", recIndex));
      }
      recordTabItems_.push_back(item);
    }
    blockOffset = le::GetInt32(block.data());
  }
}

std::vector<std::int32_t> TVdbTableIO::ReadIndexLinks(int index, std::int64_t fileSize,
                                                      TIntegerAry& blocks) {
  TVdbFileIO& fileIO = FileIO();
  const TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
  const std::int32_t total = header_.RecordTotal;
  blocks.clear();
  std::vector<std::int32_t> links;
  links.reserve(static_cast<std::size_t>(total));
  std::vector<std::uint8_t> block(kIndexTabBlockSize);
  std::int64_t blockOffset = stored.IndexTabOffset;
  for (std::int32_t b = 0; b < TabBlockCount(total); ++b) {
    if (blockOffset < kEmptyDatabaseSize ||
        blockOffset + static_cast<std::int64_t>(kIndexTabBlockSize) > fileSize) {
      Corrupt(Format("index tab block of '%s' at %d lies outside the file", stored.IndexName,
                     blockOffset));
    }
    blocks.push_back(static_cast<std::int32_t>(blockOffset));
    const std::int32_t count = std::min(kTabItemsPerBlock, total - b * kTabItemsPerBlock);
    fileIO.ReadBuffer(block.data(), blockOffset,
                      kTabBlockHeaderSize + static_cast<std::size_t>(count) * TIndexTabItem::kSize);
    for (std::int32_t i = 0; i < count; ++i) {
      const TIndexTabItem item = TIndexTabItem::Read(
          block.data() + kTabBlockHeaderSize + static_cast<std::size_t>(i) * TIndexTabItem::kSize);
      links.push_back(item.Next);
    }
    blockOffset = le::GetInt32(block.data());
  }
  return links;
}

void TVdbTableIO::LoadIndex(int index, std::int64_t fileSize) {
  const TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
  if (header_.RecordTotal == 0) return;
  if (stored.IndexTabOffset == 0) Corrupt(Format("index '%s' has no index tab", stored.IndexName));
  const std::int32_t total = header_.RecordTotal;
  // The link of each record, and nothing else: the walk jumps through it in key order, so the
  // smaller it is the more of it the caches hold. What else the entries need is looked up after
  // the walk, in reads that do not wait on each other.
  const std::vector<std::int32_t> links =
      ReadIndexLinks(index, fileSize, indexTabBlocks_[static_cast<std::size_t>(index)]);
  const TChainWalk walk = WalkChain(links, stored.FirstRecIndex);
  if (walk.Fault == TChainWalk::TFault::LinkOutside) {
    Corrupt(Format("index '%s' links to record %d", stored.IndexName, walk.FaultRecord));
  }
  if (walk.Fault == TChainWalk::TFault::VisitedTwice) {
    Corrupt(Format("index '%s' visits record %d twice", stored.IndexName, walk.FaultRecord));
  }
  TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  // The chain is known, so the record tab items it jumps to can be fetched well ahead. The
  // entries go straight into the list's leaves: a vector of them first would be as large as
  // the leaves, and at a million records its fresh pages cost as much as filling it.
  constexpr std::size_t kAhead = 32;
  const TRecordTabItem* items = recordTabItems_.data();
  const auto& runs = walk.Runs;
  std::size_t run = 0;
  std::size_t at = 0;
  list.AssignFrom([&](TOrderEntry* out, int room) {
    int written = 0;
    while (written < room && run < runs.size()) {
      const std::span<const std::int32_t> records = runs[run];
      const std::span<const std::int32_t> next =
          run + 1 < runs.size() ? runs[run + 1] : std::span<const std::int32_t>();
      // Each record makes one entry at most.
      const std::size_t stop =
          std::min(records.size(), at + static_cast<std::size_t>(room - written));
      for (; at < stop; ++at) {
        const std::size_t ahead = at + kAhead;
        if (ahead < records.size()) {
          __builtin_prefetch(&items[records[ahead]]);
        } else if (ahead - records.size() < next.size()) {
          __builtin_prefetch(&items[next[ahead - records.size()]]);
        }
        const std::int32_t recIndex = records[at];
        const TRecordTabItem& record = items[recIndex];
        if (!record.DeleteFlag) out[written++] = {record.DataOffset, recIndex};
      }
      if (at == records.size()) {
        ++run;
        at = 0;
      }
    }
    return written;
  });
  // A live record the chain does not reach is one whose insert or rewrite was cut short between
  // its writes: it goes where its stored key puts it, and the next change links it on disk.
  // The physical order knows how many there are; without it the record tab in memory tells.
  const auto live =
      physicalLoaded_ ? physicalList_.Count()
                      : std::count_if(recordTabItems_.begin(), recordTabItems_.end(),
                                      [](const TRecordTabItem& item) { return !item.DeleteFlag; });
  if (list.Count() == live) return;
  LoadOrderLocked(kPhysicalOrder);
  std::vector<std::uint64_t> visited((static_cast<std::size_t>(total) + 63) / 64, 0);
  for (const auto& run : walk.Runs) {
    for (const std::int32_t recIndex : run) {
      const auto bit = static_cast<std::size_t>(recIndex);
      visited[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  for (int position = 0; position < physicalList_.Count(); ++position) {
    const TOrderEntry entry = physicalList_[position];
    const auto bit = static_cast<std::size_t>(entry.RecIndex);
    if (visited[bit / 64] & (std::uint64_t{1} << (bit % 64))) continue;
    list.Insert(InsertPosition(IndexKeyValuesOf({}, &entry, index), index), entry);
    pendingLinks_.push_back({index, entry.RecIndex});
  }
}

bool TVdbTableIO::RefreshIfChanged(bool everyOrder) {
  const bool reload = reloadNeeded_ || HeaderChanged();
  // A reload drops every order; the ones loaded before come back. No change needs the physical
  // order (the record tab finds a record), so one nobody used stays unloaded.
  std::vector<std::uint8_t> loadedBefore;
  const bool physicalBefore = physicalLoaded_;
  if (reload) {
    loadedBefore = indexLoaded_;
    LoadLocked();
  }
  // Mending what a load healed writes chains of every order.
  if (everyOrder || UnfinishedChanges() != 0) {
    LoadAllOrdersLocked();
    return reload;
  }
  if (physicalBefore) LoadOrderLocked(kPhysicalOrder);
  for (int index = 0; index < IndexCount(); ++index) {
    const auto at = static_cast<std::size_t>(index);
    if (at < loadedBefore.size() && loadedBefore[at] != 0) LoadOrderLocked(index);
  }
  if (UnfinishedChanges() != 0) LoadAllOrdersLocked();
  return reload;
}

bool TVdbTableIO::AllOrdersLoaded() const {
  if (!physicalLoaded_) return false;
  for (const std::uint8_t loaded : indexLoaded_)
    if (loaded == 0) return false;
  return true;
}

bool TVdbTableIO::HeaderChanged() {
  TVdbFileIO& fileIO = FileIO();
  std::uint8_t bytes[TTableHeader::kSize];
  fileIO.ReadBuffer(bytes, fileIO.TableHeaderOffset(tableNumber_), sizeof(bytes));
  bool changed = le::GetInt32(bytes + TTableHeader::kRecordTotalAt) != header_.RecordTotal ||
                 le::GetInt32(bytes + TTableHeader::kRecTabOffsetAt) != header_.RecTabOffset ||
                 le::GetInt32(bytes + TTableHeader::kAutoIncCounterAt) != header_.AutoIncCounter ||
                 le::GetInt32(bytes + TTableHeader::kIndexCountAt) != header_.IndexCount;
  for (int index = 0; !changed && index < IndexCount(); ++index) {
    const std::uint8_t* stored = bytes + TTableHeader::kIndexHeaderAt +
                                 static_cast<std::size_t>(index) * TIndexHeader::kSize;
    const TIndexHeader& copy = header_.IndexHeader[static_cast<std::size_t>(index)];
    changed = le::GetInt32(stored + TIndexHeader::kIndexTabOffsetAt) != copy.IndexTabOffset ||
              le::GetInt32(stored + TIndexHeader::kFirstRecIndexAt) != copy.FirstRecIndex;
  }
  return changed;
}

bool TVdbTableIO::BeginChange(bool everyOrder) {
  // The records read ahead may be the ones that change.
  ForgetPrefetched();
  const std::uint64_t hold = FileIO().LockHold();
  // Within one hold of the lock (a batch) no other writer can have written since our last
  // change, which left our lists equal to the file: they are as good as loaded afresh. An order
  // an earlier remove of the batch left unloaded is made from the file (with our own writes)
  // under the same hold, so it is as good too.
  holdTrusted_ = hold != 0 && hold == checkedHold_ && !reloadNeeded_;
  if (holdTrusted_) {
    if (everyOrder) LoadOrdersForChange({});
    return true;
  }
  checkedHold_ = 0;
  const bool batch = hold != 0 && database_.InBatch();
  bool loaded = false;
  if (batch && hold == uncheckedHold_ && !reloadNeeded_) {
    // Since this hold's first change read the header, only our own changes reached the file.
    if (everyOrder || UnfinishedChanges() != 0) LoadOrdersForChange({});
  } else {
    uncheckedHold_ = 0;
    uncheckedChanges_ = 0;
    // A remove writes only the record tab (loaders skip deleted records), so at a million rows
    // it need not first walk the chains of the orders nobody has used.
    loaded = RefreshIfChanged(everyOrder);
  }
  // A change checks only its own places, and another writer's change in place (a key that kept
  // its place in the chain) leaves every header field as it was: for the later changes of a batch
  // to trust our lists and key caches, one change checks them all against the file. That check
  // costs what the own checks of about one change in kRecordsPerOwnCheck records do, so a batch
  // makes it once it has made that many changes: a short batch on a large table (an import's
  // thousand rows) never pays for it. Where no other writer can open the file, what we hold is
  // the file already; a single change keeps its checks.
  if (batch && !loaded && !FileIO().Exclusive()) {
    uncheckedHold_ = hold;
    if (++uncheckedChanges_ * kRecordsPerOwnCheck < header_.RecordTotal) {
      MendLocked();
      return false;
    }
    RefreshForBatch(everyOrder);
    loaded = true;
  }
  MendLocked();
  if (batch) checkedHold_ = hold;
  return loaded;
}

void TVdbTableIO::LoadOrdersForChange(const std::vector<std::uint8_t>& skip) {
  bool loaded = false;
  for (int index = 0; index < IndexCount(); ++index) {
    const auto at = static_cast<std::size_t>(index);
    if (indexLoaded_[at] != 0 || (at < skip.size() && skip[at] != 0)) continue;
    LoadOrderLocked(index);
    loaded = true;
  }
  if (loaded) MendLocked();
}

// Why the lists kept here are what a load would make: the header (definitions, counters, the
// chains' first records) and the record tab equal ours, so the record items a load would read
// are ours, and so is the physical list, which is checked against them. For an index, walking
// its chain on disk from the first record passes from each list entry to the next one over
// deleted records only, ends after the last, and every entry is live with the data offset of
// its item: so the chain is finite without a record visited twice (a walk that came back to a
// record would never end), its live records are the list's entries in the list's order, and as
// the list holds every live record none is left for the load to place by key. An in-place key
// change of another writer keeps every link and so passes these checks: what it makes stale is
// the stored keys we cached, which are dropped. An index whose chain differs is loaded again.
void TVdbTableIO::RefreshForBatch(bool everyOrder) {
  TVdbFileIO& fileIO = FileIO();
  std::int32_t liveCount = 0;
  if (UnfinishedChanges() != 0 || fileIO.TableIndex(tableName_) != tableNumber_ ||
      !HeaderEqualsFile() || !RecordTabEqualsFile(liveCount)) {
    LoadLocked();
    LoadAllOrdersLocked();
    return;
  }
  const std::uint64_t hold = fileIO.LockHold();
  for (int index = 0; index < IndexCount(); ++index) {
    const auto at = static_cast<std::size_t>(index);
    // Made from the file under this very hold, at this change's start.
    if (indexLoaded_[at] != 0 && indexLoadHold_[at] == hold) continue;
    if (indexLoaded_[at] != 0 && IndexListEqualsFile(index, liveCount)) continue;
    if (indexLoaded_[at] == 0 && !everyOrder) continue;
    indexLoaded_[at] = 0;
    indexLists_[at].Clear();
    LoadOrderLocked(index);
  }
  for (TKeyCache& cache : keyCache_) cache = TKeyCache{};
  keyReads_.clear();
  keyReadsHold_ = 0;
  ++changeCount_;
}

bool TVdbTableIO::HeaderEqualsFile() {
  // Compared as written, so that bytes a read leaves out (past a name's end) do not count.
  std::vector<std::uint8_t> ours(TTableHeader::kSize);
  std::vector<std::uint8_t> file(TTableHeader::kSize);
  header_.Write(ours.data());
  FileIO().ReadTableHeader(tableNumber_).Write(file.data());
  return ours == file;
}

bool TVdbTableIO::RecordTabEqualsFile(std::int32_t& liveCount) {
  TVdbFileIO& fileIO = FileIO();
  const std::int32_t total = header_.RecordTotal;
  const std::int32_t blockCount = TabBlockCount(total);
  if (recordTabItems_.size() != static_cast<std::size_t>(total) ||
      recordTabBlocks_.size() != static_cast<std::size_t>(blockCount)) {
    return false;
  }
  std::vector<std::uint8_t> block(kRecordTabBlockSize);
  std::int64_t blockOffset = header_.RecTabOffset;
  int position = 0;
  liveCount = 0;
  for (std::int32_t b = 0; b < blockCount; ++b) {
    if (blockOffset != recordTabBlocks_[static_cast<std::size_t>(b)]) return false;
    const std::int32_t items = std::min(kTabItemsPerBlock, total - b * kTabItemsPerBlock);
    fileIO.ReadBuffer(
        block.data(), blockOffset,
        kTabBlockHeaderSize + static_cast<std::size_t>(items) * TRecordTabItem::kSize);
    for (std::int32_t i = 0; i < items; ++i) {
      const std::int32_t recIndex = b * kTabItemsPerBlock + i;
      const TRecordTabItem item = TRecordTabItem::Read(
          block.data() + kTabBlockHeaderSize + static_cast<std::size_t>(i) * TRecordTabItem::kSize);
      if (!(item == recordTabItems_[static_cast<std::size_t>(recIndex)])) return false;
      if (item.DeleteFlag) continue;
      ++liveCount;
      if (physicalLoaded_) {
        if (position >= physicalList_.Count() ||
            !(physicalList_[position] == TOrderEntry{item.DataOffset, recIndex})) {
          return false;
        }
        ++position;
      }
    }
    blockOffset = le::GetInt32(block.data());
  }
  return !physicalLoaded_ || position == physicalList_.Count();
}

bool TVdbTableIO::IndexListEqualsFile(int index, std::int32_t liveCount) {
  const std::int32_t total = header_.RecordTotal;
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  if (list.Count() != liveCount) return false;
  if (total == 0) return true;
  TIntegerAry blocks;
  const std::vector<std::int32_t> links = ReadIndexLinks(index, FileIO().FileSize(), blocks);
  if (blocks != indexTabBlocks_[static_cast<std::size_t>(index)]) return false;
  const TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
  std::int32_t current = stored.FirstRecIndex;
  std::int32_t deletedSteps = 0;
  // From current over deleted records to the target.
  const auto reach = [&](std::int32_t target) {
    while (current != target) {
      if (current < 0 || current >= total ||
          !recordTabItems_[static_cast<std::size_t>(current)].DeleteFlag ||
          ++deletedSteps > total) {
        return false;
      }
      current = links[static_cast<std::size_t>(current)];
    }
    return true;
  };
  // The entries are taken a run at a time, so that the items they jump to are fetched together.
  constexpr int kRun = 64;
  std::array<TOrderEntry, kRun> run{};
  for (int from = 0; from < list.Count(); from += kRun) {
    const int size = std::min(kRun, list.Count() - from);
    for (int k = 0; k < size; ++k) {
      run[static_cast<std::size_t>(k)] = list[from + k];
      const auto at = static_cast<std::size_t>(run[static_cast<std::size_t>(k)].RecIndex);
      if (at < links.size()) {
        __builtin_prefetch(&links[at]);
        __builtin_prefetch(&recordTabItems_[at]);
      }
    }
    for (int k = 0; k < size; ++k) {
      const TOrderEntry& entry = run[static_cast<std::size_t>(k)];
      if (!reach(entry.RecIndex)) return false;
      const TRecordTabItem& item = recordTabItems_[static_cast<std::size_t>(entry.RecIndex)];
      if (item.DeleteFlag || item.DataOffset != entry.DataOffset) return false;
      current = links[static_cast<std::size_t>(entry.RecIndex)];
    }
  }
  return reach(-1);
}

void TVdbTableIO::ReloadForChange() {
  LoadLocked();
  LoadAllOrdersLocked();
  MendLocked();
}

void TVdbTableIO::MendLocked() {
  if (UnfinishedChanges() == 0) return;
  for (const std::int32_t recIndex : unfinishedInserts_) {
    // Its index-tab items may never have been written: they describe it, in no chain.
    for (int index = 0; index < IndexCount(); ++index) {
      const TIntegerAry& blocks = indexTabBlocks_[static_cast<std::size_t>(index)];
      if (static_cast<std::size_t>(recIndex / kTabItemsPerBlock) >= blocks.size()) continue;
      if (ReadIndexItem(index, recIndex).RecIndex != recIndex) {
        WriteIndexItem(index, {recIndex, -1});
      }
    }
    MarkDeleted(recIndex);
  }
  unfinishedInserts_.clear();
  // In list order within each index, so that every predecessor is linked before the record
  // that follows it.
  std::vector<std::pair<int, int>> places;  // index, position
  for (const TPendingLink& link : pendingLinks_) {
    places.emplace_back(
        link.Index, indexLists_[static_cast<std::size_t>(link.Index)].IndexOfRecord(link.RecIndex));
  }
  std::sort(places.begin(), places.end());
  for (const auto& [index, position] : places) {
    const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    LinkIntoChain(index, list[position].RecIndex, position == 0 ? -1 : list[position - 1].RecIndex);
  }
  pendingLinks_.clear();
}

int TVdbTableIO::Repair() {
  TVdbFileLock lock(FileIO());
  LoadLocked();
  LoadAllOrdersLocked();
  const int unfinished = UnfinishedChanges();
  MendLocked();
  ++changeCount_;
  return unfinished;
}

std::vector<std::string> TVdbTableIO::Relink() {
  TVdbFileLock lock(FileIO());
  LoadLocked();
  LoadAllOrdersLocked();
  MendLocked();
  std::vector<std::string> relinked;
  for (int index = 0; index < IndexCount(); ++index) {
    const std::vector<std::int32_t> chain = OrderByCollation(index);
    if (chain.empty()) continue;
    WriteChain(index, chain);
    relinked.push_back(indexes_[static_cast<std::size_t>(index)].Name);
  }
  if (!relinked.empty()) {
    ++changeCount_;
    LoadLocked();
  }
  return relinked;
}

std::vector<std::int32_t> TVdbTableIO::OrderByCollation(int index) {
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  std::vector<TOrderEntry> entries;
  std::vector<TKeyValues> keys;
  entries.reserve(static_cast<std::size_t>(list.Count()));
  keys.reserve(static_cast<std::size_t>(list.Count()));
  bool ordered = true;
  for (int position = 0; position < list.Count(); ++position) {
    entries.push_back(list[position]);
    keys.push_back(IndexKeyValuesOf({}, &entries.back(), index));
    if (position > 0 && CompareKey(keys[keys.size() - 2], entries.back(), index, 0, false) > 0) {
      ordered = false;
    }
  }
  if (ordered) return {};
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return CompareKey(keys[left], entries[right], index, 0, false) < 0;
  });
  std::vector<std::int32_t> chain;
  chain.reserve(order.size());
  for (const std::size_t i : order) chain.push_back(entries[i].RecIndex);
  return chain;
}

void TVdbTableIO::WriteChain(int index, const std::vector<std::int32_t>& chain) {
  TVdbFileIO& fileIO = FileIO();
  TIndexTabItems items;
  TIntegerAry blocks;
  fileIO.ReadIndexTabItems(header_, index, items, blocks);
  // Deleted records keep their items: no chain reaches them.
  for (std::size_t i = 0; i < chain.size(); ++i) {
    items[static_cast<std::size_t>(chain[i])].Next = i + 1 < chain.size() ? chain[i + 1] : -1;
  }
  const std::int64_t start = fileIO.FileSize();
  const std::int32_t blockCount = TabBlockCount(header_.RecordTotal);
  if (start + static_cast<std::int64_t>(blockCount) * kIndexTabBlockSize > INT32_MAX) {
    DatabaseError("Database file '%s' is too large", fileIO.FileName());
  }
  std::vector<std::uint8_t> block(kIndexTabBlockSize);
  for (std::int32_t b = 0; b < blockCount; ++b) {
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    const std::int64_t offset = start + static_cast<std::int64_t>(b) * kIndexTabBlockSize;
    le::PutInt32(block.data(),
                 b + 1 < blockCount ? static_cast<std::int32_t>(offset + kIndexTabBlockSize) : 0);
    const std::int32_t first = b * kTabItemsPerBlock;
    const std::int32_t count = std::min(kTabItemsPerBlock, header_.RecordTotal - first);
    for (std::int32_t i = 0; i < count; ++i) {
      items[static_cast<std::size_t>(first + i)].Write(
          block.data() + kTabBlockHeaderSize + static_cast<std::size_t>(i) * TIndexTabItem::kSize);
    }
    fileIO.WriteBuffer(block.data(), offset, block.size());
  }
  // The header's write makes the new chain the index's.
  TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
  stored.IndexTabOffset = static_cast<std::int32_t>(start);
  stored.FirstRecIndex = chain.empty() ? -1 : chain.front();
  WriteHeader();
}

void TVdbTableIO::RecoverAfterFailure() {
  try {
    LoadLocked();
  } catch (const std::exception&) {
    // The disk keeps failing: the failed load left nothing loaded, and the next operation
    // loads again. The change's own error is the one that reaches the caller.
    reloadNeeded_ = true;
  }
}

bool TVdbTableIO::FileRecordDeleted(std::int32_t recIndex) {
  std::uint8_t bytes[TRecordTabItem::kSize];
  ReadItem(RecordItemOffset(recIndex), bytes, sizeof(bytes));
  return TRecordTabItem::Read(bytes).DeleteFlag;
}

std::int32_t TVdbTableIO::FileLiveSuccessor(int index, std::int32_t from, std::int32_t skip) {
  const std::int32_t total = header_.RecordTotal;
  if (total == 0) return -1;
  std::int32_t current = from < 0
                             ? header_.IndexHeader[static_cast<std::size_t>(index)].FirstRecIndex
                             : ReadIndexItem(index, from).Next;
  for (std::int32_t step = 0; step <= total; ++step) {
    if (current == -1) return -1;
    if (current < 0 || current >= total) return -2;
    if (current != skip && !FileRecordDeleted(current)) return current;
    current = ReadIndexItem(index, current).Next;
  }
  return -2;
}

bool TVdbTableIO::KeyReadsCurrent() const {
  const TVdbFileIO& fileIO = FileIO();
  const std::uint64_t hold = fileIO.LockHold();
  return hold != 0 && hold == keyReadsHold_ && fileIO.WriteCount() == keyReadsWrites_;
}

void TVdbTableIO::NoteKeyRead(std::int32_t recIndex, int fieldNo, int mode) {
  const TVdbFileIO& fileIO = FileIO();
  if (fileIO.LockHold() == 0) return;
  if (!KeyReadsCurrent() || keyReads_.size() >= kMaxKeyReads) {
    keyReads_.clear();
    keyReadsHold_ = fileIO.LockHold();
    keyReadsWrites_ = fileIO.WriteCount();
  }
  keyReads_.push_back({recIndex, fieldNo, mode});
}

bool TVdbTableIO::KeyReadThisHold(std::int32_t recIndex, int fieldNo, int mode) const {
  return std::any_of(keyReads_.begin(), keyReads_.end(), [&](const TKeyRead& read) {
    return read.RecIndex == recIndex && read.FieldNo == fieldNo && read.Mode == mode;
  });
}

bool TVdbTableIO::KeyFieldsReadThisHold(int index, std::int32_t recIndex) const {
  if (!KeyReadsCurrent()) return false;
  for (const std::int32_t fieldNo : indexes_[static_cast<std::size_t>(index)].Fields) {
    const auto field = static_cast<std::size_t>(fieldNo);
    if (fieldPlans_[field].Blob) return false;
    if (!IsStringFieldType(FieldType(fieldNo))) {
      if (!KeyReadThisHold(recIndex, fieldNo, -1)) return false;
      continue;
    }
    // Every sort key kept for the text must be one this hold made.
    for (const int mode : {0, 1}) {
      if (keyCache_[field].Sorted[mode].Find(recIndex) != nullptr &&
          !KeyReadThisHold(recIndex, fieldNo, mode)) {
        return false;
      }
    }
  }
  return true;
}

bool TVdbTableIO::KeyMatchesFile(int index, const TOrderEntry& entry) {
  if (KeyFieldsReadThisHold(index, entry.RecIndex)) return true;
  const TIntegerAry& keyFields = indexes_[static_cast<std::size_t>(index)].Fields;
  // The slots of all the key fields but blobs in one read, from the first to the end of the
  // last.
  std::size_t first = static_cast<std::size_t>(recordSize_), end = 0;
  for (const std::int32_t fieldNo : keyFields) {
    const TFieldPlan& plan = fieldPlans_[static_cast<std::size_t>(fieldNo)];
    if (plan.Blob) continue;
    first = std::min(first, static_cast<std::size_t>(plan.SlotOffset));
    end = std::max(end, static_cast<std::size_t>(plan.SlotOffset) + plan.SlotSize);
  }
  std::vector<std::uint8_t> slots(end > first ? end - first : 0);
  if (!slots.empty()) {
    TVdbFileIO& fileIO = FileIO();
    TVdbConsistentRead consistent(fileIO);
    fileIO.ReadBuffer(slots.data(), static_cast<std::int64_t>(entry.DataOffset) + first,
                      slots.size());
  }
  for (const std::int32_t fieldNo : keyFields) {
    const TFieldPlan& plan = fieldPlans_[static_cast<std::size_t>(fieldNo)];
    std::string stored;
    if (plan.Blob) {
      stored = FileFieldValue(entry, fieldNo);
    } else {
      stored.assign(reinterpret_cast<const char*>(slots.data()) +
                        (static_cast<std::size_t>(plan.SlotOffset) - first),
                    plan.SlotSize);
      if (plan.Encrypted) FileIO().DecodeBuffer(stored.data(), stored.data(), stored.size(), true);
    }
    if (!IsStringFieldType(FieldType(fieldNo))) {
      if (StoredKeyValue(entry, fieldNo) != stored) return false;
      continue;
    }
    // Texts are compared by the sort keys kept for them, which a text kept as it is in the
    // file has.
    const TKeyCache& cache = keyCache_[static_cast<std::size_t>(fieldNo)];
    const std::string_view storedText = TextOf(stored.data(), stored.size());
    for (const int mode : {0, 1}) {
      const TSortKeyRef* ref = cache.Sorted[mode].Find(entry.RecIndex);
      if (ref == nullptr) continue;
      const std::string_view kept = cache.Sorted[mode].TextOf(*ref);
      if (kept != storedText &&
          plat::TextSortKey(kept, mode == 1) != plat::TextSortKey(storedText, mode == 1)) {
        return false;
      }
    }
  }
  return true;
}

bool TVdbTableIO::MatchVerified(int index, const TOrderEntry& entry) {
  return !FileRecordDeleted(entry.RecIndex) && KeyMatchesFile(index, entry);
}

bool TVdbTableIO::PlaceVerified(int index, const TKeyValues& key, int position, int skipPosition,
                                std::int32_t skipRecord) {
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  const int count = list.Count() - (skipPosition >= 0 ? 1 : 0);
  // Entry j of the list without the skipped one; nullptr outside it.
  auto at = [&](int j) -> const TOrderEntry* {
    if (j < 0 || j >= count) return nullptr;
    return &list[skipPosition >= 0 && j >= skipPosition ? j + 1 : j];
  };
  auto recOf = [](const TOrderEntry* entry) { return entry ? entry->RecIndex : -1; };
  const TOrderEntry* before = at(position - 1);
  const TOrderEntry* after = at(position);
  const TOrderEntry* twoBefore = at(position - 2);
  if (twoBefore != nullptr && before != nullptr && before->RecIndex == twoBefore->RecIndex + 1) {
    ReadIndexItemPair(index, twoBefore->RecIndex);
  }
  if (before != nullptr &&
      FileLiveSuccessor(index, recOf(at(position - 2)), skipRecord) != before->RecIndex) {
    return false;
  }
  if (FileLiveSuccessor(index, recOf(before), skipRecord) != recOf(after)) return false;
  const TVdbIndexOptions options = indexes_[static_cast<std::size_t>(index)].Options;
  const int strict = options.Contains(tiPrimary) || options.Contains(tiUnique) ? 1 : 0;
  // A key above every stored one goes after the chain's last live record whatever that
  // record's key: it is not read. That `before` is live (so on the chain, unlike a deleted
  // record that an unlink may have cut out) with nothing live after it is checked above.
  const bool last = after == nullptr && KeyAboveCounter(index, key);
  if (before != nullptr && ((!last && !KeyMatchesFile(index, *before)) ||
                            CompareKey(key, *before, index, 0, false) < strict)) {
    return false;
  }
  if (after != nullptr &&
      (!KeyMatchesFile(index, *after) || CompareKey(key, *after, index, 0, false) > -strict)) {
    return false;
  }
  return true;
}

bool TVdbTableIO::KeyAboveCounter(int index, const TKeyValues& key) const {
  // Every writer raises the counter to any number it stores, and the counter we hold was read
  // under this lock (BeginChange): a number above it is above every stored one.
  const TIndexDef& def = indexes_[static_cast<std::size_t>(index)];
  if (autoIncField_ < 0 || def.Fields.size() != 1 || def.Fields[0] != autoIncField_ ||
      def.Options.Contains(tiDescending)) {
    return false;
  }
  const std::string& value = key.Values[static_cast<std::size_t>(autoIncField_)];
  return Read<std::int32_t>(value.data(), value.size()) > header_.AutoIncCounter;
}

bool TVdbTableIO::LinkVerified(int index, int position) {
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  const std::int32_t before = position >= 1 ? list[position - 1].RecIndex : -1;
  const std::int32_t twoBefore = position >= 2 ? list[position - 2].RecIndex : -1;
  if (twoBefore >= 0 && before == twoBefore + 1) ReadIndexItemPair(index, twoBefore);
  if (before >= 0 &&
      FileLiveSuccessor(index, position >= 2 ? list[position - 2].RecIndex : -1, -1) != before) {
    return false;
  }
  return FileLiveSuccessor(index, before, -1) == list[position].RecIndex;
}

bool TVdbTableIO::LiveInRecordTab(std::int32_t recIndex) const {
  return recIndex >= 0 && static_cast<std::size_t>(recIndex) < recordTabItems_.size() &&
         !recordTabItems_[static_cast<std::size_t>(recIndex)].DeleteFlag;
}

void TVdbTableIO::RequireLiveRecord(std::int32_t recIndex) {
  if (reloadNeeded_) Load();
  // The record tab finds the record: the physical order may not be loaded, and at a million rows
  // its load would be most of a first change.
  if (!LiveInRecordTab(recIndex)) {
    DatabaseError("Record %d of table '%s' is out of range", recIndex, tableName_);
  }
  // RecheckLive's read, fetched while the lock is taken.
  FileIO().Prefetch(RecordItemOffset(recIndex), TRecordTabItem::kSize);
}

void TVdbTableIO::RecheckLive(std::int32_t recIndex) {
  const bool ours = LiveInRecordTab(recIndex);
  if (ours && (holdTrusted_ || !FileRecordDeleted(recIndex))) return;
  // Another writer removed it; drop it from our lists too so the cursor can see that.
  if (ours) LoadLocked();
  DatabaseError("Record %d of table '%s' was deleted by another user", recIndex, tableName_);
}

// --- Definitions and helpers --------------------------------------------------------------------

const TOrderList& TVdbTableIO::OrderList(int order) {
  if (order != kPhysicalOrder && (order < 0 || order >= static_cast<int>(indexLists_.size()))) {
    DatabaseError("Index %d of table '%s' does not exist", order, tableName_);
  }
  if (userCount_ > 0) LoadOrder(order);
  if (order == kPhysicalOrder) return physicalList_;
  return indexLists_[static_cast<std::size_t>(order)];
}

int TVdbTableIO::FirstPrimaryIndex() const {
  for (int index = 0; index < IndexCount(); ++index) {
    if (indexes_[static_cast<std::size_t>(index)].Options.Contains(tiPrimary)) return index;
  }
  return -1;
}

bool TVdbTableIO::IsBlobField(int fieldNo) const { return IsBlobFieldType(FieldType(fieldNo)); }

bool TVdbTableIO::FieldEncrypted(int fieldNo) const {
  return fields_[static_cast<std::size_t>(fieldNo)].DPMode == 0 &&
         FileIO().DatabaseHeader().EncryptBlob;
}

bool TVdbTableIO::FieldCompressed(int fieldNo) const {
  return IsBlobField(fieldNo) && fields_[static_cast<std::size_t>(fieldNo)].DPMode == 0 &&
         FileIO().DatabaseHeader().CompressBlob;
}

std::int32_t TVdbTableIO::SlotSize(int fieldNo) const {
  const TFieldTabItem& field = fields_[static_cast<std::size_t>(fieldNo)];
  return FieldSlotSize(static_cast<TFieldType>(field.FieldType), field.DataSize);
}

void TVdbTableIO::CheckBuffers(const TFieldBuffers& buffers) const {
  if (buffers.size() != fieldPlans_.size()) {
    DatabaseError("Field buffers of table '%s' do not match its %d fields", tableName_,
                  FieldCount());
  }
  for (std::size_t fieldNo = 0; fieldNo < buffers.size(); ++fieldNo) {
    const TFieldBufferItem& item = buffers[fieldNo];
    if (item.InUse && (fieldPlans_[fieldNo].Blob ? item.Blob == nullptr : item.Buffer == nullptr)) {
      DatabaseError("Field '%s' has no buffer", FieldName(static_cast<int>(fieldNo)));
    }
  }
}

void TVdbTableIO::CutStrings(TFieldBuffers& buffers) const {
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    TFieldBufferItem& item = buffers[static_cast<std::size_t>(fieldNo)];
    if (!item.InUse || !IsStringFieldType(FieldType(fieldNo)) || item.DataSize <= 0) continue;
    auto* text = static_cast<char*>(item.Buffer);
    const auto limit = static_cast<std::size_t>(
        std::min(item.DataSize - 1, fields_[static_cast<std::size_t>(fieldNo)].DataSize));
    const std::size_t length = TextOf(text, limit).size();
    std::memset(text + length, 0, static_cast<std::size_t>(item.DataSize) - length);
  }
}

std::int64_t TVdbTableIO::RecordItemOffset(std::int32_t recIndex) const {
  return TabItemOffset(recordTabBlocks_, recIndex, TRecordTabItem::kSize);
}

std::int64_t TVdbTableIO::IndexItemOffset(int index, std::int32_t recIndex) const {
  return TabItemOffset(indexTabBlocks_[static_cast<std::size_t>(index)], recIndex,
                       TIndexTabItem::kSize);
}

void TVdbTableIO::PrefetchChainItems(int index, std::int32_t recIndex) const {
  const TVdbFileIO& fileIO = FileIO();
  fileIO.Prefetch(RecordItemOffset(recIndex), TRecordTabItem::kSize);
  fileIO.Prefetch(IndexItemOffset(index, recIndex), TIndexTabItem::kSize);
}

void TVdbTableIO::PrefetchKeySlots(int index, const TOrderEntry& entry) const {
  const TVdbFileIO& fileIO = FileIO();
  for (const std::int32_t fieldNo : indexes_[static_cast<std::size_t>(index)].Fields) {
    const TFieldPlan& plan = fieldPlans_[static_cast<std::size_t>(fieldNo)];
    fileIO.Prefetch(static_cast<std::int64_t>(entry.DataOffset) + plan.SlotOffset, plan.SlotSize);
  }
}

void TVdbTableIO::PrefetchPlace(int index, int position, int skipPosition, bool keys) const {
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  const int count = list.Count() - (skipPosition >= 0 ? 1 : 0);
  for (int j = std::max(position - 2, 0); j <= position && j < count; ++j) {
    const TOrderEntry& entry = list[skipPosition >= 0 && j >= skipPosition ? j + 1 : j];
    PrefetchChainItems(index, entry.RecIndex);
    if (keys && j >= position - 1) PrefetchKeySlots(index, entry);
  }
}

TIndexTabItem TVdbTableIO::ReadIndexItem(int index, std::int32_t recIndex) {
  std::uint8_t bytes[TIndexTabItem::kSize];
  ReadItem(IndexItemOffset(index, recIndex), bytes, sizeof(bytes));
  return TIndexTabItem::Read(bytes);
}

void TVdbTableIO::WriteIndexItem(int index, const TIndexTabItem& item) {
  std::uint8_t bytes[TIndexTabItem::kSize];
  item.Write(bytes);
  WriteItem(IndexItemOffset(index, item.RecIndex), bytes, sizeof(bytes));
}

bool TVdbTableIO::ItemReadsValid() const {
  const TVdbFileIO& fileIO = FileIO();
  const std::uint64_t hold = fileIO.LockHold();
  return hold != 0 && hold == itemReadsHold_ && fileIO.WriteCount() == itemReadsWrites_;
}

void TVdbTableIO::RememberItem(std::int64_t position, const std::uint8_t* bytes, std::size_t size) {
  auto found = std::find_if(itemReads_.begin(), itemReads_.end(),
                            [&](const TItemRead& read) { return read.Position == position; });
  if (found == itemReads_.end()) {
    if (itemReads_.size() >= kMaxItemReads) itemReads_.clear();
    found = itemReads_.insert(itemReads_.end(), TItemRead{});
  }
  found->Position = position;
  found->Size = size;
  std::memcpy(found->Bytes.data(), bytes, size);
}

void TVdbTableIO::ReadItem(std::int64_t position, std::uint8_t* bytes, std::size_t size) {
  TVdbFileIO& fileIO = FileIO();
  if (ItemReadsValid()) {
    for (const TItemRead& read : itemReads_) {
      if (read.Position == position && read.Size == size) {
        std::memcpy(bytes, read.Bytes.data(), size);
        return;
      }
    }
  } else {
    itemReads_.clear();
    itemReadsHold_ = fileIO.LockHold();
    itemReadsWrites_ = fileIO.WriteCount();
  }
  fileIO.ReadBuffer(bytes, position, size);
  if (itemReadsHold_ != 0) RememberItem(position, bytes, size);
}

void TVdbTableIO::ReadIndexItemPair(int index, std::int32_t first) {
  TVdbFileIO& fileIO = FileIO();
  if (fileIO.LockHold() == 0 || first < 0 || first + 1 >= header_.RecordTotal ||
      (first + 1) % kTabItemsPerBlock == 0) {
    return;
  }
  constexpr std::size_t kItem = TIndexTabItem::kSize;
  const std::int64_t position = IndexItemOffset(index, first);
  const std::int64_t second = position + static_cast<std::int64_t>(kItem);
  if (ItemReadsValid()) {
    for (const TItemRead& read : itemReads_) {
      if (read.Position == position || read.Position == second) return;
    }
  } else {
    itemReads_.clear();
    itemReadsHold_ = fileIO.LockHold();
    itemReadsWrites_ = fileIO.WriteCount();
  }
  std::uint8_t bytes[2 * kItem];
  fileIO.ReadBuffer(bytes, position, sizeof(bytes));
  RememberItem(position, bytes, kItem);
  RememberItem(second, bytes + kItem, kItem);
}

void TVdbTableIO::WriteItem(std::int64_t position, const std::uint8_t* bytes, std::size_t size) {
  TVdbFileIO& fileIO = FileIO();
  const bool kept = ItemReadsValid();
  // A write that fails leaves the bytes there unknown.
  itemReadsHold_ = 0;
  fileIO.WriteBuffer(bytes, position, size);
  if (!kept) return;
  itemReadsHold_ = fileIO.LockHold();
  itemReadsWrites_ = fileIO.WriteCount();
  RememberItem(position, bytes, size);
}

void TVdbTableIO::WriteOutsideItems(const void* bytes, std::int64_t position, std::size_t size) {
  TVdbFileIO& fileIO = FileIO();
  const bool kept = ItemReadsValid();
  fileIO.WriteBuffer(bytes, position, size);
  if (kept) itemReadsWrites_ = fileIO.WriteCount();
}

void TVdbTableIO::MarkDeleted(std::int32_t recIndex) {
  const std::int64_t position = RecordItemOffset(recIndex);
  std::uint8_t bytes[TRecordTabItem::kSize];
  ReadItem(position, bytes, sizeof(bytes));
  TRecordTabItem item = TRecordTabItem::Read(bytes);
  item.DeleteFlag = true;
  item.Write(bytes);
  WriteItem(position, bytes, sizeof(bytes));
}

void TVdbTableIO::WriteHeader() { FileIO().WriteTableHeader(tableNumber_, header_); }

void TVdbTableIO::WriteFirstRecIndex(int index) {
  std::uint8_t bytes[4];
  le::PutInt32(bytes, header_.IndexHeader[static_cast<std::size_t>(index)].FirstRecIndex);
  WriteOutsideItems(bytes,
                    FileIO().TableHeaderOffset(tableNumber_) + TTableHeader::kIndexHeaderAt +
                        static_cast<std::size_t>(index) * TIndexHeader::kSize +
                        TIndexHeader::kFirstRecIndexAt,
                    sizeof(bytes));
}

void TVdbTableIO::WriteHeaderCounters(bool withAutoInc) {
  std::uint8_t bytes[12];
  le::PutInt32(bytes, header_.RecTabOffset);
  le::PutInt32(bytes + 4, header_.RecordTotal);
  le::PutInt32(bytes + 8, header_.AutoIncCounter);
  WriteOutsideItems(bytes, FileIO().TableHeaderOffset(tableNumber_) + TTableHeader::kRecTabOffsetAt,
                    withAutoInc ? 12 : 8);
}

void TVdbTableIO::WriteAutoIncCounter() {
  std::uint8_t bytes[4];
  le::PutInt32(bytes, header_.AutoIncCounter);
  WriteOutsideItems(bytes,
                    FileIO().TableHeaderOffset(tableNumber_) + TTableHeader::kAutoIncCounterAt,
                    sizeof(bytes));
}

void TVdbTableIO::WriteZeros(std::int64_t from, std::int64_t to) {
  if (to <= from) return;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(to - from), 0);
  FileIO().WriteBuffer(zeros.data(), from, zeros.size());
}

std::int32_t TVdbTableIO::WriteBlob(TStream& value, std::int64_t position, int fieldNo) {
  TVdbFileIO& fileIO = FileIO();
  const bool encrypted = FieldEncrypted(fieldNo);
  const bool compressed = FieldCompressed(fieldNo);
  TMemoryStream plain;
  const std::int64_t oldPosition = value.Position();
  plain.CopyFrom(value, 0);
  value.SetPosition(oldPosition);
  TMemoryStream encoded;
  fileIO.EncodeStream(plain, encoded, encrypted, compressed);
  const std::int64_t storedSize = encoded.Size();
  if (storedSize > std::numeric_limits<std::int32_t>::max() - 64) {
    DatabaseError("Blob value of field '%s' is too large", FieldName(fieldNo));
  }
  const auto size = static_cast<std::size_t>(storedSize);
  if (!fileIO.DatabaseHeader().CRC32) {
    fileIO.WriteBuffer(encoded.Memory(), position, size);
    return static_cast<std::int32_t>(storedSize);
  }
  // Write, read back, decode and compare checksums; a few attempts, then give up rather than
  // loop for ever on a medium that keeps returning other bytes.
  const std::uint32_t expected = THash_CRC32::Checksum(plain.Memory(), plain.Bytes().size());
  for (int attempt = 1; attempt <= kMaxVerifiedWriteAttempts; ++attempt) {
    if (encoded.Size() != storedSize) break;
    fileIO.WriteBuffer(encoded.Memory(), position, size);
    TMemoryStream readBack;
    readBack.SetSize(storedSize);
    fileIO.ReadBackBuffer(readBack.Memory(), position, size);
    TMemoryStream decoded;
    fileIO.DecodeStream(readBack, decoded, encrypted, compressed);
    if (THash_CRC32::Checksum(decoded.Memory(), decoded.Bytes().size()) == expected) {
      return static_cast<std::int32_t>(storedSize);
    }
    encoded.Clear();
    plain.SetPosition(0);
    fileIO.EncodeStream(plain, encoded, encrypted, compressed);
  }
  DatabaseError("Blob value of field '%s' could not be verified after %d writes",
                FieldName(fieldNo), kMaxVerifiedWriteAttempts);
}

// --- Keys ---------------------------------------------------------------------------------------

std::string_view TVdbTableIO::StoredKeyValue(const TOrderEntry& entry, int fieldNo) {
  TKeyCache& cache = keyCache_[static_cast<std::size_t>(fieldNo)];
  const auto recIndex = static_cast<std::size_t>(entry.RecIndex);
  TVdbFileIO& fileIO = FileIO();
  if (IsBlobField(fieldNo)) {
    const auto found = cache.Blobs.find(entry.RecIndex);
    if (found != cache.Blobs.end()) return found->second;
    const std::int64_t slotPosition = static_cast<std::int64_t>(entry.DataOffset) +
                                      fieldOffsets_[static_cast<std::size_t>(fieldNo)];
    TMemoryStream stream;
    HoldSearchRead();
    TVdbConsistentRead consistent(fileIO);
    fileIO.ReadData(stream, slotPosition, TBlobSlot::kSize, true, FieldEncrypted(fieldNo),
                    FieldCompressed(fieldNo));
    return cache.Blobs[entry.RecIndex] =
               std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Bytes().size());
  }
  if (cache.SlotSize == 0) cache.SlotSize = static_cast<std::size_t>(SlotSize(fieldNo));
  if (IsStringFieldType(FieldType(fieldNo))) {
    // Searches compare texts by their cached sort keys; the text itself is read when needed.
    cache.Text.resize(cache.SlotSize);
    HoldSearchRead();
    TVdbConsistentRead consistent(fileIO);
    ReadKeySlot(entry, fieldNo, cache.Text.data(), cache.SlotSize);
    return cache.Text;
  }
  if (recIndex >= cache.Present.size()) {
    const std::size_t size = std::max(recIndex + 1, recordTabItems_.size());
    cache.Present.resize(size, false);
    cache.Slots.resize(size * cache.SlotSize);
  }
  char* slot = cache.Slots.data() + recIndex * cache.SlotSize;
  if (!cache.Present[recIndex]) {
    HoldSearchRead();
    TVdbConsistentRead consistent(fileIO);
    ReadKeySlot(entry, fieldNo, slot, cache.SlotSize);
    cache.Present[recIndex] = true;
    NoteKeyRead(entry.RecIndex, fieldNo, -1);
  }
  return std::string_view(slot, cache.SlotSize);
}

void TVdbTableIO::ReadKeySlot(const TOrderEntry& entry, int fieldNo, char* slot, std::size_t size) {
  TVdbFileIO& fileIO = FileIO();
  const std::int32_t slotOffset = fieldOffsets_[static_cast<std::size_t>(fieldNo)];
  const std::uint64_t hold = fileIO.ReadHold();
  if (hold != 0 && recordSize_ <= kWholeProbeLimit) {
    // One read of a few hundred bytes costs what the slot's read costs, and spares the cursor's
    // read of the record the search finds. A number key's probe reads the page around the
    // record instead, for the keys of the records beside it (KeepWindowKeys); a text's would
    // gain little, as its sort keys cost more to make than a read.
    probed_.DataOffset = -1;
    const auto recordBytes = static_cast<std::size_t>(recordSize_);
    const bool window = !IsStringFieldType(FieldType(fieldNo)) && !windowKeyFields_.empty();
    const std::int64_t start =
        window ? entry.DataOffset - entry.DataOffset % kProbeWindowSize : entry.DataOffset;
    const auto inWindow = static_cast<std::size_t>(entry.DataOffset - start);
    probeWindow_.resize(
        window ? std::max(static_cast<std::size_t>(kProbeWindowSize), inWindow + recordBytes)
               : recordBytes);
    const std::size_t got = fileIO.ReadUpTo(probeWindow_.data(), start, probeWindow_.size());
    probed_.Bytes.resize(recordBytes);
    if (got < inWindow + recordBytes) {
      // Raises the error of a short read.
      fileIO.ReadBuffer(probed_.Bytes.data(), entry.DataOffset, recordBytes);
    } else {
      std::memcpy(probed_.Bytes.data(), probeWindow_.data() + inWindow, recordBytes);
    }
    probed_.DataOffset = entry.DataOffset;
    probed_.Hold = hold;
    probed_.Writes = fileIO.WriteCount();
    std::memcpy(slot, probed_.Bytes.data() + slotOffset, size);
    if (FieldEncrypted(fieldNo)) fileIO.DecodeBuffer(slot, slot, size, true);
    // Last: it may grow the caches, and the slot may lie in one of them.
    if (window) KeepWindowKeys(entry.RecIndex, start, got);
    return;
  }
  fileIO.ReadBuffer(slot, static_cast<std::int64_t>(entry.DataOffset) + slotOffset, size);
  if (FieldEncrypted(fieldNo)) fileIO.DecodeBuffer(slot, slot, size, true);
}

void TVdbTableIO::KeepWindowKeys(std::int32_t probed, std::int64_t windowStart,
                                 std::size_t windowSize) {
  // Only caches that searches use already: the others would grow with the table for nothing.
  // A slot the cache holds keeps its value; a missing one takes the bytes the file holds now,
  // under the lock, as a probe's read would. Like every cached key it is checked against the
  // file wherever a change rests on it (KeyMatchesFile), and is not noted as read this hold.
  const std::size_t total = recordTabItems_.size();
  struct TWindowCache {
    TKeyCache* Cache;
    std::int32_t SlotOffset;
  };
  std::array<TWindowCache, kMaxFields> caches{};
  std::size_t cacheCount = 0;
  for (const int fieldNo : windowKeyFields_) {
    TKeyCache& cache = keyCache_[static_cast<std::size_t>(fieldNo)];
    if (cache.Present.empty() || cache.SlotSize == 0) continue;
    if (cache.Present.size() < total) {
      cache.Present.resize(total, false);
      cache.Slots.resize(total * cache.SlotSize);
    }
    caches[cacheCount++] = {&cache, fieldPlans_[static_cast<std::size_t>(fieldNo)].SlotOffset};
  }
  if (cacheCount == 0) return;
  const std::int64_t windowEnd = windowStart + static_cast<std::int64_t>(windowSize);
  // Records lie in the file in the order of their numbers, but for the tab blocks between
  // them; the walk each way stops at the first record outside the window.
  const auto keep = [&](std::size_t recIndex) {
    const TRecordTabItem& item = recordTabItems_[recIndex];
    if (item.DataOffset < windowStart ||
        static_cast<std::int64_t>(item.DataOffset) + recordSize_ > windowEnd) {
      return false;
    }
    if (item.DeleteFlag) return true;
    const std::uint8_t* record = probeWindow_.data() + (item.DataOffset - windowStart);
    for (std::size_t k = 0; k < cacheCount; ++k) {
      TKeyCache& cache = *caches[k].Cache;
      if (cache.Present[recIndex]) continue;
      char* to = cache.Slots.data() + recIndex * cache.SlotSize;
      const std::uint8_t* from = record + caches[k].SlotOffset;
      // The common size as a fixed copy, not a call.
      if (cache.SlotSize == 4) {
        std::memcpy(to, from, 4);
      } else {
        std::memcpy(to, from, cache.SlotSize);
      }
      cache.Present[recIndex] = true;
    }
    return true;
  };
  const std::size_t limit = windowSize / static_cast<std::size_t>(recordSize_) + 1;
  const auto from = static_cast<std::size_t>(probed);
  for (std::size_t recIndex = from, n = 0; recIndex < total && n <= limit && keep(recIndex);
       ++recIndex, ++n) {
  }
  for (std::size_t recIndex = from, n = 0; recIndex > 0 && n < limit && keep(recIndex - 1);
       --recIndex, ++n) {
  }
}

std::string TVdbTableIO::FileFieldValue(const TOrderEntry& entry, int fieldNo) {
  TVdbFileIO& fileIO = FileIO();
  const std::int64_t slotPosition = static_cast<std::int64_t>(entry.DataOffset) +
                                    fieldOffsets_[static_cast<std::size_t>(fieldNo)];
  TVdbConsistentRead consistent(fileIO);
  if (IsBlobField(fieldNo)) {
    TMemoryStream stream;
    fileIO.ReadData(stream, slotPosition, TBlobSlot::kSize, true, FieldEncrypted(fieldNo),
                    FieldCompressed(fieldNo));
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Bytes().size());
  }
  std::string value(static_cast<std::size_t>(SlotSize(fieldNo)), '\0');
  fileIO.ReadBuffer(value.data(), slotPosition, value.size());
  if (FieldEncrypted(fieldNo)) fileIO.DecodeBuffer(value.data(), value.data(), value.size(), true);
  return value;
}

namespace {
std::size_t SortKeySlot(std::int32_t recIndex, std::size_t capacity) {
  return (static_cast<std::uint32_t>(recIndex) * 2654435761U) & (capacity - 1);
}
// The first chunk of texts is small, as most tables are small; the chunks double up to the
// size whose places the lower 16 bits of an offset hold.
constexpr std::size_t kFirstTextChunk = 1024;
constexpr std::size_t kLargestTextChunk = std::size_t{1} << 16;
constexpr std::size_t kMaxTextChunks = std::size_t{1} << 16;
}  // namespace

const TVdbTableIO::TSortKeyRef* TVdbTableIO::TSortKeys::Find(std::int32_t recIndex) const {
  if (Refs.empty()) return nullptr;
  for (std::size_t slot = SortKeySlot(recIndex, Refs.size());;
       slot = (slot + 1) & (Refs.size() - 1)) {
    if (Refs[slot].RecIndex == recIndex) return &Refs[slot];
    if (Refs[slot].RecIndex < 0) return nullptr;
  }
}

void TVdbTableIO::TSortKeys::Prefetch(std::int32_t recIndex) const {
  if (Refs.empty()) return;
#if defined(__GNUC__)
  __builtin_prefetch(&Refs[SortKeySlot(recIndex, Refs.size())]);
#endif
}

const TVdbTableIO::TSortKeyRef& TVdbTableIO::TSortKeys::Put(std::int32_t recIndex,
                                                            std::string_view text,
                                                            std::string_view keyPrefix,
                                                            std::size_t keyLength) {
  text = vdb::TextOf(text.data(), text.size());
  // A full largest chunk takes no more, not even an empty text, whose place would not fit.
  if (Chunks.empty() || ChunkUsed + text.size() > ChunkSize || ChunkUsed == kLargestTextChunk) {
    if (Chunks.size() == kMaxTextChunks) {
      // Rewrites leave old keys behind; start over rather than outgrow the offsets.
      Chunks.clear();
      Refs.assign(Refs.size(), TSortKeyRef{});
      Used = 0;
    }
    ChunkSize = Chunks.empty() ? kFirstTextChunk : std::min(ChunkSize * 2, kLargestTextChunk);
    ChunkSize = std::max(ChunkSize, text.size());
    Chunks.push_back(std::make_unique_for_overwrite<char[]>(ChunkSize));
    ChunkUsed = 0;
  }
  if ((Used + 1) * 10 > Refs.size() * 7) {
    std::vector<TSortKeyRef> old(std::max<std::size_t>(64, Refs.size() * 2));
    old.swap(Refs);
    for (const TSortKeyRef& ref : old) {
      if (ref.RecIndex < 0) continue;
      std::size_t slot = SortKeySlot(ref.RecIndex, Refs.size());
      while (Refs[slot].RecIndex >= 0) slot = (slot + 1) & (Refs.size() - 1);
      Refs[slot] = ref;
    }
  }
  std::size_t slot = SortKeySlot(recIndex, Refs.size());
  while (Refs[slot].RecIndex >= 0 && Refs[slot].RecIndex != recIndex)
    slot = (slot + 1) & (Refs.size() - 1);
  TSortKeyRef& ref = Refs[slot];
  if (ref.RecIndex < 0) ++Used;
  ref.RecIndex = recIndex;
  ref.Offset = static_cast<std::uint32_t>(((Chunks.size() - 1) << 16) | ChunkUsed);
  ref.TextLength = static_cast<std::uint16_t>(text.size());
  ref.Length = static_cast<std::uint8_t>(std::min(keyLength, kSortKeyPrefixSize + 1));
  ref.Prefix.fill(0);
  std::memcpy(ref.Prefix.data(), keyPrefix.data(), std::min(keyPrefix.size(), ref.Prefix.size()));
  if (!text.empty()) std::memcpy(Chunks.back().get() + ChunkUsed, text.data(), text.size());
  ChunkUsed += text.size();
  return ref;
}

void TVdbTableIO::TSortKeys::Erase(std::int32_t recIndex) {
  if (Refs.empty()) return;
  const std::size_t mask = Refs.size() - 1;
  std::size_t slot = SortKeySlot(recIndex, Refs.size());
  while (Refs[slot].RecIndex != recIndex) {
    if (Refs[slot].RecIndex < 0) return;
    slot = (slot + 1) & mask;
  }
  // Shifts back the entries that follow, so that no search stops at the hole.
  for (std::size_t next = (slot + 1) & mask; Refs[next].RecIndex >= 0; next = (next + 1) & mask) {
    const std::size_t home = SortKeySlot(Refs[next].RecIndex, Refs.size());
    if (((next - home) & mask) >= ((next - slot) & mask)) {
      Refs[slot] = Refs[next];
      slot = next;
    }
  }
  Refs[slot] = TSortKeyRef{};
  --Used;
}

const TVdbTableIO::TSortKeyRef& TVdbTableIO::StoredSortKey(const TOrderEntry& entry, int fieldNo,
                                                           bool caseInsensitive) {
  TSortKeys& sorted = keyCache_[static_cast<std::size_t>(fieldNo)].Sorted[caseInsensitive ? 1 : 0];
  if (const TSortKeyRef* ref = sorted.Find(entry.RecIndex)) return *ref;
  const std::string_view stored = StoredKeyValue(entry, fieldNo);
  NoteKeyRead(entry.RecIndex, fieldNo, caseInsensitive ? 1 : 0);
  // Only the leading bytes are kept: most texts fill them before the whole key is made.
  std::array<char, kSortKeyPrefixSize> prefix;
  const std::size_t length = plat::TextSortKeyPrefix(TextOf(stored.data(), stored.size()),
                                                     caseInsensitive, prefix.data(), prefix.size());
  return sorted.Put(entry.RecIndex, stored,
                    std::string_view(prefix.data(), std::min(length, prefix.size())), length);
}

namespace {
// Eight bytes as one number in their byte order, so that numbers compare as the bytes do.
std::uint64_t LeadingEight(const char* bytes) {
#if defined(__GNUC__)
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
#else
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
#endif
}
}  // namespace

int TVdbTableIO::CompareStoredSortKey(std::string_view keyText, std::string_view keySortKey,
                                      const TOrderEntry& entry, int fieldNo, bool caseInsensitive) {
  const TSortKeyRef& ref = StoredSortKey(entry, fieldNo, caseInsensitive);
  const std::size_t compared =
      std::min({keySortKey.size(), static_cast<std::size_t>(ref.Length), ref.Prefix.size()});
  // The first eight bytes decide nearly every probe; a call to compare them costs more.
  std::size_t same = 0;
  if (compared >= 8) {
    const std::uint64_t key = LeadingEight(keySortKey.data());
    const std::uint64_t stored = LeadingEight(ref.Prefix.data());
    if (key != stored) return key < stored ? -1 : 1;
    same = 8;
  }
  const int result =
      std::memcmp(keySortKey.data() + same, ref.Prefix.data() + same, compared - same);
  if (result != 0) return result < 0 ? -1 : 1;
  if (compared < ref.Prefix.size()) {
    // One key ended inside the prefix: the shorter one sorts first.
    return keySortKey.size() < ref.Length ? -1 : (keySortKey.size() > ref.Length ? 1 : 0);
  }
  // Mostly the record the search looks for: the same text has the same sort key.
  const std::string_view text =
      keyCache_[static_cast<std::size_t>(fieldNo)].Sorted[caseInsensitive ? 1 : 0].TextOf(ref);
  if (TextOf(keyText.data(), keyText.size()) == text) return 0;
  return plat::CompareSortKeys(keySortKey, plat::TextSortKey(text, caseInsensitive));
}

void TVdbTableIO::RememberKeyValues(std::int32_t recIndex, const TKeyValues& key) {
  const auto record = static_cast<std::size_t>(recIndex);
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    const auto f = static_cast<std::size_t>(fieldNo);
    TKeyCache& cache = keyCache_[f];
    if (IsBlobField(fieldNo) ||
        key.Values[f].size() != static_cast<std::size_t>(SlotSize(fieldNo))) {
      continue;
    }
    if (IsStringFieldType(FieldType(fieldNo))) {
      for (const int mode : {0, 1}) {
        const std::string& sortKey = key.SortKeys[mode][f];
        if (!sortKey.empty())
          cache.Sorted[mode].Put(recIndex, key.Values[f], sortKey, sortKey.size());
      }
      continue;
    }
    cache.SlotSize = key.Values[f].size();
    if (record >= cache.Present.size()) {
      const std::size_t size = std::max(record + 1, recordTabItems_.size());
      cache.Present.resize(size, false);
      cache.Slots.resize(size * cache.SlotSize);
    }
    std::memcpy(cache.Slots.data() + record * cache.SlotSize, key.Values[f].data(), cache.SlotSize);
    cache.Present[record] = true;
  }
}

void TVdbTableIO::ForgetKeyValues(std::int32_t recIndex) {
  for (TKeyCache& cache : keyCache_) {
    const auto record = static_cast<std::size_t>(recIndex);
    if (record < cache.Present.size()) cache.Present[record] = false;
    cache.Blobs.erase(recIndex);
    for (TSortKeys& sorted : cache.Sorted) sorted.Erase(recIndex);
  }
}

TVdbTableIO::TKeyValues TVdbTableIO::KeyValuesOf(const TFieldBuffers& buffers,
                                                 const TOrderEntry* record,
                                                 const std::vector<std::uint8_t>* noSortKeys) {
  TKeyValues key = EmptyKeyValues();
  std::vector<std::uint8_t> done(fields_.size(), 0);
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    AddIndexKey(key, done, buffers, record, static_cast<int>(i),
                noSortKeys == nullptr || (*noSortKeys)[i] == 0);
  }
  return key;
}

TVdbTableIO::TKeyValues TVdbTableIO::IndexKeyValuesOf(const TFieldBuffers& buffers,
                                                      const TOrderEntry* record, int index) {
  if (index < 0 || index >= IndexCount()) {
    DatabaseError("Index %d of table '%s' does not exist", index, tableName_);
  }
  TKeyValues key = EmptyKeyValues();
  std::vector<std::uint8_t> done(fields_.size(), 0);
  AddIndexKey(key, done, buffers, record, index, true);
  return key;
}

TVdbTableIO::TKeyValues TVdbTableIO::EmptyKeyValues() const {
  TKeyValues key;
  key.Values.resize(fields_.size());
  key.SortKeys[0].resize(fields_.size());
  key.SortKeys[1].resize(fields_.size());
  return key;
}

void TVdbTableIO::AddIndexKey(TKeyValues& key, std::vector<std::uint8_t>& done,
                              const TFieldBuffers& buffers, const TOrderEntry* record, int index,
                              bool sortKeys) {
  const TIndexDef& def = indexes_[static_cast<std::size_t>(index)];
  const int mode = def.Options.Contains(tiCaseInsensitive) ? 1 : 0;
  for (const std::int32_t fieldNo : def.Fields) {
    const auto f = static_cast<std::size_t>(fieldNo);
    if (!done[f]) {
      done[f] = 1;
      key.Values[f] = KeyValueOf(buffers, fieldNo, record);
    }
    if (sortKeys && IsStringFieldType(FieldType(fieldNo)) && key.SortKeys[mode][f].empty()) {
      key.SortKeys[mode][f] =
          plat::TextSortKey(TextOf(key.Values[f].data(), key.Values[f].size()), mode == 1);
    }
  }
}

std::string TVdbTableIO::KeyValueOf(const TFieldBuffers& buffers, int fieldNo,
                                    const TOrderEntry* record) {
  const auto f = static_cast<std::size_t>(fieldNo);
  const TFieldBufferItem* item = f < buffers.size() ? &buffers[f] : nullptr;
  if (item == nullptr || !item->InUse) {
    return record ? std::string(StoredKeyValue(*record, fieldNo))
                  : std::string(static_cast<std::size_t>(SlotSize(fieldNo)), '\0');
  }
  if (IsBlobField(fieldNo)) {
    if (item->Blob == nullptr) return std::string();
    TStream& value = item->Blob->Value();
    const std::int64_t oldPosition = value.Position();
    TMemoryStream copy;
    copy.CopyFrom(value, 0);
    value.SetPosition(oldPosition);
    return std::string(reinterpret_cast<const char*>(copy.Memory()), copy.Bytes().size());
  }
  if (item->Buffer == nullptr) return std::string();
  return std::string(static_cast<const char*>(item->Buffer),
                     static_cast<std::size_t>(std::max(item->DataSize, 0)));
}

int TVdbTableIO::CompareKey(const TKeyValues& key, const TOrderEntry& entry, int index,
                            int keyFieldCount, bool partial) {
  const TIndexDef& def = indexes_[static_cast<std::size_t>(index)];
  const int fieldCount = keyFieldCount <= 0
                             ? static_cast<int>(def.Fields.size())
                             : std::min(keyFieldCount, static_cast<int>(def.Fields.size()));
  const bool caseInsensitive = def.Options.Contains(tiCaseInsensitive);
  int result = 0;
  for (int i = 0; i < fieldCount && result == 0; ++i) {
    const std::int32_t fieldNo = def.Fields[static_cast<std::size_t>(i)];
    const auto f = static_cast<std::size_t>(fieldNo);
    if (!partial && IsStringFieldType(FieldType(fieldNo))) {
      // Sort keys give the collation's order with a byte comparison.
      result = CompareStoredSortKey(key.Values[f], key.SortKeys[caseInsensitive ? 1 : 0][f], entry,
                                    fieldNo, caseInsensitive);
      continue;
    }
    const std::string& keyValue = key.Values[f];
    const std::string_view stored = StoredKeyValue(entry, fieldNo);
    result = CompareKeyValue(keyValue.data(), keyValue.size(), stored.data(), stored.size(),
                             FieldType(fieldNo), caseInsensitive, partial);
  }
  return def.Options.Contains(tiDescending) ? -result : result;
}

void TVdbTableIO::PrefetchKey(const TOrderEntry& entry, int index, bool partial) const {
#if defined(__GNUC__)
  const TIndexDef& def = indexes_[static_cast<std::size_t>(index)];
  if (def.Fields.empty()) return;
  const std::int32_t fieldNo = def.Fields[0];
  const TKeyCache& cache = keyCache_[static_cast<std::size_t>(fieldNo)];
  const auto recIndex = static_cast<std::size_t>(entry.RecIndex);
  if (IsStringFieldType(FieldType(fieldNo))) {
    if (!partial)
      cache.Sorted[def.Options.Contains(tiCaseInsensitive) ? 1 : 0].Prefetch(entry.RecIndex);
  } else if (recIndex < cache.Present.size() && cache.SlotSize > 0) {
    __builtin_prefetch(cache.Slots.data() + recIndex * cache.SlotSize);
  }
#else
  (void)entry;
  (void)index;
  (void)partial;
#endif
}

void TVdbTableIO::HoldSearchRead() {
  if (searchDepth_ > 0 && !searchRead_) searchRead_.emplace(FileIO());
}

TSearchResult TVdbTableIO::Search(const TKeyValues& key, const TOrderList& list, int index,
                                  int keyFieldCount, bool partial, TBound bound) {
  if (index < 0 || index >= IndexCount()) {
    DatabaseError("Index %d of table '%s' does not exist", index, tableName_);
  }
  // The probes that miss the caches read the file under one consistent read for the whole
  // search, taken at the first of them.
  ++searchDepth_;
  TScopeExit endSearch([this] {
    if (--searchDepth_ == 0) searchRead_.reset();
  });
  // The results are those of a halving search by position over the list: the equal range comes
  // from descents of the list's tree, and the positions such a search would have probed follow
  // from it without comparing again.
  TSearchResult result;
  const int count = list.Count();
  if (count == 0) return result;
  const auto order = [&](const TOrderEntry& entry) {
    return CompareKey(key, entry, index, keyFieldCount, partial);
  };
  // A whole key of a unique index has one entry: the search ends at it, and no probe goes past.
  const TIndexDef& def = indexes_[static_cast<std::size_t>(index)];
  const bool single =
      !partial && (keyFieldCount <= 0 || keyFieldCount >= static_cast<int>(def.Fields.size())) &&
      (def.Options.Contains(tiPrimary) || def.Options.Contains(tiUnique));
  // The descent's last probe that did not come before is mostly the entry it finds.
  std::optional<TOrderEntry> lastAfter;
  int lastAfterOrder = 0;
  bool found = false;
  // A key after every entry (a new AutoInc value, a load in key order) takes one probe of an
  // entry that stays in the caches.
  const int lastOrder = order(list[count - 1]);
  // So does a key before every entry (the unique check of a new record's AutoInc field, still
  // zero then), whose descent would probe entries all over the list on its way to the first.
  const bool beforeAll = lastOrder < 0 && (count == 1 || order(list[0]) < 0);
  const int first =
      lastOrder > 0 ? count
      : beforeAll   ? 0
                    : list.PartitionPoint(
                        [&](const TOrderEntry& entry) {
                          const int result = order(entry);
                          if (result > 0) return -1;
                          if (result == 0 && single) {
                            found = true;
                            return 0;
                          }
                          lastAfter = entry;
                          lastAfterOrder = result;
                          return 1;
                        },
                        [&](const TOrderEntry& entry) { PrefetchKey(entry, index, partial); });
  if (!found && first < count && !beforeAll) {
    const TOrderEntry& entry = list[first];
    found = (lastAfter == entry ? lastAfterOrder : order(entry)) == 0;
  }
  int end = first;
  if (found && bound != TBound::First) {
    end = first + 1;
    if (!single && end < count && order(list[end]) == 0)
      end =
          list.PartitionPoint([&](const TOrderEntry& entry) { return order(entry) >= 0 ? -1 : 1; });
  }
  if (found && bound == TBound::First) return {first, 0};
  if (found && bound == TBound::Last) return {end - 1, 0};
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (mid < first) {
      result = {mid, 1};
      low = mid + 1;
    } else if (mid >= end) {
      result = {mid, -1};
      high = mid - 1;
    } else {
      return {mid, 0};
    }
  }
  return result;
}

TSearchResult TVdbTableIO::SearchKey(const TFieldBuffers& key, const TOrderList& list, int index,
                                     int keyFieldCount, bool partial) {
  return Search(IndexKeyValuesOf(key, nullptr, index), list, index, keyFieldCount, partial,
                TBound::None);
}

TSearchResult TVdbTableIO::SearchKeyBound(const TFieldBuffers& key, const TOrderList& list,
                                          int index, int keyFieldCount, bool partial, bool first) {
  return Search(IndexKeyValuesOf(key, nullptr, index), list, index, keyFieldCount, partial,
                first ? TBound::First : TBound::Last);
}

int TVdbTableIO::InsertPosition(const TKeyValues& key, int index) {
  const TSearchResult found =
      Search(key, indexLists_[static_cast<std::size_t>(index)], index, 0, false, TBound::None);
  if (found.Outcome == -2) return 0;
  return found.Outcome == -1 ? found.Position : found.Position + 1;
}

int TVdbTableIO::FindInsertPosition(const TFieldBuffers& key, int index) {
  if (index < 0 || index >= IndexCount()) {
    DatabaseError("Index %d of table '%s' does not exist", index, tableName_);
  }
  LoadOrder(index);
  return InsertPosition(IndexKeyValuesOf(key, nullptr, index), index);
}

int TVdbTableIO::MapPosition(const TOrderList& list, int position, const TOrderList& other) const {
  if (position < 0 || position >= list.Count()) return -1;
  if (&list == &other || list.SharesWith(other)) return position;
  const std::int32_t recIndex = list[position].RecIndex;
  // A cursor's copy that is still our list takes our record map, or our halving for the
  // physical order.
  if (other.SharesWith(physicalList_)) return physicalList_.IndexOfSortedRecord(recIndex);
  for (const TOrderList& own : indexLists_)
    if (other.SharesWith(own)) return own.IndexOfRecord(recIndex);
  return other.IndexOfRecord(recIndex);
}

std::string TVdbTableIO::KeyText(const TKeyValues& key, int index) const {
  std::string text;
  for (const std::int32_t fieldNo : indexes_[static_cast<std::size_t>(index)].Fields) {
    if (!text.empty()) text += ',';
    text += ValueText(key.Values[static_cast<std::size_t>(fieldNo)], FieldType(fieldNo));
  }
  return text;
}

bool TVdbTableIO::KeyKeepsStoredBytes(int index, const TFieldBuffers& buffers,
                                      const std::vector<std::uint8_t>& fixedPart) {
  for (const std::int32_t fieldNo : indexes_[static_cast<std::size_t>(index)].Fields) {
    const TFieldBufferItem& item = buffers[static_cast<std::size_t>(fieldNo)];
    if (!item.InUse) continue;  // the stored value is kept
    if (IsBlobField(fieldNo)) return false;
    const auto size = static_cast<std::size_t>(SlotSize(fieldNo));
    std::vector<std::uint8_t> stored(size, 0);
    FileIO().DecodeBuffer(fixedPart.data() + fieldOffsets_[static_cast<std::size_t>(fieldNo)],
                          stored.data(), size, FieldEncrypted(fieldNo));
    std::vector<std::uint8_t> value(size, 0);
    std::memcpy(value.data(), item.Buffer,
                std::min(size, static_cast<std::size_t>(std::max(item.DataSize, 0))));
    if (value != stored) return false;
  }
  return true;
}

std::vector<TSearchResult> TVdbTableIO::CheckUnique(const TKeyValues& key,
                                                    std::int32_t rewrittenRecIndex, int& conflict,
                                                    const std::vector<std::uint8_t>* skip) {
  conflict = -1;
  std::vector<TSearchResult> results(indexes_.size(), TSearchResult{-1, -3});
  for (int index = 0; index < IndexCount(); ++index) {
    const TVdbIndexOptions options = indexes_[static_cast<std::size_t>(index)].Options;
    if (!options.Contains(tiPrimary) && !options.Contains(tiUnique)) continue;
    if (skip != nullptr && (*skip)[static_cast<std::size_t>(index)]) continue;
    const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    const TSearchResult found = Search(key, list, index, 0, false, TBound::None);
    results[static_cast<std::size_t>(index)] = found;
    if (found.Outcome != 0) continue;
    if (list[found.Position].RecIndex == rewrittenRecIndex) continue;
    conflict = index;
    break;
  }
  return results;
}

// --- Changes ------------------------------------------------------------------------------------
//
// Order of writes. The file may be cut after any write (a killed program, a failing disk) and
// another program may load it then, so every change writes in this order:
//
// 1. What nothing reaches yet: record data, blob areas and new blocks at the end of the file,
//    record-tab and index-tab items past RecordTotal, a moved record's own index-tab item while
//    no chain holds it. Their content is final before anything points at them.
// 2. The commit, one write that makes the change visible: RecordTotal (with RecTabOffset and
//    the AutoInc counter) for an insert, the fixed part for a rewrite, the DeleteFlag for a
//    remove, the directory entry for a new table.
// 3. The links of the chains, one write each. Before the commit a rewrite only unlinks the
//    moving record from the chains it leaves, so that no chain holds it out of order; after the
//    commit the record is linked at its new place, its own item first.
//
// The window that a singly linked chain leaves (a live record that a chain does not reach yet)
// is healed by the load, which places such a record by its stored key, so a cut file shows
// every committed row in every order and the change either absent or whole; the next change
// (BeginChange) or Repair writes the missing links. A batch of changes under one lock keeps
// the same three steps for each of its changes, except that a run of inserts in a row (no
// other change between them) is written as one: every step-1 write of the run (what lies past
// the old end of the file first, so that a tab block's link never precedes the block), then
// each table's commit with its latest counters, then every link with its latest value. A byte
// keeps the step it was first written in: an item of a new record that a later insert of the
// run links to stays step 1, unreachable until the commit. A cut before the commit leaves the
// run absent; after it every record of the run is committed and each chain on disk is a part,
// in order, of its final chain (old items jump to their final successors, new items hold
// theirs already), which the load heals as it heals one insert.
//
// Several writers. Each change starts under the lock with BeginChange (the header compared
// with our copy) and then checks in the file what its decision rests on before it writes
// (PlaceVerified, LinkVerified, MatchVerified): the chain of every index on disk holds the two
// live records it links between next to each other, the one before them leads to the first,
// and their stored keys are the ones we compared, with the new key between them. As every
// chain on disk is in key order, that proves the place right and, for a unique index, the key
// free, whatever else in our lists is stale. When a check fails the table is loaded again
// under the same lock and the change is planned afresh, then without checks.

// Advances the change counter when a change ends, and after a failure that wrote something
// has the lists loaded again (or dropped) before the next operation.
class TVdbTableIO::TChangeScope {
 public:
  explicit TChangeScope(TVdbTableIO& tableIO)
      : tableIO_(tableIO),
        writes_(tableIO.FileIO().WriteCount()),
        exceptions_(std::uncaught_exceptions()) {}
  ~TChangeScope() {
    ++tableIO_.changeCount_;
    TVdbFileIO* fileIO = tableIO_.database_.FileIO();
    if (std::uncaught_exceptions() > exceptions_ && fileIO != nullptr &&
        fileIO->WriteCount() != writes_) {
      tableIO_.RecoverAfterFailure();
    }
  }
  TChangeScope(const TChangeScope&) = delete;
  TChangeScope& operator=(const TChangeScope&) = delete;

 private:
  TVdbTableIO& tableIO_;
  std::uint64_t writes_;
  int exceptions_;
};

std::int32_t TVdbTableIO::AppendRecordTabItem(std::int32_t recIndex) {
  TVdbFileIO& fileIO = FileIO();
  const std::int64_t end = fileIO.FileSize();
  if (recIndex % kTabItemsPerBlock != 0) {
    const auto dataOffset = static_cast<std::int32_t>(end);
    std::uint8_t bytes[TRecordTabItem::kSize];
    TRecordTabItem{dataOffset, false}.Write(bytes);
    WriteItem(RecordItemOffset(recIndex), bytes, sizeof(bytes));
    return dataOffset;
  }
  const std::int64_t dataOffset = end + static_cast<std::int64_t>(kRecordTabBlockSize);
  if (dataOffset + recordSize_ > kMaxFileSize) DatabaseError("Database file is full");
  std::vector<std::uint8_t> block(kRecordTabBlockSize, 0);
  TRecordTabItem{static_cast<std::int32_t>(dataOffset), false}.Write(block.data() +
                                                                     kTabBlockHeaderSize);
  fileIO.WriteBuffer(block.data(), end, block.size());
  if (recIndex == 0) {
    header_.RecTabOffset = static_cast<std::int32_t>(end);  // written with the commit
  } else {
    // No reader follows the last block's link before RecordTotal asks for the next block.
    std::uint8_t next[4];
    le::PutInt32(next, static_cast<std::int32_t>(end));
    fileIO.WriteBuffer(next, recordTabBlocks_.back(), sizeof(next));
  }
  recordTabBlocks_.push_back(static_cast<std::int32_t>(end));
  return static_cast<std::int32_t>(dataOffset);
}

void TVdbTableIO::WriteNewIndexItem(int index, const TIndexTabItem& item) {
  if (item.RecIndex % kTabItemsPerBlock != 0) {
    WriteIndexItem(index, item);
    return;
  }
  TVdbFileIO& fileIO = FileIO();
  const std::int64_t end = fileIO.FileSize();
  if (end + static_cast<std::int64_t>(kIndexTabBlockSize) > kMaxFileSize) {
    DatabaseError("Database file is full");
  }
  // The block is written with its first item in place.
  std::vector<std::uint8_t> block(kIndexTabBlockSize, 0);
  item.Write(block.data() + kTabBlockHeaderSize);
  fileIO.WriteBuffer(block.data(), end, block.size());
  TIntegerAry& blocks = indexTabBlocks_[static_cast<std::size_t>(index)];
  if (!blocks.empty()) {
    std::uint8_t next[4];
    le::PutInt32(next, static_cast<std::int32_t>(end));
    fileIO.WriteBuffer(next, blocks.back(), sizeof(next));
  }
  blocks.push_back(static_cast<std::int32_t>(end));
  if (item.RecIndex == 0) {
    TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
    stored.IndexTabOffset = static_cast<std::int32_t>(end);  // written with the commit
    stored.FirstRecIndex = 0;
  }
}

void TVdbTableIO::CommitNewRecord(bool withAutoInc) {
  // The first record also brings the tabs' first blocks: the whole header is the commit.
  if (header_.RecordTotal == 1) {
    WriteHeader();
  } else {
    WriteHeaderCounters(withAutoInc);
  }
}

void TVdbTableIO::LinkIntoChain(int index, std::int32_t recIndex, std::int32_t predecessor) {
  TIndexHeader& stored = header_.IndexHeader[static_cast<std::size_t>(index)];
  if (predecessor < 0) {
    WriteIndexItem(index, {recIndex, stored.FirstRecIndex});
    stored.FirstRecIndex = recIndex;
    WriteFirstRecIndex(index);
    return;
  }
  WriteIndexItem(index, {recIndex, ReadIndexItem(index, predecessor).Next});
  WriteIndexItem(index, {predecessor, recIndex});
}

void TVdbTableIO::UnlinkFromChain(int index, std::int32_t recIndex, std::int32_t predecessor) {
  const std::int32_t next = ReadIndexItem(index, recIndex).Next;
  if (predecessor < 0) {
    header_.IndexHeader[static_cast<std::size_t>(index)].FirstRecIndex = next;
    WriteFirstRecIndex(index);
  } else {
    WriteIndexItem(index, {predecessor, next});
  }
}

void TVdbTableIO::InsertRecord(TFieldBuffers& buffers, const TOnRecordInserted& onRecordInserted) {
  TVdbFileIO& fileIO = FileIO();
  if (reloadNeeded_) Load();
  CheckBuffers(buffers);
  TVdbFileLock lock(fileIO);
  TChangeScope scope(*this);
  bool fresh = BeginChange();
  // Strings are cut before the unique check, so that the check sees the key that is stored.
  CutStrings(buffers);
  const bool hasAutoInc = autoIncField_ >= 0;
  TFieldBufferItem* autoIncItem =
      hasAutoInc && buffers[static_cast<std::size_t>(autoIncField_)].InUse
          ? &buffers[static_cast<std::size_t>(autoIncField_)]
          : nullptr;

  TKeyValues key;
  std::vector<int> positions(indexes_.size(), 0);
  std::int32_t autoIncValue = 0;
  std::int32_t autoIncCounter = 0;
  while (true) {
    key = KeyValuesOf(buffers, nullptr);
    int conflict = -1;
    const std::vector<TSearchResult> uniqueSearches = CheckUnique(key, -1, conflict);
    if (conflict >= 0) {
      const TOrderList& list = indexLists_[static_cast<std::size_t>(conflict)];
      const TOrderEntry& match = list[uniqueSearches[static_cast<std::size_t>(conflict)].Position];
      if (fresh || MatchVerified(conflict, match)) {
        DatabaseError("Invalid unique field value '%s'", KeyText(key, conflict));
      }
      ReloadForChange();
      fresh = true;
      continue;
    }
    autoIncCounter = header_.AutoIncCounter;
    if (autoIncItem != nullptr) {
      autoIncValue =
          Read<std::int32_t>(autoIncItem->Buffer, static_cast<std::size_t>(autoIncItem->DataSize));
      if (autoIncValue == 0) {
        if (autoIncCounter == std::numeric_limits<std::int32_t>::max()) {
          DatabaseError("AutoInc counter of table '%s' is exhausted", tableName_);
        }
        autoIncValue = autoIncCounter + 1;
        autoIncCounter = autoIncValue;
      } else if (autoIncValue > autoIncCounter) {
        autoIncCounter = autoIncValue;
      }
      std::uint8_t bytes[4];
      le::PutInt32(bytes, autoIncValue);
      key.Values[static_cast<std::size_t>(autoIncField_)].assign(
          reinterpret_cast<const char*>(bytes), 4);
    }
    bool verified = true;
    for (int index = 0; index < IndexCount(); ++index) {
      // The unique check already made the same search over the same list, unless the key has
      // the AutoInc value that was given after it.
      const TSearchResult& searched = uniqueSearches[static_cast<std::size_t>(index)];
      const TIntegerAry& keyFields = indexes_[static_cast<std::size_t>(index)].Fields;
      const bool reusable = searched.Outcome != -3 && std::find(keyFields.begin(), keyFields.end(),
                                                                autoIncField_) == keyFields.end();
      const int position = !reusable                ? InsertPosition(key, index)
                           : searched.Outcome == -2 ? 0
                           : searched.Outcome == -1 ? searched.Position
                                                    : searched.Position + 1;
      positions[static_cast<std::size_t>(index)] = position;
      if (!fresh && !PlaceVerified(index, key, position, -1, -1)) {
        verified = false;
        break;
      }
    }
    if (verified) break;
    ReloadForChange();
    fresh = true;
  }
  if (autoIncItem != nullptr && autoIncItem->DataSize >= 4) {
    le::PutInt32(static_cast<std::uint8_t*>(autoIncItem->Buffer), autoIncValue);
  }
  header_.AutoIncCounter = autoIncCounter;

  const std::int32_t recIndex = header_.RecordTotal;
  if (recIndex == std::numeric_limits<std::int32_t>::max()) {
    DatabaseError("Table '%s' is full", tableName_);
  }
  // 1. The record-tab item, the data and the index-tab items, none reachable yet. In a batch
  // the writes of each step may wait in the file object's pages and reach the file with the
  // same step of the inserts around this one.
  if (fileIO.DeferringWrites()) database_.NoteDeferredChange(*this);
  std::optional<TVdbWritePhase> phase(std::in_place, fileIO, TWritePhase::Data);
  const std::int32_t dataOffset = AppendRecordTabItem(recIndex);
  std::vector<std::uint8_t> fixedPart(static_cast<std::size_t>(recordSize_), 0);
  bool hasBlob = false;
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) hasBlob |= IsBlobField(fieldNo);
  // The zero fixed part reserves the record's place before its blob areas are appended; a
  // record without blobs is written once, with the same bytes in the file at the end.
  if (hasBlob) WriteOutsideItems(fixedPart.data(), dataOffset, fixedPart.size());
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    const TFieldBufferItem& item = buffers[static_cast<std::size_t>(fieldNo)];
    if (!item.InUse) continue;
    std::uint8_t* slot = fixedPart.data() + fieldOffsets_[static_cast<std::size_t>(fieldNo)];
    if (IsBlobField(fieldNo)) {
      const std::int64_t position = fileIO.FileSize();
      const std::int32_t storedSize = WriteBlob(item.Blob->Value(), position, fieldNo);
      const std::int64_t areaSize = BlobAreaSize(storedSize);
      WriteZeros(position + storedSize, position + areaSize);
      TBlobSlot{
          static_cast<std::int32_t>(position), storedSize, static_cast<std::int32_t>(areaSize), {}}
          .Write(slot);
    } else {
      const auto size = static_cast<std::size_t>(SlotSize(fieldNo));
      std::vector<std::uint8_t> value(size, 0);
      std::memcpy(value.data(), item.Buffer,
                  std::min(size, static_cast<std::size_t>(std::max(item.DataSize, 0))));
      fileIO.EncodeBuffer(value.data(), slot, size, FieldEncrypted(fieldNo));
    }
  }
  WriteOutsideItems(fixedPart.data(), dataOffset, fixedPart.size());
  std::vector<std::int32_t> predecessors(indexes_.size(), -1);
  for (int index = 0; index < IndexCount(); ++index) {
    const int position = positions[static_cast<std::size_t>(index)];
    const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    std::int32_t next = -1;
    if (recIndex > 0) {
      predecessors[static_cast<std::size_t>(index)] =
          position == 0 ? -1 : list[position - 1].RecIndex;
      next = position == 0 ? header_.IndexHeader[static_cast<std::size_t>(index)].FirstRecIndex
                           : ReadIndexItem(index, list[position - 1].RecIndex).Next;
    }
    WriteNewIndexItem(index, {recIndex, next});
  }
  // 2. The commit.
  header_.RecordTotal = recIndex + 1;
  phase.emplace(fileIO, TWritePhase::Commit);
  CommitNewRecord(hasAutoInc);
  // 3. The links that lead to the new record (the first record is the whole chain already).
  phase.emplace(fileIO, TWritePhase::Link);
  if (recIndex > 0) {
    for (int index = 0; index < IndexCount(); ++index) {
      const std::int32_t predecessor = predecessors[static_cast<std::size_t>(index)];
      if (predecessor < 0) {
        header_.IndexHeader[static_cast<std::size_t>(index)].FirstRecIndex = recIndex;
        WriteFirstRecIndex(index);
      } else {
        WriteIndexItem(index, {predecessor, recIndex});
      }
    }
  }
  phase.reset();

  recordTabItems_.push_back({dataOffset, false});
  const TOrderEntry entry{dataOffset, recIndex};
  RememberKeyValues(recIndex, key);
  if (onRecordInserted) onRecordInserted(kPhysicalOrder, -1, entry);
  if (physicalLoaded_) physicalList_.Add(entry);
  for (int index = 0; index < IndexCount(); ++index) {
    const int position = positions[static_cast<std::size_t>(index)];
    if (onRecordInserted) onRecordInserted(index, position, entry);
    indexLists_[static_cast<std::size_t>(index)].Insert(position, entry);
  }
  KeepForNextRead(fixedPart.data(), dataOffset);
}

void TVdbTableIO::RewriteBlob(TStream& value, int fieldNo, std::int32_t recIndex,
                              std::uint8_t* slot) {
  TVdbFileIO& fileIO = FileIO();
  TBlobSlot blob = TBlobSlot::Read(slot);
  const std::int64_t fileSize = fileIO.FileSize();
  if (blob.AreaSize < 0 || blob.DataOffset < 0 || blob.DataSize < 0 ||
      (blob.AreaSize > 0 &&
       (blob.DataOffset < kEmptyDatabaseSize ||
        static_cast<std::int64_t>(blob.DataOffset) + blob.AreaSize > fileSize ||
        blob.DataSize > blob.AreaSize))) {
    Corrupt(Format("blob of field '%s' of record %d lies outside the file", FieldName(fieldNo),
                   recIndex));
  }
  TMemoryStream plain;
  const std::int64_t oldPosition = value.Position();
  plain.CopyFrom(value, 0);
  value.SetPosition(oldPosition);
  TMemoryStream encoded;
  fileIO.EncodeStream(plain, encoded, FieldEncrypted(fieldNo), FieldCompressed(fieldNo));
  if (blob.AreaSize > 0 && encoded.Size() == blob.DataSize && !FieldEncrypted(fieldNo) &&
      !FieldCompressed(fieldNo)) {
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(blob.DataSize));
    fileIO.ReadBuffer(stored.data(), blob.DataOffset, stored.size());
    if (std::equal(stored.begin(), stored.end(), encoded.Bytes().begin())) return;
  }
  // A changed value never overwrites its old bytes: a reader or a cut between this write and
  // the fixed part would see the new bytes under the old fields.
  const std::int64_t position = fileSize;
  plain.SetPosition(0);
  const std::int32_t storedSize = WriteBlob(plain, position, fieldNo);
  const std::int64_t areaSize = BlobAreaSize(storedSize);
  WriteZeros(position + storedSize, position + areaSize);
  blob.DataOffset = static_cast<std::int32_t>(position);
  blob.DataSize = storedSize;
  blob.AreaSize = static_cast<std::int32_t>(areaSize);
  blob.Write(slot);
}

void TVdbTableIO::RewriteRecord(TFieldBuffers& buffers, std::int32_t recIndex,
                                const TOnRecordMoved& onRecordMoved, TKnownPlace known) {
  TVdbFileIO& fileIO = FileIO();
  CheckBuffers(buffers);
  RequireLiveRecord(recIndex);
  TVdbFileLock lock(fileIO);
  // In a batch the cursor's search or edit read the record under this very hold: unless a write
  // came since, those are the stored bytes.
  std::vector<std::uint8_t> fixedPart(static_cast<std::size_t>(recordSize_));
  const std::int32_t probedOffset = recordTabItems_[static_cast<std::size_t>(recIndex)].DataOffset;
  const bool probed = ProbedPartValid(probedOffset);
  if (probed) fixedPart = probed_.Bytes;
  const std::uint64_t probedWrites = fileIO.WriteCount();
  TChangeScope scope(*this);
  bool fresh = BeginChange(false);
  RecheckLive(recIndex);
  const TOrderEntry entry{recordTabItems_[static_cast<std::size_t>(recIndex)].DataOffset, recIndex};
  if (!probed || entry.DataOffset != probedOffset || fileIO.WriteCount() != probedWrites) {
    fileIO.ReadBuffer(fixedPart.data(), entry.DataOffset, fixedPart.size());
  }
  // An AutoInc buffer of 0 keeps the stored value; the buffer takes it, so that the key the
  // indexes are kept by is the stored one.
  if (autoIncField_ >= 0 && buffers[static_cast<std::size_t>(autoIncField_)].InUse) {
    TFieldBufferItem& item = buffers[static_cast<std::size_t>(autoIncField_)];
    if (Read<std::int32_t>(item.Buffer, static_cast<std::size_t>(item.DataSize)) == 0 &&
        item.DataSize >= 4) {
      std::uint8_t* slot =
          fixedPart.data() + fieldOffsets_[static_cast<std::size_t>(autoIncField_)];
      fileIO.DecodeBuffer(slot, item.Buffer, 4, FieldEncrypted(autoIncField_));
    }
  }
  CutStrings(buffers);

  // Where the record is and where it goes in every index, as positions of the list with it
  // (old, new) and of the list without it (insert).
  struct TMove {
    int Old = 0;
    int New = 0;
    int Insert = 0;
  };
  std::vector<TMove> moves(indexes_.size());
  TKeyValues key;
  bool again = false;
  while (true) {
    // After a reload the stored record is read again: another writer may have changed it.
    if (again) fileIO.ReadBuffer(fixedPart.data(), entry.DataOffset, fixedPart.size());
    again = true;
    // A unique index whose key keeps its stored bytes needs neither the check nor a move: the
    // record is the only one with that key and stays where it is.
    std::vector<std::uint8_t> unchanged(indexes_.size(), 0);
    for (int index = 0; index < IndexCount(); ++index) {
      const TVdbIndexOptions options = indexes_[static_cast<std::size_t>(index)].Options;
      unchanged[static_cast<std::size_t>(index)] =
          (options.Contains(tiPrimary) || options.Contains(tiUnique)) &&
          KeyKeepsStoredBytes(index, buffers, fixedPart);
    }
    // Only the orders the record moves in are needed: at a million rows the load of one nobody
    // has used is most of a first update's cost.
    LoadOrdersForChange(unchanged);
    // Nor does it need the sort keys of its texts: none is made, and the record's kept ones
    // are dropped with the others below, to be read again when a search needs them.
    key = KeyValuesOf(buffers, &entry, &unchanged);
    int conflict = -1;
    const std::vector<TSearchResult> uniqueSearches =
        CheckUnique(key, recIndex, conflict, &unchanged);
    if (conflict >= 0) {
      const TOrderList& list = indexLists_[static_cast<std::size_t>(conflict)];
      const TOrderEntry& match = list[uniqueSearches[static_cast<std::size_t>(conflict)].Position];
      if (fresh || MatchVerified(conflict, match)) {
        DatabaseError("Invalid unique field value '%s'", KeyText(key, conflict));
      }
      ReloadForChange();
      RecheckLive(recIndex);
      fresh = true;
      continue;
    }
    bool verified = true;
    for (int index = 0; index < IndexCount() && verified; ++index) {
      TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
      TMove& move = moves[static_cast<std::size_t>(index)];
      if (unchanged[static_cast<std::size_t>(index)]) {
        move = TMove{};
        continue;
      }
      move.Old = PlaceInIndex(index, recIndex, known);
      // What the checks and the links read about the old place and the new one lies far
      // apart at a million rows: it is fetched while the new place is searched.
      PrefetchPlace(index, move.Old, -1, false);
      list.Erase(move.Old);
      move.Insert = InsertPosition(key, index);
      PrefetchPlace(index, move.Insert, move.Old, true);
      list.Insert(move.Old, entry);
      move.New = move.Old < move.Insert ? move.Insert + 1 : move.Insert;
      verified = fresh || (LinkVerified(index, move.Old) &&
                           PlaceVerified(index, key, move.Insert, move.Old, recIndex));
    }
    if (verified) break;
    ReloadForChange();
    RecheckLive(recIndex);
    fresh = true;
  }

  // 1. New blob areas, a raised AutoInc counter, and the record out of the chains it leaves.
  for (int fieldNo = 0; fieldNo < FieldCount(); ++fieldNo) {
    const TFieldBufferItem& item = buffers[static_cast<std::size_t>(fieldNo)];
    if (!item.InUse) continue;
    std::uint8_t* slot = fixedPart.data() + fieldOffsets_[static_cast<std::size_t>(fieldNo)];
    if (IsBlobField(fieldNo)) {
      RewriteBlob(item.Blob->Value(), fieldNo, recIndex, slot);
      continue;
    }
    const auto size = static_cast<std::size_t>(SlotSize(fieldNo));
    std::vector<std::uint8_t> value(size, 0);
    std::memcpy(value.data(), item.Buffer,
                std::min(size, static_cast<std::size_t>(std::max(item.DataSize, 0))));
    fileIO.EncodeBuffer(value.data(), slot, size, FieldEncrypted(fieldNo));
    if (fieldNo == autoIncField_) {
      const std::int32_t number = le::GetInt32(value.data());
      if (number > header_.AutoIncCounter) {
        header_.AutoIncCounter = number;
        WriteAutoIncCounter();
      }
    }
  }
  for (int index = 0; index < IndexCount(); ++index) {
    const TMove& move = moves[static_cast<std::size_t>(index)];
    if (move.New == move.Old) continue;
    const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    UnlinkFromChain(index, recIndex, move.Old == 0 ? -1 : list[move.Old - 1].RecIndex);
  }
  // 2. The commit: the new values in place. A record never moves; only its blob areas may.
  WriteOutsideItems(fixedPart.data(), entry.DataOffset, fixedPart.size());
  // 3. The record linked at its new places.
  for (int index = 0; index < IndexCount(); ++index) {
    const TMove& move = moves[static_cast<std::size_t>(index)];
    if (move.New == move.Old) continue;
    const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    // The predecessor in the list without the record.
    const int before = move.Insert - 1;
    LinkIntoChain(index, recIndex,
                  before < 0 ? -1 : list[before >= move.Old ? before + 1 : before].RecIndex);
  }

  ForgetKeyValues(recIndex);
  RememberKeyValues(recIndex, key);
  for (int index = 0; index < IndexCount(); ++index) {
    const TMove& move = moves[static_cast<std::size_t>(index)];
    if (move.New == move.Old) continue;
    if (onRecordMoved) onRecordMoved(index, move.Old, move.New);
    TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
    list.Erase(move.Old);
    list.Insert(move.Insert, entry);
  }
  KeepForNextRead(fixedPart.data(), entry.DataOffset);
}

void TVdbTableIO::RemoveRecord(std::int32_t recIndex, TKnownPlace known) {
  TVdbFileIO& fileIO = FileIO();
  RequireLiveRecord(recIndex);
  TVdbFileLock lock(fileIO);
  TChangeScope scope(*this);
  BeginChange(false);
  RecheckLive(recIndex);
  // The commit is the whole change: the chains keep the record, and loaders skip it.
  MarkDeleted(recIndex);
  recordTabItems_[static_cast<std::size_t>(recIndex)].DeleteFlag = true;
  for (int index = 0; index < IndexCount(); ++index) {
    const int position = PlaceInIndex(index, recIndex, known);
    if (position >= 0) indexLists_[static_cast<std::size_t>(index)].Erase(position);
  }
  if (physicalLoaded_) physicalList_.Erase(physicalList_.IndexOfSortedRecord(recIndex));
  ForgetKeyValues(recIndex);
}

int TVdbTableIO::PlaceInIndex(int index, std::int32_t recIndex, const TKnownPlace& known) const {
  const TOrderList& list = indexLists_[static_cast<std::size_t>(index)];
  // A record index appears once in a list, so the entry there is the record's only place.
  if (known.Order == index && known.Position >= 0 && known.Position < list.Count() &&
      list[known.Position].RecIndex == recIndex) {
    return known.Position;
  }
  return list.IndexOfRecord(recIndex);
}

// --- Reading ------------------------------------------------------------------------------------

void TVdbTableIO::ReadRecord(TFieldBuffers& buffers, const TOrderList& list, int position) {
  TVdbFileIO& fileIO = FileIO();
  CheckBuffers(buffers);
  const TOrderEntry& entry = list[position];
  fixedPart_.resize(static_cast<std::size_t>(recordSize_));
  ReadFixedPart(list, position);
  for (std::size_t fieldNo = 0; fieldNo < fieldPlans_.size(); ++fieldNo) {
    TFieldBufferItem& item = buffers[fieldNo];
    if (!item.InUse) continue;
    const TFieldPlan& plan = fieldPlans_[fieldNo];
    std::uint8_t* slot = fixedPart_.data() + plan.SlotOffset;
    if (plan.Blob) {
      item.Blob->AssignStored(fileIO, entry.DataOffset + plan.SlotOffset, plan.Encrypted,
                              plan.Compressed);
      continue;
    }
    const auto size = plan.SlotSize;
    // Decrypted whole, in place in the scratch copy, as the slot was encrypted whole.
    if (plan.Encrypted) fileIO.DecodeBuffer(slot, slot, size, true);
    const auto wanted = static_cast<std::size_t>(std::max(item.DataSize, 0));
    std::memcpy(item.Buffer, slot, std::min(size, wanted));
    if (wanted > size)
      std::memset(static_cast<std::uint8_t*>(item.Buffer) + size, 0, wanted - size);
  }
}

void TVdbTableIO::ReadFixedPart(const TOrderList& list, int position) {
  TVdbFileIO& fileIO = FileIO();
  const TOrderEntry& entry = list[position];
  const auto size = static_cast<std::size_t>(recordSize_);
  if (prefetchNext_ < prefetchOffsets_.size() &&
      prefetchOffsets_[prefetchNext_] == entry.DataOffset) {
    std::memcpy(fixedPart_.data(), prefetched_.data() + prefetchNext_ * size, size);
    ++prefetchNext_;
    lastRead_ = {list.Count(), position, entry.DataOffset};
    return;
  }
  // A walk (this read follows the previous one in the same list) reads the next records as
  // well, all under one consistent read, rather than taking the lock for every record.
  const bool walking = position > 0 && lastRead_.Count == list.Count() &&
                       lastRead_.Position == position - 1 &&
                       lastRead_.DataOffset == list[position - 1].DataOffset;
  lastRead_ = {list.Count(), position, entry.DataOffset};
  prefetchOffsets_.clear();
  prefetchNext_ = 0;
  if (!walking) {
    if (ProbedPartValid(entry.DataOffset)) {
      std::memcpy(fixedPart_.data(), probed_.Bytes.data(), size);
      return;
    }
    TVdbConsistentRead consistent(fileIO, entry.DataOffset, size);
    fileIO.ReadBuffer(fixedPart_.data(), entry.DataOffset, size);
    // In a batch an edit reads the record again, and the rewrite after it, under this hold.
    if (const std::uint64_t hold = fileIO.ReadHold(); hold != 0) {
      probed_.Bytes = fixedPart_;
      probed_.DataOffset = entry.DataOffset;
      probed_.Hold = hold;
      probed_.Writes = fileIO.WriteCount();
    }
    return;
  }
  const int last = std::min(list.Count(), position + kPrefetchedRecords);
  prefetched_.resize(static_cast<std::size_t>(last - position) * size);
  {
    TVdbConsistentRead consistent(fileIO);
    for (int next = position; next < last; ++next) {
      const std::int32_t offset = list[next].DataOffset;
      fileIO.ReadBuffer(prefetched_.data() + prefetchOffsets_.size() * size, offset, size);
      prefetchOffsets_.push_back(offset);
    }
  }
  std::memcpy(fixedPart_.data(), prefetched_.data(), size);
  prefetchNext_ = 1;
}

void TVdbTableIO::KeepForNextRead(const std::uint8_t* fixedPart, std::int32_t dataOffset) {
  prefetched_.assign(fixedPart, fixedPart + recordSize_);
  prefetchOffsets_.assign(1, dataOffset);
  prefetchNext_ = 0;
  lastRead_ = {};
}

void TVdbTableIO::PrefetchRecord(const TOrderList& list, int position) {
  if (position < 0 || position >= list.Count()) return;
  TVdbFileIO& fileIO = FileIO();
  const std::int32_t dataOffset = list[position].DataOffset;
  fixedPart_.resize(static_cast<std::size_t>(recordSize_));
  {
    TVdbConsistentRead consistent(fileIO, dataOffset, fixedPart_.size());
    fileIO.ReadBuffer(fixedPart_.data(), dataOffset, fixedPart_.size());
  }
  KeepForNextRead(fixedPart_.data(), dataOffset);
}

void TVdbTableIO::ForgetPrefetched() {
  prefetchOffsets_.clear();
  prefetchNext_ = 0;
  lastRead_ = {};
  probed_.DataOffset = -1;
}

bool TVdbTableIO::ProbedPartValid(std::int32_t dataOffset) const {
  // Another writer may change the record once the lock is given back, and a write of ours may
  // have changed it under the same hold.
  if (probed_.DataOffset != dataOffset || probed_.DataOffset < 0) return false;
  const TVdbFileIO& fileIO = FileIO();
  return fileIO.ReadHold() == probed_.Hold && fileIO.WriteCount() == probed_.Writes &&
         probed_.Bytes.size() == static_cast<std::size_t>(recordSize_);
}

const std::uint8_t* TVdbTableIO::ReadStoredRecord(const TOrderList& list, int position) {
  TVdbFileIO& fileIO = FileIO();
  const TOrderEntry& entry = list[position];
  fixedPart_.resize(static_cast<std::size_t>(recordSize_));
  TVdbConsistentRead consistent(fileIO, entry.DataOffset, fixedPart_.size());
  // A walk's records mostly lie in the read-ahead window already: no copy of them is needed.
  if (const std::uint8_t* stored = fileIO.ReadView(entry.DataOffset, fixedPart_.size()))
    return stored;
  fileIO.ReadBuffer(fixedPart_.data(), entry.DataOffset, fixedPart_.size());
  return fixedPart_.data();
}

bool TVdbTableIO::FieldStoredPlain(int fieldNo) const {
  if (fieldNo < 0 || static_cast<std::size_t>(fieldNo) >= fieldPlans_.size()) return false;
  const TFieldPlan& plan = fieldPlans_[static_cast<std::size_t>(fieldNo)];
  return !plan.Blob && !plan.Encrypted;
}

void TVdbTableIO::ReadKeyField(std::int32_t recIndex, int fieldNo, TMemoryStream& stream) {
  if (fieldNo < 0 || fieldNo >= FieldCount()) {
    DatabaseError("Field %d of table '%s' does not exist", fieldNo, tableName_);
  }
  if (recIndex < 0 || recIndex >= static_cast<std::int32_t>(recordTabItems_.size())) {
    DatabaseError("Record %d of table '%s' does not exist", recIndex, tableName_);
  }
  stream.Clear();
  const bool blob = IsBlobField(fieldNo);
  TVdbConsistentRead consistent(FileIO());
  FileIO().ReadFieldData(stream, RecordItemOffset(recIndex),
                         fieldOffsets_[static_cast<std::size_t>(fieldNo)],
                         blob ? TBlobSlot::kSize : SlotSize(fieldNo), blob, FieldEncrypted(fieldNo),
                         FieldCompressed(fieldNo));
}

}  // namespace vdb
