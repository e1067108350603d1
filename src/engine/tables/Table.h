#pragma once
// TVdbTable: the cursor over one table of a database. While open it holds its own copy of the
// order list of its current order (an index, or physical order), possibly narrowed by a range,
// the master link or a filter; a position in that copy; and the record buffers its field
// objects read and write. Changes go to the table's shared storage object TVdbTableIO.
//
// Several cursors may be open on one table: each keeps its own copy and notices, by the storage
// object's change count, when another cursor or writer changed the lists, and then copies them
// again (keeping its current record) before it reads or places anything.
// A cursor belongs to one thread. Failures raise EDatabaseError.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/FileIO.h"
#include "engine/tables/DataSource.h"
#include "engine/tables/TableIO.h"
#include "engine/tables/VdbDataSet.h"

namespace vdb {

class TFilterParser;

// The cursor's description of a field and of an index, built at open.
struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;  // declared characters for string-like fields, 0 otherwise
  bool Required = false;
};
using TFieldDefs = std::vector<TFieldDef>;

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names joined with ","
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};
using TIndexDefs = std::vector<TIndexDef>;

// Locate options: bit 0 case-insensitive, bit 1 partial key.
enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
class TLocateOptions {
 public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(std::initializer_list<TLocateOption> options) {
    for (const TLocateOption option : options) bits_ |= static_cast<std::uint8_t>(1u << option);
  }
  constexpr bool Contains(TLocateOption option) const { return (bits_ >> option) & 1u; }

 private:
  std::uint8_t bits_ = 0;
};

// The wait cursor shown while a cursor filters, when its session's SQLHourGlass is set; the user
// interface sets it (true: busy, false: normal).
using TWaitCursorHook = std::function<void(bool busy)>;
void SetWaitCursorHook(TWaitCursorHook hook);

class TVdbTable : public TVdbDataSet {
 public:
  TVdbTable();
  ~TVdbTable() override;

  // Binding. Setting DatabaseName also empties TableName and IndexName, so it is set first.
  void SetDatabaseName(const std::string& value) override;
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value);
  const std::string& IndexName() const { return indexName_; }
  // At any time: while open the cursor changes its order and goes to the first record.
  void SetIndexName(const std::string& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  // Built at open.
  const TFieldDefs& FieldDefs() const { return fieldDefs_; }
  const TIndexDefs& IndexDefs() const { return indexDefs_; }
  // Number of the index that gives the order, -1 for physical order.
  int CurrentIndex() const { return currentIndex_; }
  // The storage object while open (not owned), else nullptr.
  TVdbTableIO* TableIO() const { return tableIO_; }

  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int value) override;

  // Key searches over the current index, or a named one.
  bool FindKey(const TFieldValues& values);
  bool FindKeyInIndex(const std::string& indexName, const TFieldValues& values);
  // Ranges over the current index: every record whose leading key lies between the two keys.
  void SetRange(const TFieldValues& startValues, const TFieldValues& endValues);
  void ApplyRange();
  void CancelRange();
  bool Ranged() const { return ranged_; }
  int KeyFieldCount() const { return keyFieldCount_; }

  // Search by field values (names separated by ";"): the found record becomes current.
  bool Locate(const std::string& fieldNames, const TFieldValues& values, TLocateOptions options);
  // The values of the result fields of the found record (one per name); empty when none is
  // found. The cursor does not move.
  TFieldValues Lookup(const std::string& fieldNames, const TFieldValues& values,
                      const std::string& resultFields);

  // The next record that passes the filter, whether Filtered is set or not.
  bool FindFirst();
  bool FindNext();
  bool FindPrior();
  bool FindLast();

  // Master link: the detail follows the master's current record by a range on its current
  // index. The source is not owned.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& value);

  TFilterProgressEvent OnFilterProgress;

  // While the filter scans stored records directly, their values; else the buffer's.
  const std::uint8_t* FilterFieldValue(int fieldIndex) const override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  TGetResult GetRecord(TGetMode mode) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalEdit() override;
  bool CanModify() const override;
  void AfterStateOpened() override;
  void InternalGotoBookmark(TBookmark bookmark) override;
  void ApplyFilter() override;
  void RemoveFilter() override;
  void CheckFilterText(const std::string& text) override;
  bool RecordPasses() override;

 private:
  class TMasterLink;
  class TBufferGuard;

  void ResolveIndex();
  void CopyOrderList();
  // Copies the current order again (range, master link and filter applied again), keeping the
  // current record by record index.
  void Recopy();
  void SyncWithStorage();
  // Copies again when another change came first; true when it did.
  bool PlaceStaleChange();
  // Position of the record in the copy, trying the current position first; -1 when absent.
  int PositionOf(TBookmark bookmark) const;
  // Position of the record in the copy, through the storage list's record map while the copy
  // is still that list; -1 when absent.
  int PositionInCopy(TBookmark bookmark) const;
  void KeepCopyAfterChange(std::uint64_t changeCountBefore);
  // The field buffers over a record buffer, made once per buffer.
  TFieldBuffers& BuffersOver(TRecordBuffer& buffer);
  void ReadAt(TRecordBuffer& buffer, int position);
  // Reads the record at the position into the current buffer; the message when there is none.
  void ReadPosition(const char* message);
  int IndexByName(const std::string& name) const;
  void CheckIndexActive() const;
  void FillKeyBuffer(TRecordBuffer& buffer, int index, const TFieldValues& values);
  void NarrowCopy(const TOrderList& source, TRecordBuffer& startKey, TRecordBuffer& endKey,
                  int keyFieldCount);
  void ApplyMasterLink();
  void MasterEvent(TDataEvent event);
  std::vector<TField*> LocateFields(const std::string& fieldNames, TRecordBuffer& scratch,
                                    const TFieldValues& values);
  int LocateRecord(const std::vector<TField*>& fields, TRecordBuffer& scratch,
                   TLocateOptions options);
  bool FindPassing(bool forward, bool fromEnd);
  // A read-ahead window over the database file for the scope of one pass over the records.
  void OpenReadAhead(std::optional<TVdbReadAhead>& scope) const;
  // One consistent read of the database file for the scope of an operation's reads.
  void OpenConsistentRead(std::optional<TVdbConsistentRead>& scope) const;
  void RunFilter();
  // True when the filter can test each record's stored bytes where they were read: no handler,
  // no encrypted, blob-like or calculated field in the expression. Fills directOffsets_.
  bool PrepareDirectScan();
  void OnRecordInserted(int order, int position, const TOrderEntry& entry);
  void OnRecordMoved(int index, int oldPosition, int newPosition);

  std::string tableName_;
  std::string indexName_;
  bool readOnly_ = false;
  TFieldDefs fieldDefs_;
  TIndexDefs indexDefs_;
  TVdbTableIO* tableIO_ = nullptr;  // not owned: belongs to the database
  bool attached_ = false;
  int currentIndex_ = -1;
  TOrderList copy_;
  int position_ = -1;
  std::uint64_t copiedChangeCount_ = 0;
  // OnRecordInserted let go of the copy, which takes the storage list after the insert.
  bool shareAfterInsert_ = false;
  bool ranged_ = false;
  int keyFieldCount_ = 0;
  int rangeKeyFieldCount_ = 0;  // of the range in force
  std::unique_ptr<TFilterParser> filterParser_;
  std::unique_ptr<TMasterLink> masterLink_;
  std::string masterFields_;
  bool masterRanged_ = false;
  bool inMasterEvent_ = false;
  bool appendNewRecord_ = true;
  TBookmark insertAnchor_ = -1;  // the record current when Insert began
  // During a direct scan: the stored record being tested, and where each field object's value
  // lies in it (-1: not read by the expression).
  const std::uint8_t* directRecord_ = nullptr;
  std::vector<std::int32_t> directOffsets_;
};

}  // namespace vdb
