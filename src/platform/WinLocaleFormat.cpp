/*
 * Reads the user's separators, date order and AM/PM texts from Windows once and shares the result
 * with all callers.
 */
#include <windows.h>

#include <string>

#include "platform/LocaleFormat.h"

namespace plat {
namespace {

// One item of the user's locale in the ANSI code page; empty when it cannot be read.
std::string LocaleItem(LCTYPE item) {
  char buffer[80] = {};
  const int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  // The length counts the terminating zero: "." reports 2, an empty item 1 and a failure 0.
  return length > 1 ? std::string(buffer, static_cast<std::size_t>(length - 1)) : std::string();
}

// A separator of several characters, such as ". ", does not fit a char and gives the fallback.
char SingleCharacter(const std::string& item, char fallback) {
  return item.size() == 1 ? item[0] : fallback;
}

TLocaleFormat ReadUserLocaleFormat() {
  // Order "0" and empty AM/PM texts leave the defaults of TLocaleFormat standing.
  TLocaleFormat result;
  result.DecimalSeparator = SingleCharacter(LocaleItem(LOCALE_SDECIMAL), '.');
  result.DateSeparator = SingleCharacter(LocaleItem(LOCALE_SDATE), '/');
  const std::string order = LocaleItem(LOCALE_IDATE);  // "0" MDY, "1" DMY, "2" YMD
  if (order == "1") result.DateOrder = "DMY";
  if (order == "2") result.DateOrder = "YMD";
  result.TimeSeparator = SingleCharacter(LocaleItem(LOCALE_STIME), ':');
  if (const std::string am = LocaleItem(LOCALE_S1159); !am.empty()) result.TimeAMString = am;
  if (const std::string pm = LocaleItem(LOCALE_S2359); !pm.empty()) result.TimePMString = pm;
  return result;
}

}  // namespace

const TLocaleFormat& UserLocaleFormat() {
  static const TLocaleFormat format = ReadUserLocaleFormat();
  return format;
}

}  // namespace plat
