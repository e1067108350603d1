#pragma once
// Byte streams of the engine: a positioned read/write stream and its in-memory form. Data
// processing, blob values and the memory medium of a database all travel through them.
// A stream object is not thread-safe; its position belongs to the object.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vdb {

// A read or write through ReadBuffer/WriteBuffer that moved fewer bytes than asked.
class EStreamError : public std::runtime_error {
 public:
  explicit EStreamError(const std::string& message) : std::runtime_error(message) {}
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Read and Write move up to count bytes at Position and advance it; they return the count
  // moved (a short read at the end of the stream is not an error here).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Size() const = 0;
  // Cuts or extends (with zero bytes) the stream; the position is kept unless it lies beyond.
  virtual void SetSize(std::int64_t size) = 0;

  // Positional access that leaves Position alone where the stream can (files); the default
  // moves the position.
  virtual std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count);
  virtual std::size_t WriteAt(std::int64_t position, const void* buffer, std::size_t count);

  std::int64_t Position() const { return position_; }
  void SetPosition(std::int64_t position) { position_ = position < 0 ? 0 : position; }

  // Exactly count bytes or EStreamError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  // Copies count bytes from the source's position; a count of 0 copies the whole source from
  // its start. Returns the count copied; fails with EStreamError when the source ends early.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

 protected:
  std::int64_t position_ = 0;
};

// A stream over a growable byte vector. Memory() stays valid until the next size change.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t size) override;

  // Empties the stream and rewinds it.
  void Clear();
  std::uint8_t* Memory() { return bytes_.data(); }
  const std::uint8_t* Memory() const { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vdb
