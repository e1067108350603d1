/*
 * Fills a buffer from getrandom, continuing after short reads and interruptions; it throws on
 * failure, so a normal return means all count bytes were written.
 */
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/Random.h"

namespace plat {

void RandomBytes(void* buffer, std::size_t count) {
  auto* next = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::getrandom(next, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the system's random source failed");
    next += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace plat
