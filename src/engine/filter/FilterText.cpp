#include "engine/filter/FilterText.h"

#include "platform/Collation.h"

namespace vdb {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Windows-1252 case pairs: ASCII, the Latin-1 letters 0xC0..0xDE / 0xE0..0xFE (without the
// multiplication and division signs), and S, OE, Z with caron and Y with diaeresis. Letters
// without a partner in the code page (sharp s, micro sign) stay as they are.
unsigned char UpperOf(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

unsigned char LowerOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return c;
  }
}

template <typename Map>
std::string MapText(std::string_view text, Map map) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(map(static_cast<unsigned char>(c)));
  return result;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool SameCharacter(char textChar, char patternChar, bool caseInsensitive) {
  if (caseInsensitive) return AsciiUpper(textChar) == AsciiUpper(patternChar);
  return textChar == patternChar;
}

}  // namespace

bool SameTextIgnoringCase(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (AsciiUpper(left[i]) != AsciiUpper(right[i])) return false;
  }
  return true;
}

int CompareFilterText(std::string_view left, std::string_view right, bool caseInsensitive) {
  return plat::CompareText(left, right, caseInsensitive);
}

std::string FilterUpperCase(std::string_view text) { return MapText(text, UpperOf); }
std::string FilterLowerCase(std::string_view text) { return MapText(text, LowerOf); }

std::string_view FilterTrim(std::string_view text, bool leading, bool trailing) {
  if (leading) {
    while (!text.empty() && IsTrimmed(text.front())) text.remove_prefix(1);
  }
  if (trailing) {
    while (!text.empty() && IsTrimmed(text.back())) text.remove_suffix(1);
  }
  return text;
}

// Greedy matching that remembers only the latest "%": on a mismatch the "%" takes one more
// character. Linear in practice and never worse than text size x pattern size.
bool LikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  std::size_t t = 0;
  std::size_t p = 0;
  std::size_t starPattern = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '_' || SameCharacter(text[t], pattern[p], caseInsensitive))) {
      ++t;
      ++p;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

}  // namespace vdb
