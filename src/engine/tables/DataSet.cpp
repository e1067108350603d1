/*
 * Runs the state machine of a dataset: closed, browsing, editing or inserting. Public calls first
 * settle a pending edit where they need to, then fire the Before event, do the work through
 * GetRecord and the Internal methods, and finish with the After event and a DataEvent for the
 * listeners. Three flags describe the position: recordCurrent_ tells whether there is a record to
 * work on, while bof_ and eof_ tell that a move ran into an end.
 */
#include "engine/tables/DataSet.h"

#include <strings.h>

#include <algorithm>

#include "algorithms/Errors.h"
#include "algorithms/ScopeGuard.h"
#include "engine/storage/Component.h"

namespace vdb {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The list is copied and emptied first, so a listener that removes itself while being told does
  // not disturb the loop.
  const std::vector<TDataSetListener*> listeners = listeners_;
  listeners_.clear();
  for (TDataSetListener* listener : listeners) listener->DataSetDestroyed(*this);
}

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value)
    DoOpen();
  else
    DoClose();
}

void TDataSet::DoOpen() {
  Notify(BeforeOpen);
  InternalOpen();
  // Set up only after InternalOpen has returned, so InternalClose undoes only an open that was
  // completed. It is dismissed before AfterOpen, so an error raised by that handler leaves the
  // dataset open.
  TScopeExit closeOnFailure([this] {
    state_ = dsInactive;
    InternalClose();
    DestroyDefaultFields();
    recordCurrent_ = false;
    bof_ = eof_ = true;
  });
  // Assigned directly instead of through SetState, so that deUpdateState goes out once, at the
  // end, when the first record is already in place.
  state_ = dsBrowse;
  modified_ = false;
  InternalFirst();
  recordCurrent_ = GetRecord(gmNext) == grOK;
  bof_ = true;
  eof_ = !recordCurrent_;
  AfterStateOpened();
  closeOnFailure.Dismiss();
  Notify(AfterOpen);
  DataEvent(deUpdateState);
}

void TDataSet::DoClose() {
  Notify(BeforeClose);
  state_ = dsInactive;
  // A pending edit is not posted here; a BeforeClose handler is the last chance to do so.
  modified_ = false;
  InternalClose();
  DestroyDefaultFields();
  recordCurrent_ = false;
  bof_ = eof_ = true;
  Notify(AfterClose);
  DataEvent(deUpdateState);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) {
    // An insert in which no field was changed is dropped, not stored. If Post raises, the error
    // also stops the caller, so no move leaves an unsaved record behind.
    if (modified_)
      Post();
    else
      Cancel();
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  DataEvent(deUpdateState);
}

void TDataSet::DoAfterScroll() {
  Notify(AfterScroll);
  DataEvent(deDataSetScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalFirst();
  recordCurrent_ = GetRecord(gmNext) == grOK;
  bof_ = true;
  // Both flags are true only when no record could be read; on a single record eof_ stays false
  // until Next fails.
  eof_ = !recordCurrent_;
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  InternalLast();
  recordCurrent_ = GetRecord(gmPrior) == grOK;
  eof_ = true;
  bof_ = !recordCurrent_;
  DoAfterScroll();
}

void TDataSet::Next() {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!eof_) {
    // The end shows only when a move fails. With three records, two calls of Next reach the third
    // with eof_ still false; the next call sets eof_ and leaves recordCurrent_ true. A loop that
    // runs until eof_ therefore handles the last record too.
    if (GetRecord(gmNext) == grOK) {
      recordCurrent_ = true;
      bof_ = false;
    } else {
      eof_ = true;
    }
  }
  DoAfterScroll();
}

void TDataSet::Prior() {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!bof_) {
    if (GetRecord(gmPrior) == grOK) {
      recordCurrent_ = true;
      eof_ = false;
    } else {
      bof_ = true;
    }
  }
  DoAfterScroll();
}

void TDataSet::ReadCurrent() {
  // A successful read clears both flags even on the first or last record. If it fails while the
  // dataset still has records, they keep their values.
  recordCurrent_ = GetRecord(gmCurrent) == grOK;
  if (recordCurrent_) {
    bof_ = eof_ = false;
  } else if (RecordCount() == 0) {
    bof_ = eof_ = true;
  }
}

void TDataSet::RunWithErrorEvent(const TDataSetErrorEvent& handler,
                                 const std::function<void()>& action) {
  for (;;) {
    try {
      action();
      return;
    } catch (const std::exception& error) {
      // The handler may ask for another attempt, or for a silent end; failing lets the error
      // pass on.
      if (!handler) throw;
      // A handler that leaves the answer alone gets daFail, and the plain throw passes on the
      // original error with its type. Retries are not limited here: daRetry runs the whole action
      // again each time.
      TDataAction answer = daFail;
      handler(*this, error, answer);
      if (answer == daAbort) throw EAbort();
      if (answer != daRetry) throw;
    }
  }
}

void TDataSet::BeginInsert(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeInsert);
  DoBeforeScroll();
  InternalInitRecord(append);
  // Cleared before OnNewRecord runs, so a field the handler sets through DataChanged counts as a
  // change and the new record will be posted, not cancelled.
  modified_ = false;
  SetState(dsInsert);
  Notify(OnNewRecord);
  Notify(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Append() { BeginInsert(true); }

void TDataSet::Insert() { BeginInsert(false); }

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no current record, as in an empty dataset, editing turns into inserting a new one.
  if (!recordCurrent_) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  Notify(BeforeEdit);
  // Runs before the state changes, so a failure leaves the dataset browsing.
  RunWithErrorEvent(OnEditError, [this] { InternalEdit(); });
  modified_ = false;
  SetState(dsEdit);
  Notify(AfterEdit);
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notify(BeforePost);
  // If this raises, the state and modified_ stay as they are, so the record can be corrected and
  // posted again, or cancelled.
  RunWithErrorEvent(OnPostError, [this] { InternalPost(); });
  modified_ = false;
  SetState(dsBrowse);
  ReadCurrent();
  Notify(AfterPost);
  DataEvent(deDataSetChange);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notify(BeforeCancel);
  modified_ = false;
  SetState(dsBrowse);
  // There is no separate undo step: after an edit or insert is given up, the record is fetched
  // again from the cursor's current place.
  ReadCurrent();
  Notify(AfterCancel);
  DataEvent(deDataSetChange);
}

void TDataSet::Delete() {
  // CheckBrowseMode is not used here, since it would post a changed record just before deleting
  // it. A record still being inserted is only cancelled.
  CheckActive();
  if (state_ == dsInsert) return Cancel();
  if (!recordCurrent_) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  Notify(BeforeDelete);
  DoBeforeScroll();
  RunWithErrorEvent(OnDeleteError, [this] { InternalDelete(); });
  modified_ = false;
  SetState(dsBrowse);
  ReadCurrent();
  Notify(AfterDelete);
  DoAfterScroll();
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Notify(BeforeRefresh);
  InternalRefresh();
  ReadCurrent();
  Notify(AfterRefresh);
  DataEvent(deDataSetChange);
}

void TDataSet::DataChanged(TField& field) {
  // Calculated fields do not count as changes, so working them out never causes a post; listeners
  // are told in either case.
  if ((state_ == dsEdit || state_ == dsInsert) && !field.Calculated()) modified_ = true;
  DataEvent(deFieldChange);
}

void TDataSet::GetCalcFields() {
  if (!OnCalcFields || !HasCalcFields()) return;
  TStateGuard calcState(*this, dsCalcFields);
  OnCalcFields(*this);
}

bool TDataSet::HasCalcFields() const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [](const std::unique_ptr<TField>& field) { return field->Calculated(); });
}

bool TDataSet::HasDataFields() const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [](const std::unique_ptr<TField>& field) { return !field->Calculated(); });
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
  // FindField ignores case, so "Name" and "NAME" cannot both be added.
  if (FindField(field->FieldName()) != nullptr)
    DatabaseError("Duplicate field name '%s'", field->FieldName());
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::DestroyDefaultFields() {
  // Fields from firstDefaultField_ on go and those before it stay: with five fields and a value of
  // 2, the last three are destroyed, and pointers to them become invalid. SIZE_MAX stands for no
  // default fields, which makes a second call harmless.
  if (firstDefaultField_ < fields_.size())
    fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(firstDefaultField_), fields_.end());
  firstDefaultField_ = SIZE_MAX;
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& field : fields_)
    if (strcasecmp(field->FieldName().c_str(), name.c_str()) == 0) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError("Field '%s' not found", name);
  return *field;
}

void TDataSet::AddListener(TDataSetListener& listener) {
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
    listeners_.push_back(&listener);
}

void TDataSet::RemoveListener(TDataSetListener& listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void TDataSet::DataEvent(TDataEvent event) {
  // A listener may remove itself while it is told.
  const std::vector<TDataSetListener*> listeners = listeners_;
  // Looking each one up again skips a listener that an earlier one removed during this event. One
  // added meanwhile is first told of the next event.
  for (TDataSetListener* listener : listeners)
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      listener->DataEvent(event);
}

}  // namespace vdb
