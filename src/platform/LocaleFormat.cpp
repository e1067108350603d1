/*
 * Builds a set of number and date formats from locale texts, starting from the defaults of
 * TLocaleFormat and replacing a field only when its text can be used. Each field is judged alone,
 * so a bad date format does not spoil the time separator.
 */
#include "platform/LocaleFormat.h"

#include <string_view>

#include "platform/CodePage.h"

namespace plat {
namespace {

// The first character of a locale item, when it is a single-byte character.
char SingleCharacter(const char* item, char fallback) {
  // A byte from 0x80 up is part of a multi-byte UTF-8 character, which one char cannot hold.
  if (item == nullptr || item[0] == '\0' || static_cast<unsigned char>(item[0]) >= 0x80) {
    return fallback;
  }
  return item[0];
}

// Reads the order and separator of the fields of a strftime date format such as "%d.%m.%Y".
void ReadDateFormat(std::string_view format, TLocaleFormat& result) {
  std::string order;
  char separator = '\0';
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      // Literals before the first field are skipped: "%a %d.%m.%Y" gives DMY with '.', not the
      // blank.
      if (separator == '\0' && !order.empty()) separator = format[i];
      continue;
    }
    char conversion = format[++i];
    // Steps over the E or O modifier, so "%Ey" counts as a year.
    if ((conversion == 'E' || conversion == 'O') && i + 1 < format.size()) {
      conversion = format[++i];
    }
    switch (conversion) {
      case 'd':
      case 'e':
        order += 'D';
        break;
      case 'm':
        order += 'M';
        break;
      case 'y':
      case 'Y':
        order += 'Y';
        break;
      default:
        break;
    }
  }
  // Composite formats such as "%D" leave order empty and keep both defaults.
  if (order == "MDY" || order == "DMY" || order == "YMD") {
    result.DateOrder = order;
    if (separator != '\0') result.DateSeparator = separator;
  }
}

std::string Marker(const char* item, const char* fallback) {
  if (item == nullptr || item[0] == '\0') return fallback;
  return Utf8ToCp1252(item);
}

}  // namespace

TLocaleFormat LocaleFormatFromItems(const char* radix, const char* dateFormat,
                                    const char* timeFormat, const char* am, const char* pm) {
  TLocaleFormat result;
  result.DecimalSeparator = SingleCharacter(radix, '.');
  ReadDateFormat(dateFormat != nullptr ? dateFormat : "", result);
  const std::string_view time = timeFormat != nullptr ? timeFormat : "";
  const std::size_t hour = time.find("%H");
  if (hour != std::string_view::npos && hour + 2 < time.size() && time[hour + 2] != '%') {
    result.TimeSeparator = time[hour + 2];
  }
  result.TimeAMString = Marker(am, "AM");
  result.TimePMString = Marker(pm, "PM");
  return result;
}

}  // namespace plat
