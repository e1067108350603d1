/*
 * Converts stored values and text into the forms the tool prints, and splits typed lists of key
 * values. Code page conversion is handed to the platform layer and the calendar arithmetic to
 * DateFromDayNumber(); the rest is done here character by character. The CSV and JSON writers
 * return complete fields or literals, with their quotes where needed, so a caller adds just the
 * separators.
 */
#include "Render.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/storage/FieldTypes.h"
#include "platform/CodePage.h"

namespace vdb::tool {

std::string ToTerminal(std::string_view databaseText) { return plat::Cp1252ToUtf8(databaseText); }

std::string FromTerminal(std::string_view terminalText) { return plat::Utf8ToCp1252(terminalText); }

std::string IsoDate(std::int32_t dayNumber) {
  const TCalendarDate date = DateFromDayNumber(dayNumber);
  char text[48];
  // The sign is written apart because %04 would count it in the width: year -5 becomes -0005, not
  // -005.
  if (date.Year < 0) {
    std::snprintf(text, sizeof text, "-%04lld-%02d-%02d", -static_cast<long long>(date.Year),
                  date.Month, date.Day);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.Year),
                  date.Month, date.Day);
  }
  return text;
}

std::string IsoTime(std::int32_t milliseconds) {
  // Keeps the fields below in range, with hours at most 23.
  if (milliseconds < 0 || milliseconds >= kMSecsPerDay) return std::to_string(milliseconds);
  const int seconds = milliseconds / 1000;
  char text[32];
  // For example 3723004 ms is 3723 seconds, giving 01:02:03, and the remainder 4 adds .004.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  std::string result = text;
  if (milliseconds % 1000 != 0) {
    std::snprintf(text, sizeof text, ".%03d", milliseconds % 1000);
    result += text;
  }
  return result;
}

std::string IsoDateTime(std::int32_t dayNumber, std::int32_t milliseconds) {
  return IsoDate(dayNumber) + "T" + IsoTime(milliseconds);
}

std::string FloatText(double value) {
  // NaN and the infinities are settled first to fix their spelling, which differs from that of
  // to_chars.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the end comes from result.ptr.
  return std::string(text, result.ptr);
}

std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += kAlphabet[(group >> 6) & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two digits and "==", two bytes give three digits and "=". The absent
  // bytes count as zero bits, so the single byte 77 becomes TQ==.
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::string CsvField(std::string_view text) {
  // Blanks at the ends are quoted so that a program that trims fields keeps them. Empty text stays
  // unquoted.
  const bool needsQuotes = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                           (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!needsQuotes) return std::string(text);
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

std::string JsonString(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
    // control characters below; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        literal += "\\\"";
        break;
      case '\\':
        literal += "\\\\";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\t':
        literal += "\\t";
        break;
      case '\b':
        literal += "\\b";
        break;
      case '\f':
        literal += "\\f";
        break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          literal += escape;
        } else {
          literal += c;
        }
    }
  }
  literal += '"';
  return literal;
}

std::vector<std::string> SplitValues(std::string_view text) {
  // Starts with one value and adds one per comma outside quotes, so "a,,b" gives three values, the
  // middle one empty.
  std::vector<std::string> values(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        values.back() += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // Takes both quotes of the pair at once, so that the second does not close the value.
        values.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      // Quotes switch the mode anywhere in a value and are not copied: a"b,c"d is the one value
      // ab,cd.
      quoted = true;
    } else if (c == ',') {
      values.emplace_back();
    } else {
      values.back() += c;
    }
  }
  return values;
}

}  // namespace vdb::tool
