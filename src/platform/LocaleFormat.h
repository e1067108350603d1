#pragma once
// The number and date formats of the user's locale that typed text is read with: the decimal
// separator, the order and separator of a short date, the time separator and the AM/PM
// markers. Read from the C library's locale data of the user's environment (LC_ALL,
// LC_NUMERIC/LC_TIME, LANG), on Windows from the user's locale (GetLocaleInfoA). Safe from any
// thread.

#include <string>

namespace plat {

struct TLocaleFormat {
  char DecimalSeparator = '.';
  char DateSeparator = '/';
  // The order of day, month and year in a short date: "MDY", "DMY" or "YMD".
  std::string DateOrder = "MDY";
  char TimeSeparator = ':';
  // In the Windows-1252 code page; markers the code page cannot hold read as "?".
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Two-digit years are put in the hundred years that begin this many years before today.
  int TwoDigitYearCenturyWindow = 50;
};

// The user's locale formats, read once per process.
const TLocaleFormat& UserLocaleFormat();

// The formats described by the C library's locale items (UTF-8 texts): the radix character,
// the strftime date and time formats (D_FMT, T_FMT) and the AM and PM strings. Items that are
// missing or cannot be read keep the C locale's value.
TLocaleFormat LocaleFormatFromItems(const char* radix, const char* dateFormat,
                                    const char* timeFormat, const char* am, const char* pm);

}  // namespace plat
