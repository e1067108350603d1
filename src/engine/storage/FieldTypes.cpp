/*
 * Decides which field type codes are stored, how many bytes each value takes in a record, and
 * converts strings, booleans and date-times to and from those bytes. Date-times pass through
 * TTimeStamp, a whole day number plus milliseconds, in both directions: writing goes from double
 * to stamp to stored double, reading goes back the same way. Writing raises an error for a
 * date-time outside the range, while reading falls back to a default value. Calendar dates use the
 * same day numbers. Nothing is shared between calls.
 */
#include "engine/storage/FieldTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"

namespace vdb {

// Takes the raw byte, so a code can be tested before it is treated as a TFieldType. A code added
// here also needs a case in FieldDataSize, which otherwise raises "General error" for it.
bool IsAcceptedFieldType(std::uint8_t code) {
  switch (code) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftAutoInc:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftFixedChar:
    case ftLargeint:
      return true;
    default:
      return false;
  }
}

bool IsStringFieldType(TFieldType type) { return type == ftString || type == ftFixedChar; }

// The range test relies on the four blob codes staying contiguous, 15 to 18.
bool IsBlobFieldType(TFieldType type) { return type >= ftBlob && type <= ftFmtMemo; }

std::int32_t FieldDataSize(TFieldType type, std::int32_t dataSize) {
  switch (type) {
    case ftString:
    case ftFixedChar:
      // The extra byte holds the terminating NUL, so a 10-character field takes 11 bytes.
      return dataSize + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftDate:
    case ftTime:
    case ftAutoInc:
      return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint:
      return 8;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      return 0;
    default:
      DatabaseError("General error");
  }
}

std::int32_t FieldSlotSize(TFieldType type, std::int32_t dataSize) {
  return IsBlobFieldType(type) ? kBlobSlotSize : FieldDataSize(type, dataSize);
}

TFieldItem FieldItem(std::string_view name, TFieldType type, std::int32_t dataSize,
                     std::uint8_t dpMode) {
  return TFieldItem{std::string(name.substr(0, 33)), type, dataSize, dpMode};
}

bool IsValidDBName(std::string_view text) {
  // Without the unsigned cast, bytes from 128 up would be negative where char is signed and would
  // be refused as control characters.
  return !text.empty() && std::none_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 32; });
}

void StoreString(std::uint8_t* slot, std::int32_t dataSize, std::string_view text) {
  const std::size_t capacity = static_cast<std::size_t>(std::max(dataSize, 0));
  const std::size_t length = std::min(text.size(), capacity);
  // Clearing the whole slot first supplies the NUL and removes the tail of a longer earlier value.
  // With dataSize 5, "abcdefg" leaves "abcde" and one zero byte.
  std::memset(slot, 0, capacity + 1);
  std::memcpy(slot, text.data(), length);
}

std::string LoadString(const std::uint8_t* slot, std::int32_t dataSize) {
  const std::size_t size = static_cast<std::size_t>(std::max(dataSize, 0)) + 1;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(slot, 0, size));
  const std::size_t length = end ? static_cast<std::size_t>(end - slot) : size;
  return std::string(reinterpret_cast<const char*>(slot), length);
}

void StoreBoolean(std::uint8_t* slot, bool value) { le::PutInt16(slot, value ? 1 : 0); }

bool LoadBoolean(const std::uint8_t* slot) { return le::GetInt16(slot) != 0; }

namespace {

// Day numbers of in-memory date-times that the stored forms can hold: from 0001-01-01 (day 1)
// to the int32 limit, with room for the carry of a time that rounds up to midnight.
constexpr double kLowestDays = 1.0 - kDateDelta;
constexpr double kHighestDays =
    static_cast<double>(std::numeric_limits<std::int32_t>::max()) - kDateDelta - 1.0;

[[noreturn]] void InvalidDateTime() { DatabaseError("Invalid date-time value"); }

}  // namespace

TTimeStamp DateTimeToTimeStamp(double dateTime) {
  // The lower limit is one day below kLowestDays because the fraction of a negative value grows
  // downwards: -693593.5 is still day 1, at noon.
  if (!std::isfinite(dateTime) || dateTime <= kLowestDays - 1.0 || dateTime >= kHighestDays) {
    InvalidDateTime();
  }
  // Before 1899-12-30 the whole part counts back while the fraction still counts forward.
  double wholeDays = std::trunc(dateTime);
  // fabs makes the fraction count forward for negative values too: -1.25 gives whole day -1 and
  // 21600000 ms, which is 06:00.
  std::int64_t time = std::llround(std::fabs(dateTime - wholeDays) * kMSecsPerDay);
  if (time >= kMSecsPerDay) {
    time -= kMSecsPerDay;
    wholeDays += 1.0;
  }
  if (wholeDays < kLowestDays) InvalidDateTime();
  // The largest whole part, 2146790051 plus one carried day, gives day 2147483646, so the sum
  // stays within int32.
  return TTimeStamp{static_cast<std::int32_t>(wholeDays) + kDateDelta,
                    static_cast<std::int32_t>(time)};
}

double TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - kDateDelta;
  const double fraction = static_cast<double>(stamp.Time) / static_cast<double>(kMSecsPerDay);
  // Before day 0 the time is subtracted, which mirrors DateTimeToTimeStamp: day -1 with 21600000
  // ms becomes -1.25, not -0.75.
  return days >= 0 ? days + fraction : days - fraction;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * static_cast<double>(kMSecsPerDay) +
         static_cast<double>(stamp.Time);
}

std::optional<TTimeStamp> MSecsToTimeStamp(double msecs) {
  constexpr double kHighest =
      (static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0) * kMSecsPerDay;
  // The range is checked before rounding so that the day always fits int32. The lower bound is one
  // full day because day numbers start at 1.
  if (!std::isfinite(msecs) || msecs < static_cast<double>(kMSecsPerDay) || msecs >= kHighest) {
    return std::nullopt;
  }
  const auto total = static_cast<std::int64_t>(std::llround(msecs));
  return TTimeStamp{static_cast<std::int32_t>(total / kMSecsPerDay),
                    static_cast<std::int32_t>(total % kMSecsPerDay)};
}

double DateTimeToStoredDateTime(double dateTime) {
  return TimeStampToMSecs(DateTimeToTimeStamp(dateTime));
}

double StoredDateTimeToDateTime(double msecs) {
  const auto stamp = MSecsToTimeStamp(msecs);
  return stamp ? TimeStampToDateTime(*stamp) : 0.0;
}

namespace {
constexpr std::int64_t kUnixEpochDay = kDateDelta + 25569;  // day number of 1970-01-01
}  // namespace

// Civil-date arithmetic over 400-year eras of 146097 days, counted from 0000-03-01 so that the
// leap day ends each year.
std::int32_t DayNumberFromDate(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Subtracting 399 makes the division round down for negative years, so year -1 falls in era -1
  // and yearOfEra stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 0, 31, 61,
  // 92 and so on.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t daysSinceUnixEpoch = era * 146097 + dayOfEra - 719468;
  return static_cast<std::int32_t>(daysSinceUnixEpoch + kUnixEpochDay);
}

TCalendarDate DateFromDayNumber(std::int64_t dayNumber) {
  const std::int64_t z = dayNumber - kUnixEpochDay + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they leave 145999 and so year 399; without the last term it would be 400.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  TCalendarDate date;
  date.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  // Month index 0 is March and 10 is January, so January and February belong to the following
  // calendar year.
  date.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.Year = static_cast<int>(yearOfEra + era * 400 + (date.Month <= 2 ? 1 : 0));
  return date;
}

}  // namespace vdb
