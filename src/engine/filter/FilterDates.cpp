/*
 * Turns date and time text into a day number and milliseconds since midnight, and gives the
 * current local moment in the same shape. ReadDateTimeText tries a fixed form first and then the
 * locale's form; each attempt runs ReadInForm, which takes an optional date followed by an
 * optional time and accepts only if the whole text is used up. One TDateScanner carries the
 * position through an attempt, and ReadDate and ReadTime put it back when they fail, so a text
 * without a date can still be read as a time.
 */
#include "engine/filter/FilterDates.h"

#include <chrono>
#include <ctime>

#include "engine/filter/FilterText.h"

namespace vdb {
namespace {

// Day number of 1970-01-01, the origin of the civil-date arithmetic below.

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Needs a month from 1 to 12, since it indexes the table directly; ReadDate tests the month first
// in the same condition.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads one text left to right; every method leaves the position unchanged when it fails.
class TDateScanner {
 public:
  // Keeps a view and a reference, so the text and the format must outlive the scanner.
  TDateScanner(std::string_view text, const plat::TLocaleFormat& format)
      : text_(text), format_(format) {}

  void SkipBlanks() {
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // blanks.
    while (position_ < text_.size() && static_cast<unsigned char>(text_[position_]) <= ' ') {
      ++position_;
    }
  }
  bool AtEnd() const { return position_ >= text_.size(); }

  bool ReadCharacter(char c) {
    if (AtEnd() || text_[position_] != c) return false;
    ++position_;
    return true;
  }

  // Up to maxDigits decimal digits.
  bool ReadNumber(int maxDigits, int& value, int& digits) {
    std::size_t end = position_;
    int number = 0;
    while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' &&
           static_cast<int>(end - position_) < maxDigits) {
      number = number * 10 + (text_[end] - '0');
      ++end;
    }
    digits = static_cast<int>(end - position_);
    // A digit run longer than maxDigits fails as a whole: with a limit of 2, "123" is refused
    // instead of giving 12 and leaving "3".
    if (digits == 0 || (end < text_.size() && text_[end] >= '0' && text_[end] <= '9')) {
      return false;
    }
    value = number;
    position_ = end;
    return true;
  }

  // 0 none, 1 AM, 2 PM.
  int ReadMarker() {
    for (const auto& [marker, kind] : {std::pair<std::string_view, int>{format_.TimeAMString, 1},
                                       {format_.TimePMString, 2},
                                       {"AM", 1},
                                       {"PM", 2}}) {
      if (!marker.empty() && position_ + marker.size() <= text_.size() &&
          SameTextIgnoringCase(text_.substr(position_, marker.size()), marker)) {
        position_ += marker.size();
        return kind;
      }
    }
    return 0;
  }

  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position) { position_ = position; }

 private:
  std::string_view text_;
  const plat::TLocaleFormat& format_;
  std::size_t position_ = 0;
};

// Puts a short year into the hundred years that start at currentYear - window. With 2024 and a
// window of 50 the threshold is 1974: 80 becomes 1980, while 30 first becomes 1930 and then 2030.
// A window of 0 keeps the threshold's century.
int ApplyCenturyWindow(int year, int window, int currentYear) {
  const int threshold = currentYear - window;
  year += threshold / 100 * 100;
  if (window > 0 && year < threshold) year += 100;
  return year;
}

bool ReadDate(TDateScanner& scanner, char separator, std::string_view order,
              const plat::TLocaleFormat& format, int currentYear, std::int32_t& dayNumber) {
  const std::size_t start = scanner.Position();
  int values[3] = {0, 0, 0};
  int yearDigits = 0;
  for (int i = 0; i < 3; ++i) {
    int digits = 0;
    if ((i > 0 && !scanner.ReadCharacter(separator)) || !scanner.ReadNumber(4, values[i], digits)) {
      scanner.SetPosition(start);
      return false;
    }
    // The digit count decides about the century later: "30" is shifted, "0030" stays the year 30.
    if (order[static_cast<std::size_t>(i)] == 'Y') yearDigits = digits;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  for (int i = 0; i < 3; ++i) {
    switch (order[static_cast<std::size_t>(i)]) {
      case 'Y':
        year = values[i];
        break;
      case 'M':
        month = values[i];
        break;
      default:
        day = values[i];
    }
  }
  if (yearDigits <= 2)
    year = ApplyCenturyWindow(year, format.TwoDigitYearCenturyWindow, currentYear);
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    scanner.SetPosition(start);
    return false;
  }
  dayNumber = DayNumberFromDate(year, month, day);
  return true;
}

bool ReadTime(TDateScanner& scanner, char separator, char decimalSeparator,
              std::int32_t& milliseconds) {
  const std::size_t start = scanner.Position();
  int marker = scanner.ReadMarker();
  if (marker != 0) scanner.SkipBlanks();
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int digits = 0;
  bool ok = scanner.ReadNumber(2, hour, digits);
  if (ok && scanner.ReadCharacter(separator)) {
    ok = scanner.ReadNumber(2, minute, digits);
    if (ok && scanner.ReadCharacter(separator)) {
      ok = scanner.ReadNumber(2, second, digits);
      if (ok && scanner.ReadCharacter(decimalSeparator)) {
        ok = scanner.ReadNumber(3, millisecond, digits);
      }
    }
  }
  // A marker may stand before or after the time. If none follows, the skipped blanks are given
  // back too.
  if (ok && marker == 0) {
    const std::size_t beforeMarker = scanner.Position();
    scanner.SkipBlanks();
    marker = scanner.ReadMarker();
    if (marker == 0) scanner.SetPosition(beforeMarker);
  }
  if (ok && marker != 0) {
    ok = hour >= 1 && hour <= 12;
    // The remainder maps 12 to 0, so 12 AM is hour 0, 12 PM is 12 and 3 PM is 15.
    hour = hour % 12 + (marker == 2 ? 12 : 0);
  }
  ok = ok && hour <= 23 && minute <= 59 && second <= 59;
  if (!ok) {
    scanner.SetPosition(start);
    return false;
  }
  milliseconds = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

bool ReadInForm(std::string_view text, char dateSeparator, std::string_view order,
                char timeSeparator, const plat::TLocaleFormat& format, int currentYear,
                TDateTimeText& result) {
  TDateScanner scanner(text, format);
  TDateTimeText read;
  scanner.SkipBlanks();
  read.HasDate = ReadDate(scanner, dateSeparator, order, format, currentYear, read.DayNumber);
  if (read.HasDate) scanner.SkipBlanks();
  if (!scanner.AtEnd()) {
    read.HasTime = ReadTime(scanner, timeSeparator, format.DecimalSeparator, read.Milliseconds);
    scanner.SkipBlanks();
  }
  if (!scanner.AtEnd() || !(read.HasDate || read.HasTime)) return false;
  // Written only on success, so a failed first attempt leaves nothing behind for the second.
  result = read;
  return true;
}

}  // namespace

// The fixed form wins when both fit: "03/04/2024" is March 4 even under a day-first locale.
// "25/12/2024" fails there because of month 25, and such a locale with "/" then reads it as
// December 25.
bool ReadDateTimeText(std::string_view text, const plat::TLocaleFormat& format, int currentYear,
                      TDateTimeText& result) {
  return ReadInForm(text, '/', "MDY", ':', format, currentYear, result) ||
         ReadInForm(text, format.DateSeparator, format.DateOrder, format.TimeSeparator, format,
                    currentYear, result);
}

TDateTimeText LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the same clock reading as the seconds, so the two parts belong to one moment.
  const auto sinceSecond =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  TDateTimeText result;
  result.HasDate = true;
  result.HasTime = true;
  // The tm structure counts years from 1900 and months from 0.
  result.DayNumber = DayNumberFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  result.Milliseconds = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
                        static_cast<std::int32_t>(sinceSecond.count());
  return result;
}

}  // namespace vdb
