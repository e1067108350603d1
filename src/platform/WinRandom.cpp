/*
 * Fills a buffer with bytes from the system's preferred random generator, in pieces that fit a
 * ULONG, and throws as soon as one piece fails.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "platform/Random.h"

namespace plat {

void RandomBytes(void* buffer, std::size_t count) {
  auto* next = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, 1 << 30));
    if (BCryptGenRandom(nullptr, next, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
      throw std::runtime_error("the system's random source failed");
    }
    next += piece;
    count -= piece;
  }
}

}  // namespace plat
