#pragma once
// Writing text to an open output (standard output, a log file) without the C library's buffer:
// the whole text goes out in one system call where the system takes it, so lines that several
// threads write at once stay whole and in the output at once, without a lock of ours.

#include <string_view>

namespace plat {

inline constexpr int kStandardOutput = 1;

// Writes all of the text; a failing output is ignored (a log must not stop the program).
void WriteWhole(int handle, std::string_view text);

}  // namespace plat
