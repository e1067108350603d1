#include <unistd.h>

#include <cerrno>

#include "platform/Output.h"

namespace plat {

void WriteWhole(int handle, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(handle, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the output is gone or full: the text is dropped, by design
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace plat
