#pragma once
// The data-set base under the engine's cursor: states, the events around every operation,
// navigation over a record source with the four read outcomes, editing with the browse check,
// field objects, calculated fields and the listeners (data sources) that follow the data set.
// It keeps only one record buffer per state; the storage side is left to the derived cursor.
// A data set is used by one thread. Failures raise EDatabaseError.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tables/Fields.h"

namespace vdb {

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter
};

// Outcome of reading a record at a position.
enum TGetResult : std::uint8_t { grOK, grEOF, grBOF, grError };
enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };

// What a handler of a failed post, edit or delete asks for.
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

// Notifications to the listeners of a data set.
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deUpdateState,
  deConnectChange
};

class TDataSet;

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet&, const std::exception& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

// Something that follows a data set (a data source); registered while it listens.
class TDataSetListener {
 public:
  virtual ~TDataSetListener() = default;
  virtual void DataEvent(TDataEvent event) = 0;
  // The data set is being destroyed; the listener forgets it.
  virtual void DataSetDestroyed(TDataSet& dataSet) = 0;
};

class TDataSet {
 public:
  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  virtual ~TDataSet();

  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // Kept as a property only: calculated fields are computed after every record read, and never
  // again when a field changes.
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }

  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // No record is current (an empty cursor, or a closed one).
  bool IsEmpty() const { return !recordCurrent_; }

  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // Posts a changed record, cancels an unchanged one; fails on a closed data set.
  void CheckBrowseMode();
  // True when a field value was set since the insert or edit began.
  bool Modified() const { return modified_; }

  virtual int RecordCount() = 0;
  virtual int RecNo() = 0;
  virtual void SetRecNo(int value) = 0;

  // Fields: owned by the data set. Fields added before Open stay; the default fields made at
  // open (when no table field objects were added) are destroyed at close.
  TField& AddField(std::unique_ptr<TField> field);
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
  TField* FindField(const std::string& name) const;
  TField& FieldByName(const std::string& name) const;

  // Listener registration (data sources); the listener outlives its registration.
  void AddListener(TDataSetListener& listener);
  void RemoveListener(TDataSetListener& listener);
  void DataEvent(TDataEvent event);

  // Events: an empty function means "not assigned".
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

  // Record buffer that the fields of the current state read and write; nullptr when none.
  virtual std::uint8_t* ActiveBuffer() = 0;
  // A field value was written by a field object.
  virtual void DataChanged(TField& field);

 protected:
  // Storage side, implemented by the cursor.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // Reads the record at, after or before the position into the current buffer.
  virtual TGetResult GetRecord(TGetMode mode) = 0;
  virtual void InternalFirst() = 0;                  // position before the first record
  virtual void InternalLast() = 0;                   // position after the last record
  virtual void InternalInitRecord(bool append) = 0;  // sets up the new record buffer
  virtual void InternalPost() = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() = 0;
  // Before an edit begins: the current record as stored now.
  virtual void InternalEdit() = 0;
  virtual bool CanModify() const = 0;
  virtual void AfterStateOpened() {}  // after open, before AfterOpen (master link, filter)

  // Computes the calculated fields of the buffer being read.
  void GetCalcFields();
  bool HasCalcFields() const;
  void SetState(TDataSetState state);
  void CheckActive() const;
  void CheckCanModify() const;
  // Reads the record at the position again and makes it current when it is there.
  void ReadCurrent();
  void SetCurrent(bool current) { recordCurrent_ = current; }
  void SetBof(bool value) { bof_ = value; }
  void SetEof(bool value) { eof_ = value; }
  void SetModified(bool value) { modified_ = value; }
  void DoBeforeScroll() { Notify(BeforeScroll); }
  void DoAfterScroll();
  void Notify(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void DestroyDefaultFields();
  void MarkDefaultFields(std::size_t firstDefault) { firstDefaultField_ = firstDefault; }
  bool HasDataFields() const;
  // The state that a temporary state (set-key, filter, calc) returns to.
  class TStateGuard {
   public:
    TStateGuard(TDataSet& dataSet, TDataSetState state)
        : dataSet_(dataSet), saved_(dataSet.state_) {
      dataSet.state_ = state;
    }
    ~TStateGuard() { dataSet_.state_ = saved_; }
    TStateGuard(const TStateGuard&) = delete;
    TStateGuard& operator=(const TStateGuard&) = delete;

   private:
    TDataSet& dataSet_;
    TDataSetState saved_;
  };

 private:
  void DoOpen();
  void DoClose();
  void BeginInsert(bool append);
  void RunWithErrorEvent(const TDataSetErrorEvent& handler, const std::function<void()>& action);

  TDataSetState state_ = dsInactive;
  bool autoCalcFields_ = true;
  bool bof_ = true;
  bool eof_ = true;
  bool recordCurrent_ = false;
  bool modified_ = false;
  std::vector<std::unique_ptr<TField>> fields_;
  std::size_t firstDefaultField_ = SIZE_MAX;  // fields from here on were made at open
  std::vector<TDataSetListener*> listeners_;  // not owned
};

}  // namespace vdb
