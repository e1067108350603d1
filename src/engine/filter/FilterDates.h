#pragma once
// Dates and times of the filter language: reading text constants as dates and times, the
// calendar fields of stored day numbers and times, and the current local date-time. Values are
// in the stored forms: day numbers with 0001-01-01 as day 1, milliseconds since midnight.

#include <cstdint>
#include <string_view>

#include "engine/storage/FieldTypes.h"
#include "platform/LocaleFormat.h"

namespace vdb {

struct TDateTimeText {
  bool HasDate = false;
  bool HasTime = false;
  std::int32_t DayNumber = 0;     // when HasDate
  std::int32_t Milliseconds = 0;  // when HasTime
};

// Reads month/day/year and/or hour[:minute[:second[.ms]]] with an optional AM/PM marker, then,
// when that fails, the same in the locale's date order and separators. Two-digit years go in
// the locale's century window around currentYear. False when the text is neither.
bool ReadDateTimeText(std::string_view text, const plat::TLocaleFormat& format, int currentYear,
                      TDateTimeText& result);

// The local date and time now, as day number and milliseconds.
TDateTimeText LocalNow();

}  // namespace vdb
