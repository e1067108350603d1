/*
 * Turns bytes from RandomBytes into text, high half of each first, so byte 0x3A becomes "3a".
 */
#include "platform/Random.h"

namespace plat {

std::string RandomHex(std::size_t count) {
  std::string bytes(count, '\0');
  RandomBytes(bytes.data(), count);
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (const unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

}  // namespace plat
