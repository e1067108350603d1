/*
 * Checks the conversion between calendar dates and day numbers, and the reading of dates and times
 * from text. The first test takes each date both ways, so the two conversions must undo each
 * other. The second compares its dates through DayNumberFromDate, so it relies on what the first
 * one establishes.
 */
#include "engine/filter/FilterDates.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

// The two dates in 2000 differ by one day number, which pins the leap day of a year divisible by
// 400.
TEST(FilterDatesTest, CountsDayNumbersFromTheFirstOfJanuaryOfYearOne) {
  const struct {
    int Year, Month, Day;
    std::int32_t DayNumber;
  } cases[] = {
      {1, 1, 1, 1},          {1899, 12, 30, 693594}, {1970, 1, 1, 719163},
      {2000, 2, 29, 730179}, {2000, 3, 1, 730180},   {9999, 12, 31, 3652059},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(DayNumberFromDate(test.Year, test.Month, test.Day), test.DayNumber) << test.Year;
    const TCalendarDate date = DateFromDayNumber(test.DayNumber);
    EXPECT_EQ(date.Year, test.Year);
    EXPECT_EQ(date.Month, test.Month);
    EXPECT_EQ(date.Day, test.Day);
  }
}

TEST(FilterDatesTest, ReadsTheFixedFormAndThenTheLocaleForm) {
  plat::TLocaleFormat german;
  german.DecimalSeparator = ',';
  german.DateSeparator = '.';
  german.DateOrder = "DMY";
  german.TimeAMString = "vorm.";
  const plat::TLocaleFormat plain;
  const struct {
    const char* Text;
    const plat::TLocaleFormat& Format;
    bool Reads;
    int Year, Month, Day;       // 0 when the text has no date
    std::int32_t Milliseconds;  // -1 when it has no time
  } cases[] = {
      {"5/17/1990", plain, true, 1990, 5, 17, -1},
      {" 12/31/99 ", plain, true, 1999, 12, 31, -1},  // century window around 2026
      {"1/1/75", plain, true, 2075, 1, 1, -1},
      {"2/29/2001", plain, false, 0, 0, 0, -1},
      {"13/1/2000", plain, false, 0, 0, 0, -1},
      {"1/2/2020 10:30", plain, true, 2020, 1, 2, 37800000},
      {"10:30:15.250", plain, true, 0, 0, 0, 37815250},
      {"7", plain, true, 0, 0, 0, 25200000},
      {"12:00 AM", plain, true, 0, 0, 0, 0},
      {"pm 12:05", plain, true, 0, 0, 0, 43500000},
      {"11:59 PM", plain, true, 0, 0, 0, 86340000},
      {"13:00 PM", plain, false, 0, 0, 0, -1},
      {"24:00", plain, false, 0, 0, 0, -1},
      {"10:60", plain, false, 0, 0, 0, -1},
      {"12345/1/1", plain, false, 0, 0, 0, -1},
      {"", plain, false, 0, 0, 0, -1},
      {"1/2/2020 x", plain, false, 0, 0, 0, -1},
      {"17.05.1990", german, true, 1990, 5, 17, -1},
      {"5/17/1990", german, true, 1990, 5, 17, -1},  // the fixed form is tried first
      {"17.05.1990 10:30:00,5", german, true, 1990, 5, 17, 37800005},
      {"9:00 vorm.", german, true, 0, 0, 0, 32400000},
  };
  for (const auto& test : cases) {
    TDateTimeText read;
    // The fixed year 2026 keeps the two-digit years independent of the clock: 99 reads as 1999 but
    // 75 as 2075.
    ASSERT_EQ(ReadDateTimeText(test.Text, test.Format, 2026, read), test.Reads) << test.Text;
    if (!test.Reads) continue;
    EXPECT_EQ(read.HasDate, test.Year != 0) << test.Text;
    if (read.HasDate) {
      EXPECT_EQ(read.DayNumber, DayNumberFromDate(test.Year, test.Month, test.Day)) << test.Text;
    }
    // Midnight is a real time with the value 0, as in "12:00 AM", so -1 has to stand for no time.
    EXPECT_EQ(read.HasTime, test.Milliseconds >= 0) << test.Text;
    if (read.HasTime) {
      // A lone number is an hour: "7" gives 7 * 3600000 = 25200000. Digits after the decimal
      // separator count as whole milliseconds, so "10:30:00,5" ends in 5 and not 500.
      EXPECT_EQ(read.Milliseconds, test.Milliseconds) << test.Text;
    }
  }
}

}  // namespace
}  // namespace vdb
