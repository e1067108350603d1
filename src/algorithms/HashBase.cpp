/*
 * Turns digest bytes into text whose length depends on the bytes' values as well as on their
 * count.
 */
#include "algorithms/HashBase.h"

namespace vdb {

std::string DigestText(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t offset = 0; offset < size; offset += 3) {
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group <<= 8;
      if (offset + i < size) group |= bytes[offset + i];
    }
    // Emit 6-bit values from the top while any bit not yet emitted is set.
    for (int shift = 18; shift >= 0; shift -= 6) {
      // One byte 0x41 makes the group 0x410000: two 16s come out as "QQ", nothing remains, and the
      // switch below completes "QQ==". Three zero bytes add no characters.
      const std::uint32_t remaining = group & ((1u << (shift + 6)) - 1u);
      if (remaining == 0) break;
      text += kAlphabet[(group >> shift) & 0x3F];
    }
  }
  switch (size % 3) {
    case 1:
      text += "==";
      break;
    case 2:
      text += "=";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace vdb
