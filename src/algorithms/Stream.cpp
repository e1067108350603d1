/*
 * Implements the shared stream operations on top of the virtual Read and Write, and the in-memory
 * stream over a byte vector. Both kinds of access work from the one position_ of the object, so
 * consecutive calls continue where the last one stopped.
 */
#include "algorithms/Stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vdb {

std::size_t TStream::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  SetPosition(position);
  return Read(buffer, count);
}

std::size_t TStream::WriteAt(std::int64_t position, const void* buffer, std::size_t count) {
  SetPosition(position);
  return Write(buffer, count);
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A count of 0 succeeds without calling Read, so the buffer is not touched.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::array<std::uint8_t, 65536> chunk;
  std::int64_t remaining = count;
  while (remaining > 0) {
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(remaining, static_cast<std::int64_t>(chunk.size())));
    // When the source ends early this throws after earlier pieces were already written, so the
    // destination keeps a partial copy.
    source.ReadBuffer(chunk.data(), piece);
    WriteBuffer(chunk.data(), piece);
    remaining -= static_cast<std::int64_t>(piece);
  }
  return count;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  // The position may lie beyond the end, which makes this negative; such a read returns 0.
  const std::int64_t available = Size() - position_;
  if (available <= 0 || count == 0) return 0;
  const auto moved =
      static_cast<std::size_t>(std::min<std::int64_t>(available, static_cast<std::int64_t>(count)));
  std::memcpy(buffer, bytes_.data() + position_, moved);
  position_ += static_cast<std::int64_t>(moved);
  return moved;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  const auto end = static_cast<std::size_t>(position_) + count;
  // Growing also fills a gap with zeros: 5 bytes written at position 20 of a 10-byte stream give
  // 25 bytes, with 10 to 19 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

void TMemoryStream::SetSize(std::int64_t size) {
  bytes_.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (position_ > Size()) position_ = Size();
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

}  // namespace vdb
