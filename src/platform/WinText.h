#pragma once
// Text conversions at the boundary of the Windows API, whose calls take UTF-16.

#include <string>
#include <string_view>

namespace plat {

// Windows-1252 text as UTF-16.
std::wstring WideFromCp1252(std::string_view text);
// UTF-16 text as Windows-1252; characters the code page cannot hold become "?".
std::string Cp1252FromWide(std::wstring_view text);
// A file name: UTF-8 as the command line gives it, or Windows-1252 when it is no valid UTF-8.
std::wstring WideFileName(const std::string& name);

}  // namespace plat
