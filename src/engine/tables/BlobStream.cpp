/*
 * Carries blob values between the database file, a cursor's record buffer and the caller.
 * TVdbLazyBlobStream is the buffer's side: AssignStored only notes where a value lies, and Load
 * fetches it once content is asked for. TVdbBlobStream is the caller's side, a copy that Store
 * writes back whole. Store asks ActiveBlobStream again each time, so the value goes to whichever
 * stream that call then returns.
 */
#include "engine/tables/BlobStream.h"

#include "algorithms/Errors.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/VdbDataSet.h"

namespace vdb {

void TVdbLazyBlobStream::AssignStored(TVdbFileIO& fileIO, std::int64_t slotPosition, bool encrypted,
                                      bool compressed) {
  fileIO_ = &fileIO;
  storedPosition_ = slotPosition;
  encrypted_ = encrypted;
  compressed_ = compressed;
  loaded_ = false;
}

void TVdbLazyBlobStream::Load() const {
  if (loaded_ || storedPosition_ == 0 || fileIO_ == nullptr) return;
  // Marked first: a failed load leaves whatever it read rather than trying again and again.
  loaded_ = true;
  // Read into a separate stream, so the present content is replaced only once ReadData has
  // returned without an error.
  TMemoryStream value;
  // Under the write lock, so that a writer of another program is not met half way.
  TVdbConsistentRead consistent(*fileIO_);
  fileIO_->ReadData(value, storedPosition_, kBlobSlotSize, true, encrypted_, compressed_);
  auto& self = const_cast<TVdbLazyBlobStream&>(*this);
  const std::int64_t position = Position();
  self.TMemoryStream::Clear();
  self.TMemoryStream::Write(value.Memory(), static_cast<std::size_t>(value.Size()));
  self.SetPosition(position);
}

TStream& TVdbLazyBlobStream::Value() {
  Load();
  SetPosition(0);
  return *this;
}

std::size_t TVdbLazyBlobStream::Read(void* buffer, std::size_t count) {
  Load();
  return TMemoryStream::Read(buffer, count);
}

std::int64_t TVdbLazyBlobStream::Size() const {
  Load();
  return TMemoryStream::Size();
}

std::size_t TVdbLazyBlobStream::Write(const void* buffer, std::size_t count) {
  loaded_ = true;
  return TMemoryStream::Write(buffer, count);
}

void TVdbLazyBlobStream::SetSize(std::int64_t size) {
  loaded_ = true;
  TMemoryStream::SetSize(size);
}

void TVdbLazyBlobStream::Clear() {
  loaded_ = true;
  TMemoryStream::Clear();
}

namespace {

TVdbDataSet& EngineCursorOf(TField& field) {
  // The pointer form of the cast gives null for another kind of dataset, so that case raises the
  // same error as a calculated field, which is refused even when it is blob-like.
  auto* cursor = dynamic_cast<TVdbDataSet*>(&field.DataSet());
  if (cursor == nullptr || !field.IsBlob() || field.Calculated())
    DatabaseError("Invalid type cast");
  return *cursor;
}

}  // namespace

TVdbBlobStream::TVdbBlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), table_(EngineCursorOf(field)), mode_(mode), fieldNo_(field.FieldNo()) {
  if (mode_ != bmWrite) {
    if (TVdbLazyBlobStream* stored = table_.ActiveBlobStream(fieldNo_)) {
      TMemoryStream::Clear();
      // Memory() does not load by itself, and the order in which the arguments below are evaluated
      // is not fixed. Without this call the pointer could be taken before Size() loads the value.
      stored->Load();
      TMemoryStream::Write(stored->Memory(), static_cast<std::size_t>(stored->Size()));
      SetPosition(0);
    }
  }
  opened_ = true;
  // Opening for writing already empties the buffer's value and marks the field changed, even if no
  // Write follows.
  if (mode_ == bmWrite) {
    TMemoryStream::Clear();
    Store();
    MarkModified();
  }
}

std::size_t TVdbBlobStream::Write(const void* buffer, std::size_t count) {
  const std::size_t written = TMemoryStream::Write(buffer, count);
  // Each write copies the whole content, not just the new bytes: three writes of 100 bytes into an
  // empty stream store 100, 200 and then 300 bytes. In bmRead the write changes this copy alone.
  if (mode_ != bmRead) {
    Store();
    MarkModified();
  }
  return written;
}

void TVdbBlobStream::Store() {
  TVdbLazyBlobStream* stored = table_.ActiveBlobStream(fieldNo_);
  if (stored == nullptr) return;
  const std::int64_t position = Position();
  stored->Clear();
  stored->Write(Memory(), static_cast<std::size_t>(TMemoryStream::Size()));
  SetPosition(position);
}

void TVdbBlobStream::MarkModified() {
  modified_ = true;
  // In an edit or insert this sets the dataset's own modified_, which makes CheckBrowseMode post
  // the record instead of cancelling it.
  table_.DataChanged(field_);
}

}  // namespace vdb
