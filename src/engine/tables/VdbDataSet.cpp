/*
 * Lays table fields, calculated fields and a bookmark out in flat record buffers and hands out the
 * buffer that the cursor's state selects. SetTableFields comes first, then BindFields, then
 * ComputeLayout, which needs the field objects BindFields found and allocates the buffers once the
 * offsets are known. ActiveBuffer, ActiveBlobStream and the filter accessors go through
 * BufferOfState, so work on some other buffer is done by pointing stateBuffer_ at it. The filter
 * properties are merely stored while the cursor is closed; on an open, filtered cursor a change
 * goes through the table's RemoveFilter and ApplyFilter.
 */
#include "engine/tables/VdbDataSet.h"

#include <strings.h>

#include <cstring>

#include "algorithms/Errors.h"

namespace vdb {

void SetFieldValue(TField& field, const TFieldValue& value) {
  switch (value.Kind) {
    case TFieldValue::vkEmpty:
      break;
    case TFieldValue::vkBoolean:
      field.SetAsBoolean(value.Boolean);
      break;
    case TFieldValue::vkInteger:
      field.SetAsInteger(static_cast<std::int32_t>(value.Integer));
      break;
    case TFieldValue::vkLargeInt:
      field.SetAsLargeInt(value.Integer);
      break;
    case TFieldValue::vkFloat:
      field.SetAsFloat(value.Float);
      break;
    case TFieldValue::vkText:
      field.SetAsString(value.Text);
      break;
  }
}

TFieldValue GetFieldValue(const TField& field) {
  const TFieldType type = field.DataType();
  // Null becomes the empty kind, which SetFieldValue ignores, so copying a null value this way
  // leaves the target field as it was.
  if (field.IsNull()) return {};
  if (type == ftBoolean) return TFieldValue(field.AsBoolean());
  // Tested ahead of IsIntegerType so that a 64-bit value cannot reach the narrowing cast below.
  if (type == ftLargeint) return TFieldValue(field.AsLargeInt());
  if (IsIntegerType(type)) return TFieldValue(static_cast<int>(field.AsInteger()));
  if (type == ftFloat || type == ftCurrency || IsDateType(type))
    return TFieldValue(field.AsFloat());
  return TFieldValue(field.AsString());
}

TVdbDataSet::TVdbDataSet() = default;

TVdbDataSet::~TVdbDataSet() = default;

void TVdbDataSet::SetFilter(const std::string& value) {
  if (!Active()) {
    filter_ = value;
    return;
  }
  CheckBrowseMode();
  // The check runs before filter_ is assigned and even when filtering is off, so a text that
  // raises here leaves the old one in place.
  if (!value.empty()) CheckFilterText(value);
  const std::string old = filter_;
  filter_ = value;
  if (old == value || !filtered_) return;
  try {
    // The filter narrows the copy of the records, so the whole copy has to come back first;
    // otherwise records dropped under the old text could not reappear.
    RemoveFilter();
    ApplyFilter();
  } catch (...) {
    filter_ = old;  // the text that failed is not kept
    throw;
  }
}

void TVdbDataSet::SetFilterOptions(TFilterOptions value) {
  if (!Active()) {
    filterOptions_ = value;
    return;
  }
  CheckBrowseMode();
  const TFilterOptions old = filterOptions_;
  filterOptions_ = value;
  if (old == value || !filtered_) return;
  try {
    RemoveFilter();
    ApplyFilter();
  } catch (...) {
    filterOptions_ = old;
    throw;
  }
}

void TVdbDataSet::SetFiltered(bool value) {
  if (!Active()) {
    filtered_ = value;
    return;
  }
  CheckBrowseMode();
  if (value != filtered_) {
    if (value)
      ApplyFilter();
    else
      RemoveFilter();
    // Set after the hook has returned, so an exception from it leaves the flag unchanged.
    filtered_ = value;
  }
  First();
}

TBookmark TVdbDataSet::GetBookmark() {
  CheckActive();
  // -1 is also the bookmark that InitNewRecord stores, so it stands for no record.
  if (IsEmpty() || !BuffersReady()) return -1;
  return BookmarkOf(CurrentBuffer());
}

void TVdbDataSet::GotoBookmark(TBookmark bookmark) {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  DoAfterScroll();
}

std::unique_ptr<TVdbBlobStream> TVdbDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TVdbBlobStream>(field, mode);
}

// Browsing an empty cursor gives no buffer, which keeps leftover bytes from being read as a
// record. Inserting uses a buffer of its own, so the current record's bytes stay intact meanwhile.
// The last three states depend on stateBuffer_, which may be null; callers have to test the
// result.
const TRecordBuffer* TVdbDataSet::BufferOfState() const {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : currentBuffer_.get();
    case dsEdit:
      return currentBuffer_.get();
    case dsInsert:
      return newRecordBuffer_.get();
    case dsSetKey:
    case dsFilter:
    case dsCalcFields:
      return stateBuffer_;
    default:
      return nullptr;
  }
}

std::uint8_t* TVdbDataSet::ActiveBuffer() {
  const TRecordBuffer* buffer = BufferOfState();
  return buffer == nullptr ? nullptr : const_cast<std::uint8_t*>(buffer->Data.data());
}

TVdbLazyBlobStream* TVdbDataSet::ActiveBlobStream(int fieldNo) {
  auto* buffer = const_cast<TRecordBuffer*>(BufferOfState());
  return buffer == nullptr ? nullptr : BlobOf(*buffer, fieldNo);
}

bool TVdbDataSet::FindFilterField(const std::string& fieldName, TFilterFieldInfo& info) const {
  for (int i = 0; i < FieldCount(); ++i) {
    const TField& field = Fields(i);
    if (strcasecmp(field.FieldName().c_str(), fieldName.c_str()) != 0) continue;
    info.FieldIndex = i;
    info.FieldType = field.DataType();
    // The slot of a blob-like field holds a stream number, not the value, so no size is given; the
    // text comes from FilterBlobText.
    info.DataSize = field.IsBlob() ? 0 : field.DataSize();
    info.IsBlob = field.IsBlob();
    return true;
  }
  return false;
}

const std::uint8_t* TVdbDataSet::FilterFieldValue(int fieldIndex) const {
  static const std::uint8_t kNoValue[16] = {};
  const TRecordBuffer* buffer = BufferOfState();
  const TField& field = Fields(fieldIndex);
  // FreeBuffers binds fields to offset -1, which ends here instead of pointing in front of the
  // data.
  if (buffer == nullptr || field.Offset() < 0) return kNoValue;
  // A calculated field's value follows its presence byte; an absent value is all zero there.
  const int offset = field.Calculated() ? field.Offset() + 1 : field.Offset();
  return buffer->Data.data() + offset;
}

std::string TVdbDataSet::FilterBlobText(int fieldIndex) const {
  auto* buffer = const_cast<TRecordBuffer*>(BufferOfState());
  const TField& field = Fields(fieldIndex);
  TVdbLazyBlobStream* blob = buffer == nullptr ? nullptr : BlobOf(*buffer, field.FieldNo());
  if (blob == nullptr) return {};
  blob->Load();
  return std::string(reinterpret_cast<const char*>(blob->Memory()),
                     static_cast<std::size_t>(blob->Size()));
}

void TVdbDataSet::SetTableFields(std::vector<TTableFieldInfo> fields) {
  tableFields_ = std::move(fields);
}

TField* TVdbDataSet::TableFieldObject(int fieldNo) const {
  return fieldObjects_.at(static_cast<std::size_t>(fieldNo));
}

void TVdbDataSet::BindFields() {
  if (!HasDataFields()) {
    // The count is taken before the loop, so it covers just the fields that existed before the
    // default ones.
    MarkDefaultFields(static_cast<std::size_t>(FieldCount()));
    for (const TTableFieldInfo& info : tableFields_)
      AddField(std::make_unique<TField>(*this, info.Name, info.FieldType, info.Size));
  }
  fieldObjects_.assign(tableFields_.size(), nullptr);
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (field.Calculated()) continue;
    std::size_t fieldNo = 0;
    while (fieldNo < tableFields_.size() &&
           strcasecmp(tableFields_[fieldNo].Name.c_str(), field.FieldName().c_str()) != 0)
      ++fieldNo;
    if (fieldNo == tableFields_.size()) DatabaseError("Field '%s' not found", field.FieldName());
    const TTableFieldInfo& info = tableFields_[fieldNo];
    // Sizes are compared for string types alone, because the table info keeps 0 for the others. A
    // 20-character table field with a 30-character field object is refused.
    if (info.FieldType != field.DataType() ||
        (IsStringType(info.FieldType) && info.Size != field.Size()))
      DatabaseError("Type mismatch for field '%s'", field.FieldName());
    fieldObjects_[fieldNo] = &field;
  }
}

// Packs the record without padding: table fields, calculated fields, bookmark, flag. With two blob
// fields and one calculated field of 8 data bytes, the blobs sit at 0 and 4, calcOffset_ is 8, the
// calculated field takes 9 bytes, bookmarkOffset_ is 17 and recordSize_ is 22.
void TVdbDataSet::ComputeLayout() {
  int offset = 0;
  blobCount_ = 0;
  fieldOffsets_.clear();
  blobNumbers_.clear();
  for (std::size_t fieldNo = 0; fieldNo < tableFields_.size(); ++fieldNo) {
    const TTableFieldInfo& info = tableFields_[fieldNo];
    fieldOffsets_.push_back(offset);
    const bool blob = IsBlobType(info.FieldType);
    blobNumbers_.push_back(blob ? blobCount_++ : -1);
    if (TField* field = fieldObjects_[fieldNo]) field->Bind(static_cast<int>(fieldNo), offset);
    offset += blob ? 4 : FieldValueSize(info.FieldType, info.Size);
  }
  calcOffset_ = offset;
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (!field.Calculated()) continue;
    if (field.IsBlob()) DatabaseError("General error");
    // Field number -1 marks a field outside the table; BlobOf answers nullptr for it.
    field.Bind(-1, offset);
    offset += 1 + field.DataSize();
  }
  bookmarkOffset_ = offset;
  // Four bytes of bookmark and one of flag.
  recordSize_ = offset + 5;
  // Allocation reads recordSize_, blobCount_, fieldOffsets_ and blobNumbers_, so it must stay
  // behind the loops above.
  currentBuffer_ = AllocRecordBuffer();
  newRecordBuffer_ = AllocRecordBuffer();
  scratchBuffer_ = AllocRecordBuffer();
  keyBuffers_.clear();
  for (int i = 0; i < 4; ++i) {
    keyBuffers_.push_back(AllocRecordBuffer());
    InitNewRecord(*keyBuffers_.back());
  }
}

void TVdbDataSet::FreeBuffers() {
  // Points into the buffers released below, so it is cleared with them.
  stateBuffer_ = nullptr;
  currentBuffer_.reset();
  newRecordBuffer_.reset();
  scratchBuffer_.reset();
  keyBuffers_.clear();
  fieldObjects_.clear();
  for (int i = 0; i < FieldCount(); ++i) Fields(i).Bind(-1, -1);
}

std::unique_ptr<TRecordBuffer> TVdbDataSet::AllocRecordBuffer() {
  auto buffer = std::make_unique<TRecordBuffer>();
  buffer->Data.assign(static_cast<std::size_t>(recordSize_), 0);
  for (int i = 0; i < blobCount_; ++i)
    buffer->Blobs.push_back(std::make_unique<TVdbLazyBlobStream>(*this));
  for (std::size_t fieldNo = 0; fieldNo < blobNumbers_.size(); ++fieldNo) {
    if (blobNumbers_[fieldNo] < 0) continue;
    const std::int32_t number = blobNumbers_[fieldNo];
    // Copied bytewise because packed offsets need not be aligned for an integer.
    std::memcpy(buffer->Data.data() + fieldOffsets_[fieldNo], &number, sizeof number);
  }
  return buffer;
}

void TVdbDataSet::InitNewRecord(TRecordBuffer& buffer) {
  // Read once, so that date and time fields of one record belong to the same instant even around
  // midnight.
  const TDateTime now = Now();
  const std::int32_t today = DateTimeToDayNumber(now);
  const std::int32_t timeOfDay = DateTimeToTimeMs(now);
  const double zeroDateTime = DateTimeToStoredMs(0);
  std::fill(buffer.Data.begin(), buffer.Data.end(), 0);
  for (std::size_t fieldNo = 0; fieldNo < tableFields_.size(); ++fieldNo) {
    std::uint8_t* place = buffer.Data.data() + fieldOffsets_[fieldNo];
    switch (tableFields_[fieldNo].FieldType) {
      case ftDate:
        std::memcpy(place, &today, sizeof today);
        break;
      case ftTime:
        std::memcpy(place, &timeOfDay, sizeof timeOfDay);
        break;
      case ftDateTime:
        std::memcpy(place, &zeroDateTime, sizeof zeroDateTime);
        break;
      default:
        if (blobNumbers_[fieldNo] >= 0) {
          // The fill above also wiped the stream numbers, so each is written back; without it
          // every blob slot would name stream 0.
          const std::int32_t number = blobNumbers_[fieldNo];
          std::memcpy(place, &number, sizeof number);
          buffer.Blobs[static_cast<std::size_t>(number)]->Clear();
        }
        break;
    }
  }
  SetBookmarkOf(buffer, -1, bfInserted);
}

void TVdbDataSet::ClearCalcFields(TRecordBuffer& buffer) {
  // Zeroes the presence bytes along with the values, which makes each calculated field absent
  // until it is set again.
  std::fill(buffer.Data.begin() + calcOffset_, buffer.Data.begin() + bookmarkOffset_, 0);
}

void TVdbDataSet::ComputeCalcFields(TRecordBuffer& buffer) {
  // Calculated fields take room between these two offsets; without any there is none.
  if (calcOffset_ == bookmarkOffset_ || !HasCalcFields()) return;
  ClearCalcFields(buffer);
  TRecordBuffer* saved = stateBuffer_;
  stateBuffer_ = &buffer;
  // Restores the former state buffer on leaving the scope, also when GetCalcFields throws. A
  // caller that had its own buffer set, for example while filtering, finds it again afterwards.
  struct TRestore {
    TRecordBuffer*& target;
    TRecordBuffer* value;
    ~TRestore() { target = value; }
  } restore{stateBuffer_, saved};
  GetCalcFields();
}

std::uint8_t* TVdbDataSet::FieldPlace(TRecordBuffer& buffer, int fieldNo) {
  // The -1 of a calculated field turns into a huge index here, so at() throws rather than yielding
  // a wrong place.
  return buffer.Data.data() + fieldOffsets_.at(static_cast<std::size_t>(fieldNo));
}

// Returns nullptr for a calculated field, a number past the table's fields and a field that is not
// blob-like. The stream belongs to the given buffer, so the same field has a different stream in
// each buffer.
TVdbLazyBlobStream* TVdbDataSet::BlobOf(TRecordBuffer& buffer, int fieldNo) const {
  if (fieldNo < 0 || static_cast<std::size_t>(fieldNo) >= blobNumbers_.size()) return nullptr;
  const int number = blobNumbers_[static_cast<std::size_t>(fieldNo)];
  if (number < 0) return nullptr;
  return buffer.Blobs.at(static_cast<std::size_t>(number)).get();
}

TBookmark TVdbDataSet::BookmarkOf(const TRecordBuffer& buffer) const {
  TBookmark bookmark = -1;
  std::memcpy(&bookmark, buffer.Data.data() + bookmarkOffset_, sizeof bookmark);
  return bookmark;
}

void TVdbDataSet::SetBookmarkOf(TRecordBuffer& buffer, TBookmark bookmark, TBookmarkFlag flag) {
  std::memcpy(buffer.Data.data() + bookmarkOffset_, &bookmark, sizeof bookmark);
  // The flag follows the four bytes of the bookmark.
  buffer.Data[static_cast<std::size_t>(bookmarkOffset_) + 4] = flag;
}

}  // namespace vdb
