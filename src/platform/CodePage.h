#pragma once
// Conversions between the Windows-1252 text of the database files and the engine, and the
// Unicode forms of the toolkit (UTF-8) and of the collation library (UTF-16). Pure functions,
// safe from any thread. A character that Windows-1252 cannot hold becomes "?".

#include <string>
#include <string_view>

namespace plat {

// The Unicode code point of one Windows-1252 byte. The five bytes without a character of their
// own (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control code points of the same value, so that
// every byte survives a round trip.
char32_t Cp1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point, or '?' when the code page has none.
char CodePointToCp1252(char32_t codePoint);

std::string Cp1252ToUtf8(std::string_view text);

// Malformed UTF-8 sequences become one "?" per bad byte.
std::string Utf8ToCp1252(std::string_view text);

std::u16string Cp1252ToUtf16(std::string_view text);

// UTF-16LE bytes (an odd last byte ignored) as Windows-1252; surrogate pairs count as one.
std::string Utf16LeToCp1252(std::string_view bytes);

// Whether the text is well-formed UTF-8 (plain ASCII is).
bool IsUtf8(std::string_view text);

}  // namespace plat
