#include <windows.h>
// After windows.h, which it needs.
#include <io.h>

#include <algorithm>

#include "platform/Output.h"

namespace plat {

void WriteWhole(int handle, std::string_view text) {
  const HANDLE output = handle == kStandardOutput
                            ? GetStdHandle(STD_OUTPUT_HANDLE)
                            : reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 30));
    if (!WriteFile(output, text.data(), piece, &written, nullptr) || written == 0) {
      return;  // the output is gone or full: the text is dropped, by design
    }
    text.remove_prefix(written);
  }
}

}  // namespace plat
