/*
 * Computes a 20-byte digest by collecting input in a 64-byte buffer and folding each full block
 * into five state words. Calc may be called repeatedly with pieces of any size; Done pads the
 * tail, stores the digest and resets the object for the next message.
 */
#include "algorithms/Hash_SHA.h"

#include <cstring>

namespace vdb {
namespace {

// Bits must lie in 1..31, because a shift by 32 is undefined; the callers pass 5 and 30.
std::uint32_t Rotl(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

}  // namespace

// Leaves digest_ alone, which lets DigestKey still answer after Done has called this.
void THash_SHA::Init() {
  state_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  buffer_.fill(0);
  bufferUsed_ = 0;
  bitCount_ = 0;
}

void THash_SHA::Transform(const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    // Words are read big-endian whatever the machine's byte order: 01 02 03 04 becomes 0x01020304.
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];

  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void THash_SHA::Calc(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bitCount_ += static_cast<std::uint32_t>(size) * 8u;
  while (size > 0) {
    const std::size_t take = std::min(size, buffer_.size() - bufferUsed_);
    std::memcpy(buffer_.data() + bufferUsed_, bytes, take);
    bufferUsed_ += take;
    bytes += take;
    size -= take;
    if (bufferUsed_ == buffer_.size()) {
      Transform(buffer_.data());
      bufferUsed_ = 0;
    }
  }
}

void THash_SHA::Done() {
  const std::uint32_t bits = bitCount_;
  // There is always room for this byte, since Calc empties a full buffer at once and so leaves at
  // most 63 bytes.
  buffer_[bufferUsed_++] = 0x80;
  // The length field needs bytes 56 to 63. With 55 bytes pending the marker makes 56 and one block
  // suffices; with 56 it makes 57, so this block is flushed and the length goes into another.
  if (bufferUsed_ > 56) {
    std::memset(buffer_.data() + bufferUsed_, 0, buffer_.size() - bufferUsed_);
    Transform(buffer_.data());
    bufferUsed_ = 0;
  }
  std::memset(buffer_.data() + bufferUsed_, 0, 56 - bufferUsed_);
  // Big-endian 64-bit length with a zero high half.
  for (int i = 0; i < 4; ++i) buffer_[56 + i] = 0;
  for (int i = 0; i < 4; ++i) buffer_[60 + i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
  Transform(buffer_.data());
  for (std::size_t i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j) {
      digest_[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  Init();
}

std::vector<std::uint8_t> THash_SHA::DigestKey() const {
  return {digest_.begin(), digest_.end()};
}

std::vector<std::uint8_t> THash_SHA::Digest(std::string_view data) {
  THash_SHA hash;
  hash.Calc(data);
  hash.Done();
  return hash.DigestKey();
}

}  // namespace vdb
