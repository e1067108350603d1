#pragma once
// The storage object of one table of a connected database (TVdbTableIO): it loads the table's
// definitions and record directory, keeps the live records in physical order and in the order
// of every index, performs every insert, rewrite and remove with the unique checks, AutoInc
// numbering and the on-disk index chains, reads records and key fields back, and offers the key
// comparison and halving searches through which cursors find records.
//
// Every access goes through the database's TVdbFileIO, and every load and change runs between
// its Lock and Unlock. Several writers (other database objects, other programs) may change the
// file: under the lock a change first reads the table header again and reloads when it changed;
// then it checks in the file every fact its decision rests on (the neighbours it links between
// in each chain, their keys, the record a unique check matched) and reloads when one differs,
// so each change is right whatever others did since our load. Changes are written in an order
// that leaves the file readable after a cut at any write; what a cut can leave unfinished is
// healed in memory by the load and mended on disk by the next change or by Repair. A change
// that fails after writing makes the object reload before its next operation. Failures raise
// EDatabaseError. Not thread-safe: all calls come from the thread that owns the database.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/OrderList.h"

namespace vdb {

class TVdbDatabase;
class TVdbFileIO;
class TStream;
class TMemoryStream;

// What the storage object needs of a blob-like field's value in a cursor's record buffer (the
// cursor's lazy blob stream implements it).
class TVdbBlobValue {
 public:
  virtual ~TVdbBlobValue() = default;
  // Binds the value to the stored blob whose TBlobSlot lies at slotPosition in the file; its
  // bytes are read, decoded with the given flags, when first used.
  virtual void AssignStored(TVdbFileIO& fileIO, std::int64_t slotPosition, bool encrypted,
                            bool compressed) = 0;
  // The whole value, read from the file first when it was not read yet.
  virtual TStream& Value() = 0;
};

// One table field of a record handed between a cursor and the storage object.
struct TFieldBufferItem {
  // The value in its stored form (non-blob fields): DataSize bytes.
  void* Buffer = nullptr;
  // The value of a blob-like field.
  TVdbBlobValue* Blob = nullptr;
  TFieldType FieldType = ftUnknown;
  std::int32_t DataSize = 0;  // string-like: declared size plus 1
  // False for a table field the cursor has no field object for: neither read nor written (an
  // inserted record keeps zero bytes there).
  bool InUse = true;
};
using TFieldBuffers = std::vector<TFieldBufferItem>;

// Callbacks of the cursor that makes a change. Order -1 is the physical order. Each one is
// called before the storage object's list of that order takes the change it announces.
using TOnRecordInserted = std::function<void(int order, int position, const TOrderEntry& entry)>;
using TOnRecordMoved = std::function<void(int index, int oldPosition, int newPosition)>;

// Outcome of a search: -2 when the list is empty; 0 when an entry with an equal key was found;
// -1 when the key sorts before the entry at Position; 1 when it sorts after it.
struct TSearchResult {
  int Position = -1;
  int Outcome = -2;
};

// Where a caller saw a record in one of a table's index lists (a cursor whose copy shares that
// list's nodes): a change takes that place where the list still holds the record there, which at
// a million rows spares the search for its place and, at the first change, the record map of the
// whole order. No index's by default.
struct TKnownPlace {
  int Order = -1;
  int Position = -1;
};

class TVdbTableIO {
 public:
  static constexpr int kPhysicalOrder = -1;
  // Attempts of the blob write-verify loop of the CRC32 option before it gives up.
  static constexpr int kMaxVerifiedWriteAttempts = 3;

  // The database is the owner and outlives this object.
  TVdbTableIO(TVdbDatabase& database, std::string tableName);
  ~TVdbTableIO();
  TVdbTableIO(const TVdbTableIO&) = delete;
  TVdbTableIO& operator=(const TVdbTableIO&) = delete;

  const std::string& TableName() const { return tableName_; }
  int TableNumber() const { return tableNumber_; }
  int UserCount() const { return userCount_; }

  // Loads the table when the user count goes from 0 to 1; drops every in-memory state when it
  // comes back to 0 (it never goes below 0). A file opened exclusively and a memory database
  // keep the loaded table until the database disconnects: this object sees every change then.
  void Attach();
  void Detach();

  // Advances whenever the lists change: at every load and after every change made through this
  // object. Inside a callback it still holds the value from before the announced change, so a
  // cursor whose copy was taken at that value can place the change straight into its copy; with
  // any other value the cursor copies the list again first.
  std::uint64_t ChangeCount() const { return changeCount_; }

  // Definitions of the loaded table.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const std::string& FieldName(int fieldNo) const { return fields_.at(fieldNo).FieldName; }
  TFieldType FieldType(int fieldNo) const;
  std::int32_t FieldSize(int fieldNo) const { return fields_.at(fieldNo).DataSize; }
  std::uint8_t FieldDPMode(int fieldNo) const { return fields_.at(fieldNo).DPMode; }
  std::int32_t FieldOffset(int fieldNo) const { return fieldOffsets_.at(fieldNo); }
  std::int32_t RecordSize() const { return recordSize_; }
  int AutoIncField() const { return autoIncField_; }
  int IndexCount() const { return static_cast<int>(indexes_.size()); }
  const std::string& IndexName(int index) const { return indexes_.at(index).Name; }
  TVdbIndexOptions IndexOptions(int index) const { return indexes_.at(index).Options; }
  const TIntegerAry& IndexFields(int index) const { return indexes_.at(index).Fields; }
  std::int32_t RecordTotal() const { return header_.RecordTotal; }
  std::int32_t AutoIncCounter() const { return header_.AutoIncCounter; }

  // The shared list of an order (-1 physical, 0 and up the indexes), loaded on first use.
  const TOrderList& OrderList(int order);
  // Number of the first index with tiPrimary, -1 when none.
  int FirstPrimaryIndex() const;

  // Strings in the buffers are cut to their declared size; an AutoInc buffer of 0 receives its
  // number.
  void InsertRecord(TFieldBuffers& buffers, const TOnRecordInserted& onRecordInserted = {});
  // Inserts this table deferred in a batch did not reach the file: the lists are loaded again
  // from what it holds (under the batch's lock).
  void DeferredWritesLost() { RecoverAfterFailure(); }
  // A rewrite and a remove take the record index of a record live in our lists, and may be told
  // where the caller saw it (TKnownPlace).
  void RewriteRecord(TFieldBuffers& buffers, std::int32_t recIndex,
                     const TOnRecordMoved& onRecordMoved = {}, TKnownPlace known = {});
  void RemoveRecord(std::int32_t recIndex, TKnownPlace known = {});
  // Fills the buffers whose InUse is true from the record at the position of the list.
  // Right after a change, reading the record it wrote (or the one PrefetchRecord read) costs
  // no read of the file: those bytes came from under the lock.
  void ReadRecord(TFieldBuffers& buffers, const TOrderList& list, int position);
  // Reads the record at the position of the list (under the lock the caller holds, or a
  // consistent read) for the next ReadRecord of it, so that a change and the read of the record
  // that becomes current take the lock once.
  void PrefetchRecord(const TOrderList& list, int position);
  // The record's fixed part as stored (RecordSize bytes, encrypted slots as they are), valid
  // until the next read of a record.
  const std::uint8_t* ReadStoredRecord(const TOrderList& list, int position);
  // The field's stored bytes are its value: neither blob-like nor encrypted.
  bool FieldStoredPlain(int fieldNo) const;
  // The field's stored value of a record, decoded, into the stream (emptied first).
  void ReadKeyField(std::int32_t recIndex, int fieldNo, TMemoryStream& stream);

  // Unfinished changes the last load found and healed in memory: live records an index chain on
  // disk does not reach (placed by their key), and inserts cut short before their data was
  // complete (left out). The next change, or Repair, mends them on disk.
  int UnfinishedChanges() const {
    return static_cast<int>(pendingLinks_.size() + unfinishedInserts_.size());
  }
  // Under the lock: loads the table again and mends every unfinished change on disk; returns how
  // many there were.
  int Repair();
  // Under the lock: re-links every index whose chain is not in the order of today's collation
  // (a file an earlier version or another platform ordered otherwise) and returns their names.
  // Each new chain is written beside the old one and takes its place with the table header's
  // write, so a cut leaves the old chain or the new one.
  std::vector<std::string> Relink();

  // Compares a key value (left) with a stored value (right) of one field type: -1, 0 or 1.
  // Text types compare as texts up to their first zero byte by the locale collation. With the
  // partial flag a key text compares as a prefix: the characters before its first "*" when it
  // has one, else all of its characters, are compared with as many leading characters of the
  // stored text (so "Jo*" and "Jo" both match "John"); a "*" in the stored text is data.
  static int CompareKeyValue(const void* keyValue, std::size_t keySize, const void* storedValue,
                             std::size_t storedSize, TFieldType fieldType, bool caseInsensitive,
                             bool partial);

  // Halving searches over a list in the index's order (this object's list or a cursor's copy of
  // it), over the first keyFieldCount fields of the index (0: all).
  TSearchResult SearchKey(const TFieldBuffers& key, const TOrderList& list, int index,
                          int keyFieldCount, bool partial);
  // As SearchKey, but with outcome 0 the position is that of the first (or the last) entry with
  // an equal key.
  TSearchResult SearchKeyBound(const TFieldBuffers& key, const TOrderList& list, int index,
                               int keyFieldCount, bool partial, bool first);
  // Where a record with this key goes in the index's own list.
  int FindInsertPosition(const TFieldBuffers& key, int index);
  // Position of the record of list[position] in the other list, -1 when outside the list or not
  // in the other one.
  int MapPosition(const TOrderList& list, int position, const TOrderList& other) const;

 private:
  struct TIndexDef {
    std::string Name;
    TVdbIndexOptions Options;
    TIntegerAry Fields;
  };
  // Decoded stored key values of one field, by record index, filled as searches probe them:
  // numbers in fixed-size slots side by side, blob values one by one. Text fields keep, for
  // each case mode, the leading bytes of the collation sort key and the text itself (in one
  // arena), in a table that grows with the records probed rather than with the table. The
  // leading bytes decide most probes; the others compare the texts, and make the whole sort key
  // only when the texts differ: a sort key is several times longer than its text.
  static constexpr std::size_t kSortKeyPrefixSize = 20;
  struct TSortKeyRef {
    std::int32_t RecIndex = -1;  // -1: a free place of the table
    std::uint32_t Offset = 0;    // of the text in the arena
    std::uint16_t TextLength = 0;
    std::uint8_t Length = 0;  // of the sort key, as TSortKeys::Put tells it
    std::array<char, kSortKeyPrefixSize> Prefix{};
  };
  // Two to a cache line; no text is longer than its 16-bit length holds.
  static_assert(sizeof(TSortKeyRef) == 32);
  static_assert(kMaxStringFieldSize < 0xFFFF);
  struct TSortKeys {
    std::vector<TSortKeyRef> Refs;  // open addressing, a power of two long
    std::size_t Used = 0;
    // The texts, in chunks that never move, so that growing copies nothing and leaves little
    // unused: a text's offset holds the chunk's number above its place in the chunk (16 bits).
    std::vector<std::unique_ptr<char[]>> Chunks;
    std::size_t ChunkUsed = 0;
    std::size_t ChunkSize = 0;
    const TSortKeyRef* Find(std::int32_t recIndex) const;
    // Starts fetching the place Find would look at first.
    void Prefetch(std::int32_t recIndex) const;
    // Adds or replaces: the text up to its first zero byte, and the leading bytes of its sort
    // key with the key's length (more than kSortKeyPrefixSize: longer than those). References
    // taken before no longer hold.
    const TSortKeyRef& Put(std::int32_t recIndex, std::string_view text, std::string_view keyPrefix,
                           std::size_t keyLength);
    void Erase(std::int32_t recIndex);
    std::string_view TextOf(const TSortKeyRef& ref) const {
      return std::string_view(Chunks[ref.Offset >> 16].get() + (ref.Offset & 0xFFFF),
                              ref.TextLength);
    }
  };
  struct TKeyCache {
    std::size_t SlotSize = 0;
    // A bit per record: it stays in the cache, where a byte per record would not at 1M rows.
    std::vector<bool> Present;
    std::vector<char> Slots;
    std::unordered_map<std::int32_t, std::string> Blobs;
    TSortKeys Sorted[2];
    std::string Text;  // the text last read, for StoredKeyValue's result
  };
  // A key: the stored values (slot bytes, or a blob's bytes) of the key fields, and the sort
  // keys of its text fields, by field number.
  struct TKeyValues {
    std::vector<std::string> Values;
    std::vector<std::string> SortKeys[2];
  };
  enum class TBound { None, First, Last };

  TVdbFileIO& FileIO() const;
  void Load();
  void LoadLocked();
  // No other writer can change the file, so the loaded table may outlive its last user.
  bool KeepsLoadedTable() const;
  // Under the lock: a kept table is used again unless the directory or its header moved on.
  void ReattachKept();
  void Unload();
  void LoadDefinitions();
  void LoadRecordTab();
  void LoadIndex(int index, std::int64_t fileSize);
  // Under the lock: the link of every record from the index's tab, its block offsets into blocks.
  std::vector<std::int32_t> ReadIndexLinks(int index, std::int64_t fileSize, TIntegerAry& blocks);
  // Each order's list is made when first used: a table opens without walking every chain.
  bool OrderLoaded(int order) const;
  void LoadOrder(int order);
  void LoadOrderLocked(int order);
  void LoadAllOrdersLocked();
  // Under the lock: another writer changed the table header since our copy.
  bool HeaderChanged();
  [[noreturn]] void Corrupt(const std::string& what) const;
  // Under the lock: reloads when another writer changed the table header since our copy, or
  // when a failed change left the lists in doubt; true when it loaded. Loads every order, or
  // with everyOrder false only those loaded before (see BeginChange).
  bool RefreshIfChanged(bool everyOrder = true);
  // Under the lock, at the start of every change: RefreshIfChanged, then the mending of what the
  // load healed in memory. True when the lists were loaded afresh under this lock. everyOrder
  // false: the change links the record into no chain it is not loaded for (a remove, or a
  // rewrite that calls LoadOrdersForChange), so an order not loaded yet may stay so.
  bool BeginChange(bool everyOrder = true);
  // Under the change's lock: loads the orders not loaded yet, but those skip marks (by index),
  // from the file as it is now, and writes the links their load found missing.
  void LoadOrdersForChange(const std::vector<std::uint8_t>& skip);
  // Under the lock, at the change of a batch from which on it trusts our lists (BeginChange):
  // makes our lists and caches what a load would make now, by reading the tabs and rebuilding
  // only what differs (see the proof there).
  void RefreshForBatch(bool everyOrder);
  bool AllOrdersLoaded() const;
  bool HeaderEqualsFile();
  // Sets liveCount to the live records of the tab.
  bool RecordTabEqualsFile(std::int32_t& liveCount);
  bool IndexListEqualsFile(int index, std::int32_t liveCount);
  // Under the lock: reload in the middle of a change whose checks against the file failed.
  void ReloadForChange();
  // The record's position in the index's list, -1 when it holds none.
  int PlaceInIndex(int index, std::int32_t recIndex, const TKnownPlace& known) const;
  // Writes on disk what the load healed in memory (see UnfinishedChanges).
  void MendLocked();
  // The live records of the index's list in the order of today's collation (ties keep their
  // place); empty when the list is in that order already.
  std::vector<std::int32_t> OrderByCollation(int index);
  void WriteChain(int index, const std::vector<std::int32_t>& chain);
  // After a change failed having written: reload, or failing that drop the lists until the
  // next operation reloads them.
  void RecoverAfterFailure();
  // Before a rewrite or remove takes the lock: fails for a record our lists do not hold live,
  // and starts fetching what RecheckLive reads.
  void RequireLiveRecord(std::int32_t recIndex);
  // Under the lock, before a rewrite or remove: fails when another writer deleted the record,
  // by the record tab's word, and the file's unless the hold trusts our lists.
  void RecheckLive(std::int32_t recIndex);
  bool LiveInRecordTab(std::int32_t recIndex) const;

  // Checks of our lists against the file, for a change made while another writer may have
  // changed the table since our load (every read goes to the file, none to the caches).
  bool FileRecordDeleted(std::int32_t recIndex);
  // The first live record after `from` (-1: the chain's start) in the index's chain on disk,
  // passing over deleted records and `skip`; -1 at the end, -2 for a link outside the table.
  std::int32_t FileLiveSuccessor(int index, std::int32_t from, std::int32_t skip);
  // The record's stored key fields of the index in the file equal our cached values.
  bool KeyMatchesFile(int index, const TOrderEntry& entry);
  // The record a unique check matched is live in the file with the key we compared.
  bool MatchVerified(int index, const TOrderEntry& entry);
  // A record with the key may go at `position` of the index's list without the entry at
  // skipPosition (-1: none): on disk the live records before and after that place follow each
  // other, and the one before them leads to the first (so it is still linked), with the keys we
  // hold and the key between them (strictly for a unique index; a key above the AutoInc
  // counter is above any key of the one before). skipRecord is the record being moved, passed
  // over on disk.
  bool PlaceVerified(int index, const TKeyValues& key, int position, int skipPosition,
                     std::int32_t skipRecord);
  // The index's only key field is the AutoInc field (ascending), and the key's number lies
  // above the table's AutoInc counter, so above every number stored.
  bool KeyAboveCounter(int index, const TKeyValues& key) const;
  // The record at position of the list is linked on disk right after its list predecessor,
  // which itself follows its own predecessor.
  bool LinkVerified(int index, int position);

  // The one function through which every stored key value is read.
  std::string_view StoredKeyValue(const TOrderEntry& entry, int fieldNo);
  // The decoded slot of a non-blob field read from the file under the lock the caller holds; a
  // small fixed part is read whole and kept (probed_), as it is mostly the record the search
  // ends on and the cursor reads next.
  void ReadKeySlot(const TOrderEntry& entry, int fieldNo, char* slot, std::size_t size);
  // The decoded stored value of a field read from the file, past the caches.
  std::string FileFieldValue(const TOrderEntry& entry, int fieldNo);
  const TSortKeyRef& StoredSortKey(const TOrderEntry& entry, int fieldNo, bool caseInsensitive);
  // CompareSortKeys of a key's sort key with a record's stored one; keyText is the key's text.
  int CompareStoredSortKey(std::string_view keyText, std::string_view keySortKey,
                           const TOrderEntry& entry, int fieldNo, bool caseInsensitive);
  void ForgetKeyValues(std::int32_t recIndex);
  // Fills the caches with the key just written for a record, so no search reads it back.
  void RememberKeyValues(std::int32_t recIndex, const TKeyValues& key);
  // Key values from buffers; a key field without a buffer takes the stored value of the record
  // (or zero bytes when there is none). The indexes that noSortKeys marks make no sort keys.
  TKeyValues KeyValuesOf(const TFieldBuffers& buffers, const TOrderEntry* record,
                         const std::vector<std::uint8_t>* noSortKeys = nullptr);
  // The same for the fields of one index only: what a search or a place in that order needs.
  TKeyValues IndexKeyValuesOf(const TFieldBuffers& buffers, const TOrderEntry* record, int index);
  TKeyValues EmptyKeyValues() const;
  // Adds the values of the index's fields that done does not mark yet, and marks them; with
  // sortKeys, the sort keys of its text fields in its case mode too.
  void AddIndexKey(TKeyValues& key, std::vector<std::uint8_t>& done, const TFieldBuffers& buffers,
                   const TOrderEntry* record, int index, bool sortKeys);
  std::string KeyValueOf(const TFieldBuffers& buffers, int fieldNo, const TOrderEntry* record);
  int CompareKey(const TKeyValues& key, const TOrderEntry& entry, int index, int keyFieldCount,
                 bool partial);
  // Starts fetching what CompareKey reads first of the entry from the caches.
  void PrefetchKey(const TOrderEntry& entry, int index, bool partial) const;
  TSearchResult Search(const TKeyValues& key, const TOrderList& list, int index, int keyFieldCount,
                       bool partial, TBound bound);
  int InsertPosition(const TKeyValues& key, int index);
  // The search result of every unique index (outcome -3 for the others and those skip marks);
  // sets conflict to the first unique index holding an equal key of another record, -1 when none.
  std::vector<TSearchResult> CheckUnique(const TKeyValues& key, std::int32_t rewrittenRecIndex,
                                         int& conflict,
                                         const std::vector<std::uint8_t>* skip = nullptr);
  // The buffers' values of the index's key fields are the bytes stored in the fixed part.
  bool KeyKeepsStoredBytes(int index, const TFieldBuffers& buffers,
                           const std::vector<std::uint8_t>& fixedPart);
  std::string KeyText(const TKeyValues& key, int index) const;

  bool IsBlobField(int fieldNo) const;
  bool FieldEncrypted(int fieldNo) const;
  bool FieldCompressed(int fieldNo) const;
  std::int32_t SlotSize(int fieldNo) const;
  void CutStrings(TFieldBuffers& buffers) const;
  void CheckBuffers(const TFieldBuffers& buffers) const;
  void WriteHeaderCounters(bool withAutoInc);
  void WriteAutoIncCounter();
  void WriteHeader();
  // Encodes a blob value and writes it at a position (verified when the CRC32 option is on);
  // returns the stored size.
  std::int32_t WriteBlob(TStream& value, std::int64_t position, int fieldNo);
  void WriteZeros(std::int64_t from, std::int64_t to);
  void WriteFirstRecIndex(int index);
  std::int64_t IndexItemOffset(int index, std::int32_t recIndex) const;
  std::int64_t RecordItemOffset(std::int32_t recIndex) const;
  // Hints for the checks and links of a change, whose reads at a million rows each wait for
  // memory far from the last: the record tab item and the index tab item of the record (for
  // FileLiveSuccessor), and its stored key fields of the index (for KeyMatchesFile).
  void PrefetchChainItems(int index, std::int32_t recIndex) const;
  void PrefetchKeySlots(int index, const TOrderEntry& entry) const;
  // Those of the two records before `position` of the index's list without the entry at
  // skipPosition (-1: none) and of the one at it, which LinkVerified, PlaceVerified and the
  // links read; with keys, also the key fields of the one before and the one at it.
  void PrefetchPlace(int index, int position, int skipPosition, bool keys) const;
  TIndexTabItem ReadIndexItem(int index, std::int32_t recIndex);
  void WriteIndexItem(int index, const TIndexTabItem& item);
  // The write steps of the changes, in the order described at "Changes" in TableIO.cpp.
  std::int32_t AppendRecordTabItem(std::int32_t recIndex);
  void WriteNewIndexItem(int index, const TIndexTabItem& item);
  void CommitNewRecord(bool withAutoInc);
  void LinkIntoChain(int index, std::int32_t recIndex, std::int32_t predecessor);
  void UnlinkFromChain(int index, std::int32_t recIndex, std::int32_t predecessor);
  // Writes a rewritten blob value into a new area at the end, unless the stored bytes already
  // equal it; updates the slot.
  void RewriteBlob(TStream& value, int fieldNo, std::int32_t recIndex, std::uint8_t* slot);

  TVdbDatabase& database_;
  std::string tableName_;
  int userCount_ = 0;
  int tableNumber_ = -1;
  std::uint64_t changeCount_ = 0;

  std::vector<TFieldTabItem> fields_;
  // How each field is read from a record's fixed part, worked out once per load.
  struct TFieldPlan {
    std::int32_t SlotOffset;
    std::size_t SlotSize;
    bool Blob;
    bool Encrypted;
    bool Compressed;
  };
  std::vector<TFieldPlan> fieldPlans_;
  std::vector<TIndexDef> indexes_;
  std::int32_t recordSize_ = 0;
  TIntegerAry fieldOffsets_;
  int autoIncField_ = -1;
  TTableHeader header_;
  TRecordTabItems recordTabItems_;
  TIntegerAry recordTabBlocks_;
  std::vector<TIntegerAry> indexTabBlocks_;
  TOrderList physicalList_;
  bool physicalLoaded_ = false;
  std::vector<TOrderList> indexLists_;
  std::vector<std::uint8_t> indexLoaded_;  // by index
  // The lock hold (TVdbFileIO::LockHold) under which each index's list was made, by index.
  std::vector<std::uint64_t> indexLoadHold_;
  std::vector<TKeyCache> keyCache_;      // by field number
  std::vector<std::uint8_t> fixedPart_;  // scratch for reading records

  // Healed by the load, mended by the next change (see UnfinishedChanges).
  struct TPendingLink {
    int Index;
    std::int32_t RecIndex;
  };
  std::vector<TPendingLink> pendingLinks_;
  std::vector<std::int32_t> unfinishedInserts_;
  // A change failed after writing and the reload failed too: the lists are dropped.
  bool reloadNeeded_ = false;
  // Records read ahead by a walk (ReadFixedPart): their fixed parts side by side and their data
  // offsets, the next one to hand out, and where the last read was (list count, position, data
  // offset) to see a walk.
  static constexpr int kPrefetchedRecords = 32;
  struct TLastRead {
    int Count = -1;
    int Position = -1;
    std::int32_t DataOffset = -1;
  };
  std::vector<std::uint8_t> prefetched_;
  std::vector<std::int32_t> prefetchOffsets_;
  std::size_t prefetchNext_ = 0;
  TLastRead lastRead_;
  // The fixed part of the last record whose key slot ReadKeySlot read, as stored: served to
  // ReadFixedPart only under the same hold of the lock (TVdbFileIO::ReadHold), before any write
  // through the file object, and until ForgetPrefetched.
  static constexpr std::int32_t kWholeProbeLimit = 512;
  // Such a read takes the whole page around the record (kProbeWindowSize bytes on their
  // boundary): it costs what the record's read costs, and the records beside it in the file
  // give their number keys to the caches already in use (KeepWindowKeys).
  static constexpr std::int64_t kProbeWindowSize = 4096;
  std::vector<std::uint8_t> probeWindow_;
  // Key fields whose slots the caches keep as stored: neither text, blob nor encrypted.
  std::vector<int> windowKeyFields_;
  void KeepWindowKeys(std::int32_t probed, std::int64_t windowStart, std::size_t windowSize);
  struct TProbedPart {
    std::int32_t DataOffset = -1;
    std::uint64_t Hold = 0;
    std::uint64_t Writes = 0;
    std::vector<std::uint8_t> Bytes;
  };
  TProbedPart probed_;
  bool ProbedPartValid(std::int32_t dataOffset) const;
  // The fixed part of the record at the position into fixedPart_.
  void ReadFixedPart(const TOrderList& list, int position);
  void ForgetPrefetched();
  // The fixed part of one record, read or written under the lock, for the next ReadFixedPart.
  void KeepForNextRead(const std::uint8_t* fixedPart, std::int32_t dataOffset);
  // A search's consistent read, taken by its first probe that reads the file (HoldSearchRead).
  int searchDepth_ = 0;
  std::optional<TVdbConsistentRead> searchRead_;
  void HoldSearchRead();
  // Tab items (of the record tab and the index tabs) read or written under the current hold of
  // the lock, by file position, so that the checks and links of a change read each item once.
  // Within one hold no other writer changes them and each write of ours to an item passes
  // WriteItem; any other write drops them, but for those WriteOutsideItems makes (record data,
  // header fields, new blocks), which lie outside every item.
  struct TItemRead {
    std::int64_t Position = 0;
    std::size_t Size = 0;
    std::array<std::uint8_t, TIndexTabItem::kSize> Bytes{};
  };
  static constexpr std::size_t kMaxItemReads = 32;
  std::vector<TItemRead> itemReads_;
  std::uint64_t itemReadsHold_ = 0;
  std::uint64_t itemReadsWrites_ = 0;
  bool ItemReadsValid() const;
  void RememberItem(std::int64_t position, const std::uint8_t* bytes, std::size_t size);
  void ReadItem(std::int64_t position, std::uint8_t* bytes, std::size_t size);
  // Reads the index-tab items of first and first + 1 with one read when they lie side by side
  // in a block, for the checks that read one after the other (a chain in record order, as an
  // AutoInc index's is).
  void ReadIndexItemPair(int index, std::int32_t first);
  void WriteItem(std::int64_t position, const std::uint8_t* bytes, std::size_t size);
  void WriteOutsideItems(const void* bytes, std::int64_t position, std::size_t size);
  // Key values (slot bytes, or a text's sort key of one case mode; Mode -1 for the slot) that
  // the current hold read from the file into the key cache, before any write of ours: the cache
  // holds the file's bytes there, so checking them against the file again reads nothing new.
  struct TKeyRead {
    std::int32_t RecIndex = 0;
    std::int32_t FieldNo = 0;
    int Mode = -1;
  };
  static constexpr std::size_t kMaxKeyReads = 64;
  std::vector<TKeyRead> keyReads_;
  std::uint64_t keyReadsHold_ = 0;
  std::uint64_t keyReadsWrites_ = 0;
  // The noted reads belong to the current hold and no write of ours came after them.
  bool KeyReadsCurrent() const;
  void NoteKeyRead(std::int32_t recIndex, int fieldNo, int mode);
  // Among the noted reads; asks nothing of KeyReadsCurrent.
  bool KeyReadThisHold(std::int32_t recIndex, int fieldNo, int mode) const;
  bool KeyFieldsReadThisHold(int index, std::int32_t recIndex) const;
  // Sets the record's DeleteFlag in the file.
  void MarkDeleted(std::int32_t recIndex);
  // The lock hold (TVdbFileIO::LockHold) in which our lists were last checked against the file,
  // 0 for none; and whether the change under way runs in that same hold.
  std::uint64_t checkedHold_ = 0;
  bool holdTrusted_ = false;
  // The batch hold whose changes check their own places as single ones do, as it has not made
  // enough of them yet for one check of our lists to cost less; 0 for none.
  std::uint64_t uncheckedHold_ = 0;
  std::int64_t uncheckedChanges_ = 0;
  class TChangeScope;
};

}  // namespace vdb
