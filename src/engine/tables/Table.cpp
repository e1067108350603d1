/*
 * Implements a table cursor that works on its own copy of one of the storage object's order lists,
 * with position_ as an index into that copy. Ranges, master links and filters shorten the copy;
 * the stored records stay as they are. Before the copy is used, the storage's change count is
 * compared with the one noted at copying, and a difference makes the cursor copy, narrow and
 * filter again and then look up its record. Posts and deletes go to the storage object first;
 * inserts and key changes come back through callbacks that place the entry in the copy. Key
 * searches, locates and filter scans read through separate buffers, so they leave the current
 * record's buffer alone until a match is taken over.
 */
#include "engine/tables/Table.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "algorithms/Errors.h"
#include "algorithms/ScopeGuard.h"
#include "engine/filter/FilterParser.h"
#include "engine/storage/Database.h"

namespace vdb {

namespace {

// One hook serves all tables. The local static is built on the first call, so the hook can be set
// during start-up whatever the order in which globals are initialised.
TWaitCursorHook& WaitCursorHook() {
  static TWaitCursorHook hook;
  return hook;
}

// Splits at semicolons, trims spaces and drops empty pieces: "a; b;;c" gives a, b and c, and an
// empty text gives an empty list. The last piece has no semicolon after it, so its end becomes
// size() and start then moves to size() + 1, which ends the loop.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) result.push_back(name);
    start = end + 1;
  }
  return result;
}

// Where a key goes in a list after a search for it.
int PlaceAfterSearch(const TSearchResult& result) {
  // Outcome -2 means place 0, whatever Position holds. With -1 the key sorts before the entry at
  // Position and takes its place; with 0 or 1 it goes right behind, so a new entry follows the
  // equal entry that the search found.
  if (result.Outcome == -2) return 0;
  return result.Outcome == -1 ? result.Position : result.Position + 1;
}

}  // namespace

// An empty hook switches the wait cursor off, because RunFilter tests the hook before it calls it.
void SetWaitCursorHook(TWaitCursorHook hook) { WaitCursorHook() = std::move(hook); }

// Follows the master's data source: every change of the master's current record applies the
// range again, and the master closing or the link going away cancels it.
class TVdbTable::TMasterLink : public TDataLink {
 public:
  explicit TMasterLink(TVdbTable& table) : table_(table) {}
  ~TMasterLink() override = default;
  void DataEvent(TDataEvent event) override { table_.MasterEvent(event); }

 private:
  TVdbTable& table_;  // not owned: the table owns the link
};

// Points the state buffer at a buffer for a scope.
class TVdbTable::TBufferGuard {
 public:
  // The old buffer pointer is saved before state_ switches the state, since members are
  // initialised in declaration order. On the way out the pointer is put back first, then state_ is
  // destroyed.
  TBufferGuard(TVdbTable& table, TDataSetState state, TRecordBuffer& buffer)
      : table_(table), saved_(table.StateBuffer()), state_(table, state) {
    table_.SetStateBuffer(&buffer);
  }
  ~TBufferGuard() { table_.SetStateBuffer(saved_); }
  TBufferGuard(const TBufferGuard&) = delete;
  TBufferGuard& operator=(const TBufferGuard&) = delete;

 private:
  TVdbTable& table_;
  TRecordBuffer* saved_;
  TStateGuard state_;
};

// The link's constructor merely stores the reference and calls nothing on the table, which is
// still under construction here.
TVdbTable::TVdbTable()
    : filterParser_(std::make_unique<TFilterParser>(this)),
      masterLink_(std::make_unique<TMasterLink>(*this)) {}

TVdbTable::~TVdbTable() {
  // The link is cut before closing, so that master events no longer reach a table that is being
  // torn down.
  masterLink_->SetDataSource(nullptr);
  try {
    Close();
  } catch (const std::exception&) {
    // A destructor cannot report. An event handler that failed must not leave the storage
    // object attached or the database holding a pointer to this cursor.
    try {
      InternalClose();
    } catch (const std::exception&) {
      // Nothing more can be given back; the database forgets the cursor with its connection.
    }
  }
}

// Table and index names belong to the old database, so both are dropped. The base call comes
// first: if it throws, the names are kept.
void TVdbTable::SetDatabaseName(const std::string& value) {
  TVdbDBDataSet::SetDatabaseName(value);
  tableName_.clear();
  indexName_.clear();
}

void TVdbTable::SetTableName(const std::string& value) {
  // Setting the name it already has is accepted even on an open table; a different name requires
  // the table to be closed.
  if (value == tableName_) return;
  CheckInactive();
  tableName_ = value;
}

void TVdbTable::SetReadOnly(bool value) { readOnly_ = value; }

// On a closed table the name is just stored, and InternalOpen resolves it. On an open one the
// order list is copied anew, which loses any range; a range from the master is built again on the
// new index, one set by the caller is not.
void TVdbTable::SetIndexName(const std::string& value) {
  if (!Active()) {
    indexName_ = value;
    return;
  }
  CheckBrowseMode();
  indexName_ = value;
  ResolveIndex();
  CopyOrderList();
  ranged_ = false;
  masterRanged_ = false;
  keyFieldCount_ = 0;
  if (masterLink_->Active() && !masterFields_.empty()) ApplyMasterLink();
  // A filtered cursor stays filtered in its new order.
  if (Filtered()) RunFilter();
  position_ = -1;
  First();
}

// --- Open and close -------------------------------------------------------------------------

void TVdbTable::InternalOpen() {
  TVdbDatabase& database = OpenDatabase();
  // Undoes a partly finished open if any later step throws. It is set up after OpenDatabase
  // succeeded, so CloseDatabase matches that call, and attached_ tells whether a Detach is owed.
  TScopeExit release([this] {
    if (attached_) tableIO_->Detach();
    attached_ = false;
    tableIO_ = nullptr;
    FreeBuffers();
    DestroyDefaultFields();
    CloseDatabase();
  });
  tableIO_ = database.FindTableIO(tableName_);
  if (tableIO_ == nullptr) DatabaseError("Table '%s' not found", tableName_);
  tableIO_->Attach();
  attached_ = true;
  copy_.Clear();
  position_ = -1;
  ranged_ = false;
  masterRanged_ = false;
  keyFieldCount_ = 0;

  std::vector<TTableFieldInfo> fields;
  fieldDefs_.clear();
  for (int fieldNo = 0; fieldNo < tableIO_->FieldCount(); ++fieldNo) {
    TTableFieldInfo info;
    info.Name = tableIO_->FieldName(fieldNo);
    info.FieldType = tableIO_->FieldType(fieldNo);
    // Size is kept for string types; the others report 0 and take their width from the type in
    // FieldValueSize.
    info.Size = IsStringType(info.FieldType) ? tableIO_->FieldSize(fieldNo) : 0;
    fieldDefs_.push_back({info.Name, info.FieldType, info.Size, false});
    fields.push_back(std::move(info));
  }
  SetTableFields(std::move(fields));
  BindFields();

  indexDefs_.clear();
  for (int index = 0; index < tableIO_->IndexCount(); ++index) {
    TIndexDef def;
    def.Name = tableIO_->IndexName(index);
    // Field names are joined with commas here, as in "Last,First", whereas the name lists that
    // callers pass in are split at semicolons.
    for (const std::int32_t fieldNo : tableIO_->IndexFields(index)) {
      if (!def.Fields.empty()) def.Fields += ",";
      def.Fields += tableIO_->FieldName(fieldNo);
    }
    const TVdbIndexOptions options = tableIO_->IndexOptions(index);
    def.Primary = options.Contains(tiPrimary);
    def.Unique = options.Contains(tiUnique);
    def.Descending = options.Contains(tiDescending);
    def.CaseInsensitive = options.Contains(tiCaseInsensitive);
    indexDefs_.push_back(std::move(def));
  }

  // The order matters: CopyOrderList needs the index number that ResolveIndex settles.
  ResolveIndex();
  CopyOrderList();
  ComputeLayout();
  // Dismissed as the very last step, so that a failure anywhere above still gives everything back.
  release.Dismiss();
}

// The master range comes first because it cuts the copy afresh from the storage list; a filter run
// before it would be lost.
void TVdbTable::AfterStateOpened() {
  if (masterLink_->Active() && !masterFields_.empty()) ApplyMasterLink();
  if (Filtered()) ApplyFilter();
}

// Detach depends on attached_, so a second call, as the destructor may make after a failed Close,
// does not detach twice.
void TVdbTable::InternalClose() {
  if (attached_) tableIO_->Detach();
  attached_ = false;
  tableIO_ = nullptr;
  copy_.Clear();
  FreeBuffers();
  position_ = -1;
  ranged_ = false;
  masterRanged_ = false;
  keyFieldCount_ = 0;
  CloseDatabase();
}

// A database without a file object counts as writable; with one, the file's own read-only state
// decides.
bool TVdbTable::CanModify() const {
  if (!Active() || readOnly_ || Database() == nullptr) return false;
  const TVdbFileIO* fileIO = Database()->FileIO();
  return fileIO == nullptr || !fileIO->FileIsReadOnly();
}

// --- The order list copy --------------------------------------------------------------------

int TVdbTable::IndexByName(const std::string& name) const {
  // An empty name matches no index, which sends ResolveIndex to the primary one.
  if (name.empty() || tableIO_ == nullptr) return -1;
  for (int index = 0; index < tableIO_->IndexCount(); ++index)
    if (SameName(tableIO_->IndexName(index), name)) return index;
  return -1;
}

// An unknown or empty name falls back to the first primary index while indexName_ keeps the text
// as given. If the result is negative, the key searches refuse to run through CheckIndexActive and
// ApplyMasterLink does nothing.
void TVdbTable::ResolveIndex() {
  currentIndex_ = IndexByName(indexName_);
  if (currentIndex_ < 0) currentIndex_ = tableIO_->FirstPrimaryIndex();
}

// The list and the change count are noted together: SyncWithStorage treats the copy as current for
// as long as the two counts agree.
void TVdbTable::CopyOrderList() {
  copy_ = tableIO_->OrderList(currentIndex_);
  copiedChangeCount_ = tableIO_->ChangeCount();
}

// Rebuilds the copy and puts the cursor back on its record. The record is remembered by its record
// index, because its position may differ in the new list. A cursor before the first record stays
// at -1.
void TVdbTable::Recopy() {
  const bool inList = position_ >= 0 && position_ < copy_.Count();
  const TBookmark current = inList ? copy_[position_].RecIndex : -1;
  // Position 0 in an empty list is not taken as after the last record; otherwise a record added
  // meanwhile would leave the cursor behind it instead of on it.
  const bool afterLast = position_ >= copy_.Count() && position_ > 0;
  const int oldPosition = position_;
  const TOrderList before = copy_;  // shares the nodes, so costs nothing
  CopyOrderList();
  // The range keys stay in their buffers and the field count in rangeKeyFieldCount_, so the same
  // range can be cut again from the whole list. This must come before the filter, which then has
  // fewer records to read.
  if (ranged_ && !copy_.Empty())
    NarrowCopy(copy_, KeyBuffer(kRangeStart), KeyBuffer(kRangeEnd), rangeKeyFieldCount_);
  if (Filtered()) RunFilter();
  copiedChangeCount_ = tableIO_->ChangeCount();
  // The very same nodes hold the very same entries, so the record is where it was: at a million
  // rows, finding it again would first map every record of the order (the change of a batch
  // that checks our lists against the file counts as a change, but leaves them as they are).
  const int found = current < 0                ? -1
                    : copy_.SharesWith(before) ? oldPosition
                                               : PositionInCopy(current);
  // If the record is gone, a cursor behind the last record stays there, and another keeps its
  // position as far as the list reaches: position 5 in a list that now holds 3 entries becomes 2,
  // and in an empty list -1.
  if (found >= 0)
    position_ = found;
  else if (afterLast)
    position_ = copy_.Count();
  else if (oldPosition >= 0)
    position_ = std::min(oldPosition, copy_.Count() - 1);
}

// Must run before copy_ or position_ is relied on. While nothing changed it costs one comparison;
// on a closed table it does nothing.
void TVdbTable::SyncWithStorage() {
  if (tableIO_ != nullptr && tableIO_->ChangeCount() != copiedChangeCount_) Recopy();
}

// Accepts the cursor's own change without copying again, provided it is the only one. With a count
// of 7 before, 8 afterwards is our change and is noted; at 9 something else changed too, so the
// noted count stays at 7 and the next SyncWithStorage copies.
void TVdbTable::KeepCopyAfterChange(std::uint64_t changeCountBefore) {
  // OnRecordInserted left copy_ empty in this case, so the list is fetched whatever the count test
  // below decides.
  if (shareAfterInsert_) {
    shareAfterInsert_ = false;
    copy_ = tableIO_->OrderList(currentIndex_);
  }
  // Our own change was placed through the callbacks; any other change seen meanwhile (a reload
  // inside the storage call) makes the next operation copy again.
  if (copiedChangeCount_ != changeCountBefore || tableIO_->ChangeCount() != changeCountBefore + 1)
    return;
  copiedChangeCount_ = tableIO_->ChangeCount();
  // A whole order took the same change as the storage list: share that list's nodes again
  // rather than keep the path our change copied.
  const TOrderList& own = tableIO_->OrderList(currentIndex_);
  if (!ranged_ && !Filtered() && copy_.Count() == own.Count()) copy_ = own;
}

// Gives a negative result when the record is not in the copy, for instance because a range or
// filter left it out. While the nodes are shared, positions in both lists are the same, so the
// storage list can answer.
int TVdbTable::PositionInCopy(TBookmark bookmark) const {
  const TOrderList& own = tableIO_->OrderList(currentIndex_);
  const bool physical = currentIndex_ == TVdbTableIO::kPhysicalOrder;
  if (copy_.SharesWith(own))
    return physical ? own.IndexOfSortedRecord(bookmark) : own.IndexOfRecord(bookmark);
  // Copies of the physical order stay by record index: the cursor only appends new records.
  return physical ? copy_.IndexOfSortedRecord(bookmark) : copy_.IndexOfRecord(bookmark);
}

// Builds the field items once per record buffer and reuses them afterwards; a matching item count
// is the sign that they exist. The items point into the record buffer itself, so reading through
// them fills that buffer.
TFieldBuffers& TVdbTable::BuffersOver(TRecordBuffer& buffer) {
  TFieldBuffers& buffers = buffer.FieldBuffers;
  if (buffers.size() == TableFields().size()) return buffers;
  buffers.resize(TableFields().size());
  for (std::size_t fieldNo = 0; fieldNo < buffers.size(); ++fieldNo) {
    const TTableFieldInfo& info = TableFields()[fieldNo];
    TFieldBufferItem& item = buffers[fieldNo];
    item.FieldType = info.FieldType;
    item.DataSize = FieldValueSize(info.FieldType, info.Size);
    item.Buffer = FieldPlace(buffer, static_cast<int>(fieldNo));
    item.Blob = BlobOf(buffer, static_cast<int>(fieldNo));
    // Table fields that have no field object are marked as not in use.
    item.InUse = TableFieldObject(static_cast<int>(fieldNo)) != nullptr;
  }
  return buffers;
}

// The caller must pass a position inside the copy, as it is not checked here. Calculated fields
// come last because they are computed from the values just read.
void TVdbTable::ReadAt(TRecordBuffer& buffer, int position) {
  TFieldBuffers& buffers = BuffersOver(buffer);
  tableIO_->ReadRecord(buffers, copy_, position);
  SetBookmarkOf(buffer, copy_[position].RecIndex, bfCurrent);
  ComputeCalcFields(buffer);
}

// Makes the record at position_ the current one. A position outside the list, which includes an
// empty list, raises the caller's message before the buffer is touched.
void TVdbTable::ReadPosition(const char* message) {
  if (position_ < 0 || position_ >= copy_.Count()) DatabaseError(message);
  ReadAt(CurrentBuffer(), position_);
  SetCurrent(true);
  SetBof(false);
  SetEof(false);
}

// --- Reading and moving ---------------------------------------------------------------------

TGetResult TVdbTable::GetRecord(TGetMode mode) {
  SyncWithStorage();
  const int count = copy_.Count();
  if (count == 0) return grEOF;
  // The move is worked out on a local variable, so reaching either end or failing leaves position_
  // where it was.
  int position = position_;
  switch (mode) {
    case gmCurrent:
      if (position < 0 || position >= count) return grError;
      break;
    case gmNext:
      // With 3 records, a cursor at -1 goes to 0, and one at 2 reports the end.
      if (position >= count - 1) return grEOF;
      ++position;
      break;
    case gmPrior:
      if (position <= 0) return grBOF;
      // After InternalLast the position equals the count, so with 3 records this gives 2, the last
      // one. The minimum also covers a list that has shrunk since.
      position = std::min(position, count) - 1;
      break;
  }
  position_ = position;
  ReadAt(CurrentBuffer(), position_);
  return grOK;
}

// One place before the first entry, so that the next gmNext reads entry 0; InternalLast likewise
// stands one behind the end for gmPrior.
void TVdbTable::InternalFirst() { position_ = -1; }

void TVdbTable::InternalLast() { position_ = copy_.Count(); }

int TVdbTable::RecordCount() {
  CheckActive();
  SyncWithStorage();
  return copy_.Count();
}

int TVdbTable::RecNo() {
  CheckActive();
  SyncWithStorage();
  // Record numbers start at 1. Before the first record the answer is 1 as well, or 0 if the list
  // is empty.
  if (position_ < 0) return copy_.Empty() ? 0 : 1;
  return position_ + 1;
}

void TVdbTable::SetRecNo(int value) {
  CheckBrowseMode();
  SyncWithStorage();
  const int position = value - 1;
  // A number outside the list, or that of the current record, is ignored without an error and
  // without scroll events.
  if (position < 0 || position >= copy_.Count() || position == position_) return;
  DoBeforeScroll();
  position_ = position;
  ReadPosition("No records");
  DoAfterScroll();
}

void TVdbTable::InternalGotoBookmark(TBookmark bookmark) {
  SyncWithStorage();
  const int position = PositionInCopy(bookmark);
  // Raised before position_ is changed, so an unknown bookmark leaves the cursor in place.
  if (position < 0) DatabaseError("Bookmark not found");
  position_ = position;
  ReadPosition("No records");
}

// Copies again even when the change count is the same, and looks up the index by name first in
// case its number has changed.
void TVdbTable::InternalRefresh() {
  ResolveIndex();
  Recopy();
}

// --- Editing --------------------------------------------------------------------------------

void TVdbTable::InternalInitRecord(bool append) {
  SyncWithStorage();
  InitNewRecord(NewRecordBuffer());
  appendNewRecord_ = append;
  // The record the new one goes in front of is remembered by record index, since its position may
  // shift before the post. It is -1 when the cursor stands on no record.
  insertAnchor_ = position_ >= 0 && position_ < copy_.Count() ? copy_[position_].RecIndex : -1;
  SetBookmarkOf(NewRecordBuffer(), -1, append ? bfEOF : bfInserted);
}

void TVdbTable::InternalEdit() {
  // Another cursor may have changed the record since it was read; the edit starts from what is
  // stored, so that posting it does not write old values back.
  SyncWithStorage();
  // Found by bookmark, because the sync may have moved the record within the copy.
  const int position = PositionOf(BookmarkOf(CurrentBuffer()));
  if (position < 0) DatabaseError("Record not found");
  position_ = position;
  ReadAt(CurrentBuffer(), position_);
}

// Sends the edited or new record to the storage object, which calls OnRecordMoved or
// OnRecordInserted during the write so that the copy follows. If anything throws, the guard
// returns position_ to its value after the sync.
void TVdbTable::InternalPost() {
  SyncWithStorage();
  const int savedPosition = position_;
  TScopeExit restorePosition([this, savedPosition] {
    position_ = savedPosition;
    // An insert that failed after letting go of the copy advanced the change count, so the
    // next operation copies the list again.
    shareAfterInsert_ = false;
  });
  // Read after the sync and before the write, so that KeepCopyAfterChange can tell our one change
  // from others.
  const std::uint64_t before = tableIO_->ChangeCount();
  if (State() == dsEdit) {
    position_ = PositionOf(BookmarkOf(CurrentBuffer()));
    if (position_ < 0) DatabaseError("Record not found");
    TFieldBuffers& buffers = BuffersOver(CurrentBuffer());
    // Where our copy shares the storage list's nodes, the record lies there at our position.
    tableIO_->RewriteRecord(buffers, copy_[position_].RecIndex,
                            [this](int index, int oldPosition, int newPosition) {
                              OnRecordMoved(index, oldPosition, newPosition);
                            },
                            {currentIndex_, position_});
  } else {
    if (appendNewRecord_) {
      position_ = copy_.Count();
    } else {
      // The new record takes the place of its anchor. If the anchor is gone, the old position is
      // limited to the list: with 5 entries, -1 becomes 0 and 7 becomes 5.
      const int anchor = insertAnchor_ >= 0 ? PositionInCopy(insertAnchor_) : -1;
      position_ = anchor >= 0 ? anchor : std::min(std::max(position_, 0), copy_.Count());
    }
    TFieldBuffers& buffers = BuffersOver(NewRecordBuffer());
    tableIO_->InsertRecord(buffers, [this](int order, int position, const TOrderEntry& entry) {
      OnRecordInserted(order, position, entry);
    });
  }
  restorePosition.Dismiss();
  KeepCopyAfterChange(before);
}

// Used inside the storage callbacks: if the storage changed in another way during the call, the
// copy is renewed before our entry is placed. True tells the caller that the new copy may already
// include that entry.
bool TVdbTable::PlaceStaleChange() {
  if (tableIO_->ChangeCount() == copiedChangeCount_) return false;
  Recopy();
  return true;
}

// Tries the entry under the cursor first, which spares a search in the usual case that the cursor
// stands on the record asked for.
int TVdbTable::PositionOf(TBookmark bookmark) const {
  if (position_ >= 0 && position_ < copy_.Count() && copy_[position_].RecIndex == bookmark)
    return position_;
  return PositionInCopy(bookmark);
}

// Calls for orders other than the current one are ignored. An unnarrowed copy can take the
// storage's position as it is; a narrowed one has fewer entries and must search for its own place.
void TVdbTable::OnRecordInserted(int order, int position, const TOrderEntry& entry) {
  if (order != currentIndex_) return;
  // A copy taken afresh from the storage list may hold the entry already.
  if (PlaceStaleChange() && PositionInCopy(entry.RecIndex) >= 0) return;
  if (!Filtered() && !ranged_ && copy_.SharesWith(tableIO_->OrderList(order))) {
    // The storage list takes the same entry right after this call: let go of its nodes, so
    // that its insert copies no path of them, and share the list again after the change.
    copy_ = TOrderList();
    shareAfterInsert_ = true;
    if (order != TVdbTableIO::kPhysicalOrder) position_ = position;
    return;
  }
  if (order == TVdbTableIO::kPhysicalOrder) {
    // New entries go to the end, which keeps the copy sorted by record index as PositionInCopy
    // needs for this order.
    copy_.Add(entry);
    return;
  }
  if (!Filtered() && !ranged_) {
    copy_.Insert(position, entry);
    position_ = position;
    return;
  }
  // The entry is not tested against the range or filter here, so a record just posted stays in
  // view until the copy is built again, even if it does not match.
  TFieldBuffers& key = BuffersOver(NewRecordBuffer());
  const int place = PlaceAfterSearch(tableIO_->SearchKey(key, copy_, currentIndex_, 0, false));
  copy_.Insert(place, entry);
  position_ = place;
}

// Moves the entry of an edited record after its key changed. Both positions refer to the storage
// list, so they fit an unnarrowed copy alone.
void TVdbTable::OnRecordMoved(int index, int oldPosition, int newPosition) {
  if (index != currentIndex_) return;
  const TBookmark moved = BookmarkOf(CurrentBuffer());
  PlaceStaleChange();
  if (!Filtered() && !ranged_) {
    const TOrderEntry entry = copy_[oldPosition];
    copy_.Erase(oldPosition);
    // newPosition counts the entry at its old place too. Moving from 2 to 5, the erase shifts the
    // later entries down by one, so the place is 4; moving from 5 to 2 shifts nothing in front, so
    // it stays 2.
    const int place = oldPosition < newPosition ? newPosition - 1 : newPosition;
    copy_.Insert(place, entry);
    position_ = place;
    return;
  }
  const int current = PositionOf(moved);
  if (current < 0) return;
  const TOrderEntry entry = copy_[current];
  // Taken out before the search, because the entry still stands at the place of its old key and
  // would break the order the search relies on.
  copy_.Erase(current);
  TFieldBuffers& key = BuffersOver(CurrentBuffer());
  const int place = PlaceAfterSearch(tableIO_->SearchKey(key, copy_, currentIndex_, 0, false));
  copy_.Insert(place, entry);
  position_ = place;
}

void TVdbTable::InternalDelete() {
  SyncWithStorage();
  const int position = PositionOf(BookmarkOf(CurrentBuffer()));
  if (position < 0) DatabaseError("Record not found");
  position_ = position;
  const std::uint64_t before = tableIO_->ChangeCount();
  {
    // The remove and the read of the record that becomes current take the lock once.
    std::optional<TVdbFileLock> lock;
    if (TVdbFileIO* fileIO = Database()->FileIO(); fileIO != nullptr) lock.emplace(*fileIO);
    // The storage removes the record first; if that throws, the copy still holds the entry.
    tableIO_->RemoveRecord(copy_[position_].RecIndex, {currentIndex_, position_});
    copy_.Erase(position_);
    // The next record moves up into the freed place. Deleting the last of 4 leaves 3 entries and
    // position 2; deleting the only one gives -1.
    if (position_ >= copy_.Count()) position_ = copy_.Count() - 1;
    tableIO_->PrefetchRecord(copy_, position_);
  }
  KeepCopyAfterChange(before);
}

// --- Key searches and ranges ----------------------------------------------------------------

void TVdbTable::CheckIndexActive() const {
  if (currentIndex_ < 0) DatabaseError("No index currently active");
}

// Fills a key buffer with values in the order of the index's fields. Surplus values are ignored,
// and fields without a value keep what InitNewRecord put there. The guard directs the field
// assignments to this buffer instead of the current record.
void TVdbTable::FillKeyBuffer(TRecordBuffer& buffer, int index, const TFieldValues& values) {
  InitNewRecord(buffer);
  TBufferGuard keyState(*this, dsSetKey, buffer);
  const TIntegerAry& fields = tableIO_->IndexFields(index);
  const std::size_t count = std::min(values.size(), fields.size());
  for (std::size_t i = 0; i < count; ++i) {
    TField* field = TableFieldObject(fields[i]);
    if (field == nullptr) DatabaseError("Field '%s' not found", tableIO_->FieldName(fields[i]));
    SetFieldValue(*field, values[i]);
  }
}

// Searches the cursor's copy, so a key outside the range or filter is not found. A miss returns
// false with position_ and the current record unchanged, though the before-scroll event has
// already fired.
bool TVdbTable::FindKey(const TFieldValues& values) {
  CheckBrowseMode();
  keyFieldCount_ = static_cast<int>(values.size());
  CheckIndexActive();
  FillKeyBuffer(KeyBuffer(kSearchKey), currentIndex_, values);
  DoBeforeScroll();
  // Runs after the before-scroll event, whose handler may itself have changed the table.
  SyncWithStorage();
  {
    // The search and the read of what it found take the lock once.
    std::optional<TVdbConsistentRead> consistent;
    OpenConsistentRead(consistent);
    TFieldBuffers& key = BuffersOver(KeyBuffer(kSearchKey));
    const TSearchResult result =
        tableIO_->SearchKey(key, copy_, currentIndex_, keyFieldCount_, false);
    if (result.Outcome != 0) return false;
    position_ = result.Position;
    ReadPosition("No records");
  }
  // Fired once the scope of the consistent read has ended, so the handler does not run inside it.
  DoAfterScroll();
  return true;
}

// Searches by another index without changing the cursor's order. The search covers that index's
// whole storage list, and MapPosition turns the hit into a position in our copy; a record that the
// range or filter hides comes back negative and counts as not found.
bool TVdbTable::FindKeyInIndex(const std::string& indexName, const TFieldValues& values) {
  CheckActive();
  const int index = IndexByName(indexName);
  if (index < 0) DatabaseError("Invalid index name '%s'", indexName);
  CheckBrowseMode();
  keyFieldCount_ = static_cast<int>(values.size());
  FillKeyBuffer(KeyBuffer(kSearchKey), index, values);
  DoBeforeScroll();
  SyncWithStorage();
  const TOrderList& list = tableIO_->OrderList(index);
  {
    std::optional<TVdbConsistentRead> consistent;
    OpenConsistentRead(consistent);
    TFieldBuffers& key = BuffersOver(KeyBuffer(kSearchKey));
    const TSearchResult result = tableIO_->SearchKey(key, list, index, keyFieldCount_, false);
    if (result.Outcome != 0) return false;
    const int mapped = tableIO_->MapPosition(list, result.Position, copy_);
    if (mapped < 0) return false;
    position_ = mapped;
    ReadPosition("No records");
  }
  DoAfterScroll();
  return true;
}

void TVdbTable::SetRange(const TFieldValues& startValues, const TFieldValues& endValues) {
  CheckBrowseMode();
  // The shorter side decides how many fields are compared: a start of two values and an end of one
  // give a range on the first field.
  keyFieldCount_ = static_cast<int>(std::min(startValues.size(), endValues.size()));
  CheckIndexActive();
  FillKeyBuffer(KeyBuffer(kRangeStart), currentIndex_, startValues);
  FillKeyBuffer(KeyBuffer(kRangeEnd), currentIndex_, endValues);
  ApplyRange();
}

void TVdbTable::ApplyRange() {
  CheckBrowseMode();
  CheckIndexActive();
  SyncWithStorage();
  if (copy_.Empty()) return;
  // Cut from the copy as it stands, so entries that a filter dropped stay out.
  NarrowCopy(copy_, KeyBuffer(kRangeStart), KeyBuffer(kRangeEnd), keyFieldCount_);
  ranged_ = true;
  // Marks the range as the caller's own, which MasterEvent does not cancel when a master goes
  // away.
  masterRanged_ = false;
  position_ = -1;
  First();
}

void TVdbTable::NarrowCopy(const TOrderList& source, TRecordBuffer& startKey, TRecordBuffer& endKey,
                           int keyFieldCount) {
  // Kept for copying again: a later key search changes the key field count, not the range.
  rangeKeyFieldCount_ = keyFieldCount;
  TFieldBuffers& startBuffers = BuffersOver(startKey);
  TFieldBuffers& endBuffers = BuffersOver(endKey);
  const TSearchResult start =
      tableIO_->SearchKeyBound(startBuffers, source, currentIndex_, keyFieldCount, false, true);
  const TSearchResult end =
      tableIO_->SearchKeyBound(endBuffers, source, currentIndex_, keyFieldCount, false, false);
  // A start key that sorts after the entry found begins one later, and an end key before its entry
  // ends one earlier. With keys 10, 20, 30, 40 and the range 15 to 35, a start at position 0 with
  // outcome 1 gives 1, and an end at position 3 with outcome -1 gives 2, so 20 and 30 remain. If
  // last falls below first, the copy becomes empty.
  const int first = start.Position + (start.Outcome == 1 ? 1 : 0);
  const int last = end.Position - (end.Outcome == -1 ? 1 : 0);
  // Collected separately because source may be copy_ itself, which Assign then replaces.
  std::vector<TOrderEntry> narrowed;
  for (int position = std::max(first, 0); position <= last && position < source.Count(); ++position)
    narrowed.push_back(source[position]);
  copy_.Assign(narrowed);
}

// Goes back to the whole order. The filter has to run again, as its result was lost with the old
// copy.
void TVdbTable::CancelRange() {
  CheckBrowseMode();
  ResolveIndex();
  CopyOrderList();
  ranged_ = false;
  masterRanged_ = false;
  keyFieldCount_ = 0;
  if (Filtered()) RunFilter();
  position_ = -1;
  First();
}

// --- Master link ----------------------------------------------------------------------------

TDataSource* TVdbTable::MasterSource() const { return masterLink_->DataSource(); }

void TVdbTable::SetMasterSource(TDataSource* source) {
  if (source != nullptr) {
    TDataSet* dataSet = source->DataSet();
    // A chain of masters cannot be longer than the cursors that exist; the bound stops a loop
    // made before this check existed from hanging us.
    for (int step = 0; dataSet != nullptr && step < 100000; ++step) {
      if (dataSet == this) DatabaseError("Circular datalinks are not allowed");
      // A data set of another class ends the walk, as does a table without a master. The first
      // step tests the new source's own data set, so a table cannot be its own master either.
      const auto* table = dynamic_cast<const TVdbTable*>(dataSet);
      dataSet = table != nullptr && table->MasterSource() != nullptr
                    ? table->MasterSource()->DataSet()
                    : nullptr;
    }
  }
  // Set after the check, so a refused source leaves the former link in place.
  masterLink_->SetDataSource(source);
}

void TVdbTable::SetMasterFields(const std::string& value) {
  const std::string old = masterFields_;
  masterFields_ = value;
  // Without an open table and an active link the names are just stored; AfterStateOpened applies
  // them on opening.
  if (!Active() || !masterLink_->Active() || masterFields_.empty()) return;
  try {
    ApplyMasterLink();
  } catch (...) {
    masterFields_ = old;  // refused names are not kept
    throw;
  }
}

// Applying the link moves this cursor and may bring further events back here; inMasterEvent_ makes
// those return at once. The guard clears the flag even when applying throws.
void TVdbTable::MasterEvent(TDataEvent event) {
  if (!Active() || inMasterEvent_) return;
  inMasterEvent_ = true;
  TScopeExit leave([this] { inMasterEvent_ = false; });
  const bool linked = masterLink_->Active() && !masterFields_.empty();
  switch (event) {
    case deUpdateState:
      if (linked)
        ApplyMasterLink();
      else if (masterRanged_)
        CancelRange();
      break;
    case deDataSetChange:
    case deDataSetScroll:
      if (linked) ApplyMasterLink();
      break;
    default:
      break;
  }
}

void TVdbTable::ApplyMasterLink() {
  if (currentIndex_ < 0) return;
  TDataSet& master = *masterLink_->DataSet();
  const std::vector<std::string> names = SplitNames(masterFields_);
  std::vector<TField*> masterFields;
  // All names are looked up before anything is changed, so an unknown name leaves the cursor as it
  // was.
  for (const std::string& name : names) masterFields.push_back(&master.FieldByName(name));
  StoreFiltered(false);
  CheckBrowseMode();
  TFieldValues values;
  for (TField* field : masterFields) values.push_back(GetFieldValue(*field));
  // Start and end get the same values, which leaves the records equal to the master's. Values pair
  // with index fields by position, not by name: the first master field fills the first field of
  // the current index.
  FillKeyBuffer(KeyBuffer(kRangeStart), currentIndex_, values);
  FillKeyBuffer(KeyBuffer(kRangeEnd), currentIndex_, values);
  keyFieldCount_ = static_cast<int>(masterFields.size());
  const TOrderList& list = tableIO_->OrderList(currentIndex_);
  if (list.Empty()) {
    CopyOrderList();
  } else {
    // Cut from the storage list instead of copy_, which still holds the range of the previous
    // master record.
    NarrowCopy(list, KeyBuffer(kRangeStart), KeyBuffer(kRangeEnd), keyFieldCount_);
    // NarrowCopy does not note the change count as CopyOrderList does; without this line the next
    // sync would copy needlessly.
    copiedChangeCount_ = tableIO_->ChangeCount();
  }
  ranged_ = true;
  masterRanged_ = true;
  position_ = -1;
  First();
}

// --- Locate and lookup ----------------------------------------------------------------------

std::vector<TField*> TVdbTable::LocateFields(const std::string& fieldNames, TRecordBuffer& scratch,
                                             const TFieldValues& values) {
  std::vector<TField*> fields;
  for (const std::string& name : SplitNames(fieldNames)) {
    TField& field = FieldByName(name);
    // The search compares stored values, which a calculated field does not have.
    if (field.Calculated() || field.FieldNo() < 0) DatabaseError("Field '%s' not found", name);
    fields.push_back(&field);
  }
  InitNewRecord(scratch);
  TBufferGuard filterState(*this, dsFilter, scratch);
  // All named fields are returned, even those without a value; these are compared with what
  // InitNewRecord put into the scratch buffer.
  for (std::size_t i = 0; i < fields.size() && i < values.size(); ++i)
    SetFieldValue(*fields[i], values[i]);
  return fields;
}

int TVdbTable::LocateRecord(const std::vector<TField*>& fields, TRecordBuffer& scratch,
                            TLocateOptions options) {
  // Returns the position in copy_ of a matching record, or a negative number. An index with
  // exactly these fields in this order is used if there is one; otherwise the copy is scanned from
  // its start, reading just the compared fields.
  const bool caseInsensitive = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  const bool anyText = std::any_of(fields.begin(), fields.end(), [](const TField* field) {
    return field->IsBlob() || IsStringType(field->DataType());
  });
  // Under the locale collation the texts that begin with a prefix need not lie together in key
  // order ("Aa" sorts before "ab", yet "a" comes before "A"), so a halving search by prefix can
  // miss a match that the scan finds: a partial text key always scans.
  const int indexCount = partial && anyText ? 0 : tableIO_->IndexCount();
  for (int index = 0; index < indexCount; ++index) {
    const TIntegerAry& indexFields = tableIO_->IndexFields(index);
    if (indexFields.size() != fields.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < fields.size() && same; ++i)
      same = indexFields[i] == fields[i]->FieldNo();
    if (!same) continue;
    // Upper and lower case matter for text alone, so with other types either kind of index will
    // do.
    if (anyText && tableIO_->IndexOptions(index).Contains(tiCaseInsensitive) != caseInsensitive)
      continue;
    const TOrderList& list = tableIO_->OrderList(index);
    TFieldBuffers& key = BuffersOver(scratch);
    const TSearchResult result = tableIO_->SearchKey(key, list, index, 0, partial);
    // The index covers every record of the table, so a miss here is final and no scan follows.
    if (result.Outcome != 0) return -1;
    return tableIO_->MapPosition(list, result.Position, copy_);
  }
  TMemoryStream stored;
  for (int position = 0; position < copy_.Count(); ++position) {
    bool equal = true;
    for (std::size_t i = 0; i < fields.size() && equal; ++i) {
      const TField& field = *fields[i];
      tableIO_->ReadKeyField(copy_[position].RecIndex, field.FieldNo(), stored);
      equal = TVdbTableIO::CompareKeyValue(FieldPlace(scratch, field.FieldNo()),
                                           static_cast<std::size_t>(field.DataSize()),
                                           stored.Memory(), static_cast<std::size_t>(stored.Size()),
                                           field.DataType(), caseInsensitive, partial) == 0;
    }
    if (equal) return position;
  }
  return -1;
}

bool TVdbTable::Locate(const std::string& fieldNames, const TFieldValues& values,
                       TLocateOptions options) {
  DoBeforeScroll();
  CheckBrowseMode();
  SyncWithStorage();
  TRecordBuffer& scratch = ScratchBuffer();
  const std::vector<TField*> fields = LocateFields(fieldNames, scratch, values);
  const int position = LocateRecord(fields, scratch, options);
  if (position < 0) return false;
  // Read into the scratch buffer before the cursor moves: if the read throws, position_ and the
  // current record are still the old ones.
  ReadAt(scratch, position);
  position_ = position;
  ReadPosition("No records");
  DoAfterScroll();
  return true;
}

TFieldValues TVdbTable::Lookup(const std::string& fieldNames, const TFieldValues& values,
                               const std::string& resultFields) {
  // Unlike Locate, Lookup does not move the cursor, so a pending insert or edit stays pending
  // with its values: no browse check.
  CheckActive();
  SyncWithStorage();
  TRecordBuffer& scratch = ScratchBuffer();
  const std::vector<TField*> fields = LocateFields(fieldNames, scratch, values);
  const int position = LocateRecord(fields, scratch, {});
  if (position < 0) return {};
  // The scratch buffer held the search values until now; the found record replaces them, and the
  // guard below makes the result fields read from it. Nothing found returns an empty list.
  ReadAt(scratch, position);
  TBufferGuard filterState(*this, dsFilter, scratch);
  TFieldValues result;
  for (const std::string& name : SplitNames(resultFields))
    result.push_back(GetFieldValue(FieldByName(name)));
  return result;
}

// --- Filtering ------------------------------------------------------------------------------

void TVdbTable::CheckFilterText(const std::string& text) { filterParser_->Parse(text); }

// The event handler is asked first and the filter expression only if the handler accepted, so both
// must agree. The expression must have been parsed beforehand, as RunFilter and FindPassing do.
bool TVdbTable::RecordPasses() {
  bool accept = true;
  if (OnFilterRecord) OnFilterRecord(*this, accept);
  if (accept && !Filter().empty()) accept = filterParser_->Evaluate(FilterOptions());
  return accept;
}

// Without a file object the scope stays empty and the scan runs without read-ahead.
void TVdbTable::OpenReadAhead(std::optional<TVdbReadAhead>& scope) const {
  TVdbFileIO* fileIO = Database() != nullptr ? Database()->FileIO() : nullptr;
  if (fileIO != nullptr) scope.emplace(*fileIO);
}

void TVdbTable::OpenConsistentRead(std::optional<TVdbConsistentRead>& scope) const {
  TVdbFileIO* fileIO = Database() != nullptr ? Database()->FileIO() : nullptr;
  if (fileIO != nullptr && fileIO->IsOpen()) scope.emplace(*fileIO);
}

// The records are read into the scratch buffer: a copy made again while an edit is pending
// (before its post, or by a lookup) must not overwrite the edited record and its bookmark.
void TVdbTable::RunFilter() {
  TRecordBuffer& buffer = ScratchBuffer();
  TBufferGuard filterState(*this, dsFilter, buffer);
  const bool hourGlass = Session() != nullptr && Session()->SQLHourGlass() && WaitCursorHook();
  if (hourGlass) WaitCursorHook()(true);
  TScopeExit normalCursor([hourGlass] {
    if (hourGlass) WaitCursorHook()(false);
  });
  if (!Filter().empty()) filterParser_->Parse(Filter());
  std::optional<TVdbReadAhead> readAhead;
  OpenReadAhead(readAhead);
  const int count = copy_.Count();
  std::vector<TOrderEntry> passing;
  // Testing the stored bytes saves copying every record into the buffer first.
  const bool direct = PrepareDirectScan();
  // Cleared on every way out, so that FilterFieldValue does not hand out a pointer to a record of
  // a finished scan.
  TScopeExit endDirect([this] { directRecord_ = nullptr; });
  for (int position = 0; position < count; ++position) {
    if (direct) {
      directRecord_ = tableIO_->ReadStoredRecord(copy_, position);
    } else {
      ReadAt(buffer, position);
    }
    if (RecordPasses()) passing.push_back(copy_[position]);
    // Reports the share done before the current record: 4 records give 0, 25, 50 and 75. The
    // division cannot meet a count of 0, as the loop would not run.
    if (OnFilterProgress)
      OnFilterProgress(*this, static_cast<int>(std::nearbyint(position * 100.0 / count)));
  }
  // When every record passes, the copy is left alone and goes on sharing its nodes with the
  // storage list, which the SharesWith tests elsewhere profit from.
  if (static_cast<int>(passing.size()) < count) copy_.Assign(passing);
}

// Decides whether the expression can be evaluated on the stored bytes. An event handler rules it
// out, since it reads through the field objects and needs a filled buffer. A single blob,
// calculated or not plainly stored field in the expression sends the whole scan through the
// buffer.
bool TVdbTable::PrepareDirectScan() {
  if (OnFilterRecord || Filter().empty()) return false;
  directOffsets_.assign(static_cast<std::size_t>(FieldCount()), -1);
  for (const TExprNode* node = filterParser_->Nodes().First(); node != nullptr; node = node->Next) {
    if (node->Kind != enField) continue;
    if (node->FieldIndex < 0 || node->FieldIndex >= FieldCount()) return false;
    const TField& field = Fields(node->FieldIndex);
    const int fieldNo = field.FieldNo();
    if (node->IsBlob || field.Calculated() || fieldNo < 0 || !tableIO_->FieldStoredPlain(fieldNo))
      return false;
    directOffsets_[static_cast<std::size_t>(node->FieldIndex)] = tableIO_->FieldOffset(fieldNo);
  }
  return true;
}

// Answers from the stored record during a direct scan and from the base class otherwise. Offsets
// of -1 mark fields that the expression does not use.
const std::uint8_t* TVdbTable::FilterFieldValue(int fieldIndex) const {
  if (directRecord_ != nullptr && fieldIndex >= 0 &&
      static_cast<std::size_t>(fieldIndex) < directOffsets_.size() &&
      directOffsets_[static_cast<std::size_t>(fieldIndex)] >= 0) {
    return directRecord_ + directOffsets_[static_cast<std::size_t>(fieldIndex)];
  }
  return TVdbDataSet::FilterFieldValue(fieldIndex);
}

void TVdbTable::ApplyFilter() {
  SyncWithStorage();
  RunFilter();
  position_ = -1;
  First();
}

// Takes the whole order again, so a range is dropped together with the filter.
void TVdbTable::RemoveFilter() {
  ResolveIndex();
  CopyOrderList();
  ranged_ = false;
  masterRanged_ = false;
  position_ = -1;
  First();
}

bool TVdbTable::FindFirst() { return FindPassing(true, true); }
bool TVdbTable::FindNext() { return FindPassing(true, false); }
bool TVdbTable::FindPrior() { return FindPassing(false, false); }
bool TVdbTable::FindLast() { return FindPassing(false, true); }

// Looks for a passing record from either end or from the neighbour of the current one: at position
// 2, FindNext starts at 3 and FindPrior at 1. It tests records itself, so it also works when the
// filter is not switched on.
bool TVdbTable::FindPassing(bool forward, bool fromEnd) {
  CheckBrowseMode();
  DoBeforeScroll();
  SyncWithStorage();
  const int count = copy_.Count();
  int position = forward ? (fromEnd ? 0 : position_ + 1) : (fromEnd ? count - 1 : position_ - 1);
  if (!Filter().empty()) filterParser_->Parse(Filter());
  const int remembered = position_;
  bool found = false;
  {
    // The scope ends before ReadPosition, so that the final read and the scroll event run in the
    // normal state.
    TBufferGuard filterState(*this, dsFilter, CurrentBuffer());
    std::optional<TVdbReadAhead> readAhead;
    OpenReadAhead(readAhead);
    for (; position >= 0 && position < count; position += forward ? 1 : -1) {
      position_ = position;
      ReadAt(CurrentBuffer(), position);
      if (RecordPasses()) {
        found = true;
        break;
      }
    }
  }
  // The records tested have overwritten the current buffer, so after a miss the remembered record
  // is read again. If there was none, as in an empty list, ReadPosition raises the error.
  if (!found) position_ = remembered;
  ReadPosition("Record not found");
  if (found) DoAfterScroll();
  return found;
}

}  // namespace vdb
