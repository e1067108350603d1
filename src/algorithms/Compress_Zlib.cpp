/*
 * Packs a piece into a 4-byte length and a zlib stream, and unpacks it again. Both directions read
 * the whole source into memory before they clear the destination, which is what lets the two be
 * one stream. Encoding tries deflate and falls back to the plain bytes when nothing is saved; the
 * sign of the length tells decoding which of the two it has. Small wrappers own the zlib state, so
 * an exception on the way still frees it.
 */
#include "algorithms/Compress_Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"

namespace vdb {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kChunkSize = 65536;

[[noreturn]] void ZlibError() { throw ECompressionError("error"); }

std::vector<std::uint8_t> ReadWhole(TStream& stream) {
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::max<std::int64_t>(stream.Size(), 0)));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteLength(TStream& stream, std::int32_t length) {
  std::uint8_t bytes[kLengthSize];
  le::PutInt32(bytes, length);
  stream.WriteBuffer(bytes, kLengthSize);
}

// Clears the destination and stores the piece unchanged behind its negative length.
void StorePlain(TStream& destination, const std::vector<std::uint8_t>& piece) {
  // Drops the length and the deflate output that the attempt to compress has already written.
  destination.SetSize(0);
  destination.SetPosition(0);
  // EncodeStream has checked that the size fits 32 signed bits, so the negation cannot overflow;
  // "ab" gets the length -2 and takes 6 bytes in all.
  WriteLength(destination, -static_cast<std::int32_t>(piece.size()));
  destination.WriteBuffer(piece.data(), piece.size());
}

// Ends a zlib stream object on every exit.
struct TDeflateStream {
  z_stream stream{};
  explicit TDeflateStream(int level) {
    // If this throws, the destructor does not run, so deflateEnd is called only after a successful
    // init.
    if (deflateInit(&stream, level) != Z_OK) ZlibError();
  }
  ~TDeflateStream() { deflateEnd(&stream); }
};

struct TInflateStream {
  z_stream stream{};
  TInflateStream() {
    if (inflateInit(&stream) != Z_OK) ZlibError();
  }
  ~TInflateStream() { inflateEnd(&stream); }
};

}  // namespace

int TCompAlgo_Zlib::ZlibLevel(int level) {
  switch (level) {
    case 0:
      return Z_BEST_COMPRESSION;
    case 1:
      return Z_DEFAULT_COMPRESSION;
    case 2:
    case 3:
      return Z_BEST_SPEED;
    default:
      return Z_NO_COMPRESSION;
  }
}

void TCompAlgo_Zlib::EncodeStream(TStream* source, TStream* destination, std::int64_t) {
  if (source == nullptr || destination == nullptr) return;
  const std::vector<std::uint8_t> piece = ReadWhole(*source);
  pieceSize_ = static_cast<std::int64_t>(piece.size());
  destination->SetSize(0);
  destination->SetPosition(0);
  if (piece.empty()) return;
  if (piece.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    ZlibError();
  }
  WriteLength(*destination, static_cast<std::int32_t>(piece.size()));

  TDeflateStream deflater(ZlibLevel(level_));
  z_stream& z = deflater.stream;
  std::array<std::uint8_t, kChunkSize> output;
  std::size_t offset = 0;
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    const std::size_t input = std::min(kChunkSize, piece.size() - offset);
    z.next_in = const_cast<Bytef*>(piece.data() + offset);
    z.avail_in = static_cast<uInt>(input);
    offset += input;
    // Only the last chunk asks deflate to finish: a piece of 100000 bytes goes in as 65536 with
    // Z_NO_FLUSH and 34464 with Z_FINISH.
    const int flush = offset == piece.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer can mean that more is waiting, so the call repeats until deflate leaves
    // room; by then the chunk is used up.
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) ZlibError();
      destination->WriteBuffer(output.data(), output.size() - z.avail_out);
    } while (z.avail_out == 0);
    DoEncodeProgress(ProgressPercent(static_cast<std::int64_t>(z.total_in), pieceSize_));
  }

  // The 4 length bytes are left out of the comparison, and a tie also goes to the plain form.
  if (destination->Size() - static_cast<std::int64_t>(kLengthSize) >= pieceSize_) {
    StorePlain(*destination, piece);
  }
}

void TCompAlgo_Zlib::DecodeStream(TStream* source, TStream* destination, std::int64_t) {
  if (source == nullptr || destination == nullptr) return;
  const std::vector<std::uint8_t> stored = ReadWhole(*source);
  pieceSize_ = static_cast<std::int64_t>(stored.size());
  destination->SetSize(0);
  destination->SetPosition(0);
  if (stored.empty()) return;
  if (stored.size() < kLengthSize) throw EStreamError("Stream read error");
  const std::int32_t length = le::GetInt32(stored.data());
  if (length < 0) {
    destination->WriteBuffer(stored.data() + kLengthSize, stored.size() - kLengthSize);
    destination->SetPosition(0);
    return;
  }

  TInflateStream inflater;
  z_stream& z = inflater.stream;
  z.next_in = const_cast<Bytef*>(stored.data() + kLengthSize);
  z.avail_in = static_cast<uInt>(stored.size() - kLengthSize);
  std::array<std::uint8_t, kChunkSize> output;
  // Exactly length bytes, written as they come so a damaged length cannot claim memory.
  std::int64_t remaining = length;
  while (remaining > 0) {
    z.next_out = output.data();
    // Capped by what is still owed: with a length of 70000 and a full first pass of 65536, the
    // second asks for 4464, so surplus data never reaches the destination.
    z.avail_out = static_cast<uInt>(std::min<std::int64_t>(remaining, kChunkSize));
    const uInt asked = z.avail_out;
    const int result = inflate(&z, Z_NO_FLUSH);
    const uInt produced = asked - z.avail_out;
    destination->WriteBuffer(output.data(), produced);
    remaining -= produced;
    DoDecodeProgress(ProgressPercent(
        static_cast<std::int64_t>(kLengthSize) + static_cast<std::int64_t>(z.total_in),
        pieceSize_));
    // Must come before the error checks, as the last wanted bytes can arrive together with
    // Z_STREAM_END, which would otherwise count as a piece cut short.
    if (remaining == 0) break;
    if (result == Z_STREAM_END || (result == Z_BUF_ERROR && z.avail_in == 0)) {
      throw EStreamError("Stream read error");
    }
    if (result != Z_OK) ZlibError();
  }
  destination->SetPosition(0);
}

}  // namespace vdb
