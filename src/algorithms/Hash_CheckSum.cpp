/*
 * Feeds bytes through zlib's crc32 and carries the running value in crc_, so that split input
 * gives the same checksum as one pass.
 */
#include "algorithms/Hash_CheckSum.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace vdb {

void THash_CRC32::Calc(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  // zlib takes a uInt length; feed very large buffers in pieces.
  while (size > 0) {
    const auto take = static_cast<uInt>(
        std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
    crc_ = static_cast<std::uint32_t>(::crc32(crc_, bytes, take));
    bytes += take;
    size -= take;
  }
}

std::vector<std::uint8_t> THash_CRC32::DigestKey() const {
  // 0xCBF43926 becomes 26 39 F4 CB.
  return {static_cast<std::uint8_t>(crc_), static_cast<std::uint8_t>(crc_ >> 8),
          static_cast<std::uint8_t>(crc_ >> 16), static_cast<std::uint8_t>(crc_ >> 24)};
}

std::uint32_t THash_CRC32::Checksum(const void* data, std::size_t size) {
  // A new object already starts at 0, so no Init is needed.
  THash_CRC32 hash;
  hash.Calc(data, size);
  return hash.Value();
}

}  // namespace vdb
