/*
 * Converts text one character at a time through the code page functions, except file names, which
 * Windows decodes as UTF-8 first.
 */
#include "platform/WinText.h"

#include <windows.h>

#include "platform/CodePage.h"

namespace plat {

std::wstring WideFromCp1252(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up could become negative.
    wide[i] = static_cast<wchar_t>(Cp1252ToCodePoint(static_cast<unsigned char>(text[i])));
  }
  return wide;
}

std::string Cp1252FromWide(std::wstring_view text) {
  std::string result;
  result.reserve(text.size());
  // A surrogate pair is converted as two separate units.
  for (const wchar_t unit : text) result += CodePointToCp1252(static_cast<char32_t>(unit));
  return result;
}

std::wstring WideFileName(const std::string& name) {
  if (name.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                       static_cast<int>(name.size()), nullptr, 0);
  // The strict flag makes malformed UTF-8, such as a lone 0xE9, yield size 0 and land here.
  if (size <= 0) return WideFromCp1252(name);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                      wide.data(), size);
  return wide;
}

}  // namespace plat
