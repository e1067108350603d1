#pragma once
// Text forms of the vdb tool: the conversion between the terminal's UTF-8 and the Windows-1252
// text of database files, ISO 8601 dates and times from their stored forms, floating-point
// numbers, base64, CSV fields and JSON strings, and the splitting of a list of key values.
// Pure functions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vdb::tool {

// Database text (Windows-1252) for the terminal, and terminal text for the database.
std::string ToTerminal(std::string_view databaseText);
std::string FromTerminal(std::string_view terminalText);

// ISO 8601 forms of the stored values: a day number (1 = 0001-01-01) as "yyyy-mm-dd",
// milliseconds since midnight as "hh:mm:ss" with ".mmm" when the milliseconds are not zero, and
// both joined by "T". A time outside one day gives its milliseconds as a number.
std::string IsoDate(std::int32_t dayNumber);
std::string IsoTime(std::int32_t milliseconds);
std::string IsoDateTime(std::int32_t dayNumber, std::int32_t milliseconds);

// The shortest text that reads back as the same double; "NaN", "Infinity" or "-Infinity" for
// values that are no number.
std::string FloatText(double value);

std::string Base64(std::span<const std::uint8_t> bytes);

// A CSV field: quoted, with quotes doubled, when it holds a comma, a quote or a line break, or
// begins or ends with a blank.
std::string CsvField(std::string_view text);

// A JSON string literal of UTF-8 text.
std::string JsonString(std::string_view text);

// Splits "a,b,c" into its values; a value in double quotes may hold commas, and two double
// quotes inside it stand for one. An empty text is one empty value.
std::vector<std::string> SplitValues(std::string_view text);

}  // namespace vdb::tool
