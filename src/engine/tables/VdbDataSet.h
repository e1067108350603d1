#pragma once
// The engine's data-set layers under TVdbTable:
//   TVdbDBDataSet  binds a data set by SessionName and DatabaseName to a session and a database;
//   TVdbDataSet    adds the record buffers (their layout, blob streams, key buffers), the field
//                  value access of each state, bookmarks and the filter properties.
// A cursor is used by one thread. Failures raise EDatabaseError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter/FilterCursor.h"
#include "engine/storage/Database.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/DataSet.h"

namespace vdb {

class TVdbDBDataSet : public TDataSet, public TVdbDataSetClient {
 public:
  const std::string& DatabaseName() const { return databaseName_; }
  // Needs a closed cursor and no bound database.
  virtual void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return sessionName_; }
  // Needs a closed cursor; empty names the default session.
  void SetSessionName(const std::string& value);
  TVdbMediumType MediumType() const { return mediumType_; }
  // Needs a closed cursor; a database of that name in the session takes the value too.
  void SetMediumType(TVdbMediumType value);

  // The database bound while open, else nullptr (not owned).
  TVdbDatabase* Database() const { return database_; }
  // What the bound database tells its registered cursors.
  void ConnectChanged(bool connected) override;
  void CloseDataSet() override;
  void MediumTypeChanged(TVdbMediumType mediumType) override;

 protected:
  void CheckInactive() const;
  // Finds the session, opens the database through it and registers with it.
  TVdbDatabase& OpenDatabase();
  // Unregisters and gives the database back to its session.
  void CloseDatabase();
  TVdbSession* Session() const { return session_; }

 private:
  std::string databaseName_;
  std::string sessionName_;
  TVdbMediumType mediumType_ = mtDisk;
  TVdbDatabase* database_ = nullptr;  // not owned: belongs to its session
  TVdbSession* session_ = nullptr;    // not owned
};

// A table field as the record buffers lay it out.
struct TTableFieldInfo {
  std::string Name;
  TFieldType FieldType = ftUnknown;
  int Size = 0;  // declared characters for string-like fields, 0 otherwise
};

// One record buffer of the cursor's layout: table fields, calculated fields, the bookmark and
// its flag. The slot of a blob-like field holds the number of its stream in Blobs.
struct TRecordBuffer {
  std::vector<std::uint8_t> Data;
  std::vector<std::unique_ptr<TVdbLazyBlobStream>> Blobs;
  TFieldBuffers FieldBuffers;  // the storage object's view of Data, made when first needed
};

enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

using TBookmark = std::int32_t;  // the record index

// A value handed to key searches, ranges, locate and lookup, set through the field accessor of
// its kind.
struct TFieldValue {
  enum TKind : std::uint8_t { vkEmpty, vkBoolean, vkInteger, vkLargeInt, vkFloat, vkText };
  TKind Kind = vkEmpty;
  bool Boolean = false;
  std::int64_t Integer = 0;
  double Float = 0;
  std::string Text;

  TFieldValue() = default;
  TFieldValue(bool value) : Kind(vkBoolean), Boolean(value) {}
  TFieldValue(int value) : Kind(vkInteger), Integer(value) {}
  TFieldValue(std::int64_t value) : Kind(vkLargeInt), Integer(value) {}
  TFieldValue(double value) : Kind(vkFloat), Float(value) {}
  TFieldValue(const char* value) : Kind(vkText), Text(value) {}
  TFieldValue(std::string value) : Kind(vkText), Text(std::move(value)) {}
  bool IsEmpty() const { return Kind == vkEmpty; }
};
using TFieldValues = std::vector<TFieldValue>;

// Sets the field through the accessor of the value's kind (an empty value sets nothing).
void SetFieldValue(TField& field, const TFieldValue& value);
// The field's value in the kind of its type (texts, integers, booleans, floats and date-times
// as floats).
TFieldValue GetFieldValue(const TField& field);

using TFilterProgressEvent = std::function<void(TDataSet& sender, int percent)>;

class TVdbDataSet : public TVdbDBDataSet, public TFilterCursor {
 public:
  TVdbDataSet();
  ~TVdbDataSet() override;

  // Filter properties; applying them is the table's (virtual hooks below).
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& value);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions value);
  TFilterRecordEvent OnFilterRecord;

  // The current record's record index; "Bookmark not found" when it is not in the cursor.
  TBookmark GetBookmark();
  void GotoBookmark(TBookmark bookmark);

  // A blob stream over a blob-like field of the record in the current buffer.
  std::unique_ptr<TVdbBlobStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  std::uint8_t* ActiveBuffer() override;
  // The lazy stream of the field in the buffer of the cursor's state, or nullptr.
  TVdbLazyBlobStream* ActiveBlobStream(int fieldNo);

  // The parser's view of the fields.
  bool FindFilterField(const std::string& fieldName, TFilterFieldInfo& info) const override;
  const std::uint8_t* FilterFieldValue(int fieldIndex) const override;
  std::string FilterBlobText(int fieldIndex) const override;

 protected:
  // The table's fields; the layout is computed from them and the calculated fields.
  void SetTableFields(std::vector<TTableFieldInfo> fields);
  const std::vector<TTableFieldInfo>& TableFields() const { return tableFields_; }
  // Creates default field objects when there are none for table fields, binds them by name.
  void BindFields();
  void ComputeLayout();
  void FreeBuffers();
  std::unique_ptr<TRecordBuffer> AllocRecordBuffer();
  // Zero values, blob streams emptied; dates today, times now, date-times 1899-12-30.
  void InitNewRecord(TRecordBuffer& buffer);
  void ClearCalcFields(TRecordBuffer& buffer);
  void ComputeCalcFields(TRecordBuffer& buffer);
  std::uint8_t* FieldPlace(TRecordBuffer& buffer, int fieldNo);
  TVdbLazyBlobStream* BlobOf(TRecordBuffer& buffer, int fieldNo) const;
  TBookmark BookmarkOf(const TRecordBuffer& buffer) const;
  void SetBookmarkOf(TRecordBuffer& buffer, TBookmark bookmark, TBookmarkFlag flag);
  // The field object of each table field, nullptr for a field without one.
  TField* TableFieldObject(int fieldNo) const;

  // Buffers of the states.
  TRecordBuffer& CurrentBuffer() { return *currentBuffer_; }
  TRecordBuffer& NewRecordBuffer() { return *newRecordBuffer_; }
  TRecordBuffer& KeyBuffer(int which) { return *keyBuffers_.at(static_cast<std::size_t>(which)); }
  TRecordBuffer& ScratchBuffer() { return *scratchBuffer_; }
  // The buffer the fields use in set-key, filter and calc-fields state.
  void SetStateBuffer(TRecordBuffer* buffer) { stateBuffer_ = buffer; }
  TRecordBuffer* StateBuffer() const { return stateBuffer_; }
  bool BuffersReady() const { return currentBuffer_ != nullptr; }
  // Stores Filtered without applying or removing anything.
  void StoreFiltered(bool value) { filtered_ = value; }

  // Filtering, done by the table: narrow the copy to the passing records, or copy it whole
  // again; parse a text (raising the parser's message); test the record in the state buffer.
  virtual void ApplyFilter() = 0;
  virtual void RemoveFilter() = 0;
  virtual void CheckFilterText(const std::string& text) = 0;
  virtual bool RecordPasses() = 0;
  virtual void InternalGotoBookmark(TBookmark bookmark) = 0;

  static constexpr int kSearchKey = 0;
  static constexpr int kRangeStart = 1;
  static constexpr int kRangeEnd = 2;

 private:
  const TRecordBuffer* BufferOfState() const;

  std::string filter_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;
  std::vector<TTableFieldInfo> tableFields_;
  std::vector<int> fieldOffsets_;      // per table field
  std::vector<int> blobNumbers_;       // per table field, -1 for a non-blob field
  std::vector<TField*> fieldObjects_;  // per table field, not owned
  int blobCount_ = 0;
  int calcOffset_ = 0;
  int bookmarkOffset_ = 0;
  int recordSize_ = 0;
  std::unique_ptr<TRecordBuffer> currentBuffer_;
  std::unique_ptr<TRecordBuffer> newRecordBuffer_;
  std::vector<std::unique_ptr<TRecordBuffer>> keyBuffers_;  // search, range start, range end, spare
  std::unique_ptr<TRecordBuffer> scratchBuffer_;
  TRecordBuffer* stateBuffer_ = nullptr;  // not owned: one of the above
};

}  // namespace vdb
