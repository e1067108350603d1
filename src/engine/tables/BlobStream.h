#pragma once
// Blob values of a cursor. Every record buffer holds one TVdbLazyBlobStream per blob-like
// field: an in-memory stream that loads the stored value from the file only when it is first
// read. Callers read and write a value through a TVdbBlobStream, which copies the buffer's value
// in when it is made and copies itself back into the buffer on every write.
// Streams belong to the cursor's thread. A failing load raises the file's or the decoder's error
// from the read that triggered it.

#include <cstdint>

#include "algorithms/Stream.h"
#include "engine/tables/TableIO.h"

namespace vdb {

class TVdbDataSet;
class TField;

class TVdbLazyBlobStream : public TMemoryStream, public TVdbBlobValue {
 public:
  // The cursor whose record buffer holds the stream; not owned, it owns the buffer.
  explicit TVdbLazyBlobStream(TVdbDataSet& cursor) : cursor_(cursor) {}

  // Where the field's TBlobSlot lies in the stored record (0: nowhere), in which file and how
  // the value is stored; the next read loads it. The old content stays until then.
  void AssignStored(TVdbFileIO& fileIO, std::int64_t slotPosition, bool encrypted,
                    bool compressed) override;
  // The whole value, loaded first when due, positioned at its start.
  TStream& Value() override;

  TVdbDataSet& Cursor() const { return cursor_; }
  std::int64_t StoredPosition() const { return storedPosition_; }
  bool Encrypted() const { return encrypted_; }
  bool Compressed() const { return compressed_; }
  bool Loaded() const { return loaded_; }

  // Reading and asking for the size load first when a load is due.
  std::size_t Read(void* buffer, std::size_t count) override;
  std::int64_t Size() const override;
  // Writing, resizing and emptying make the content the value to use: no load follows.
  std::size_t Write(const void* buffer, std::size_t count) override;
  void SetSize(std::int64_t size) override;
  void Clear();
  // Loads now when a load is due.
  void Load() const;

 private:
  TVdbDataSet& cursor_;
  TVdbFileIO* fileIO_ = nullptr;  // not owned: the database's file object
  std::int64_t storedPosition_ = 0;
  bool encrypted_ = false;
  bool compressed_ = false;
  mutable bool loaded_ = false;
};

enum TBlobStreamMode : std::uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };

class TVdbBlobStream : public TMemoryStream {
 public:
  // Raises "Invalid type cast" for a field that is not blob-like or not of an engine cursor.
  // The field and its cursor must outlive the stream.
  TVdbBlobStream(TField& field, TBlobStreamMode mode);

  // In write modes every write is stored into the cursor's record buffer at once.
  std::size_t Write(const void* buffer, std::size_t count) override;

  TField& Field() const { return field_; }
  TBlobStreamMode Mode() const { return mode_; }
  bool Opened() const { return opened_; }
  bool Modified() const { return modified_; }

 private:
  void Store();
  void MarkModified();

  TField& field_;
  TVdbDataSet& table_;
  TBlobStreamMode mode_;
  std::int32_t fieldNo_;
  bool opened_ = false;
  bool modified_ = false;
};

}  // namespace vdb
