/*
 * Pins how field values look in a record: the bytes each type takes, the cut and fill of strings,
 * and dates held as milliseconds. Date tests go through a time stamp of day number and
 * milliseconds since midnight, then back. Writing refuses a bad date with an exception, while
 * reading an unusable stored one yields zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "engine/storage/FieldTypes.h"

namespace vdb {
namespace {

TEST(FieldDataSize, GivesSlotSizesAndRefusesOtherCodes) {
  // Each type is asked with a declared size of 32. Strings add a NUL and give 33, fixed-width
  // types ignore the 32, and blobs give 0 because their 20-byte slot comes from FieldSlotSize.
  const std::pair<TFieldType, std::int32_t> sizes[] = {
      {ftString, 33},  {ftFixedChar, 33}, {ftSmallint, 2}, {ftWord, 2}, {ftBoolean, 2},
      {ftInteger, 4},  {ftAutoInc, 4},    {ftDate, 4},     {ftTime, 4}, {ftFloat, 8},
      {ftCurrency, 8}, {ftDateTime, 8},   {ftLargeint, 8}, {ftBlob, 0}, {ftFmtMemo, 0}};
  for (const auto& [type, size] : sizes) EXPECT_EQ(FieldDataSize(type, 32), size) << int(type);
  EXPECT_EQ(FieldSlotSize(ftGraphic, 0), 20);

  for (int code : {0, 8, 12, 13, 19, 22, 24, 26, 255}) {
    EXPECT_FALSE(IsAcceptedFieldType(static_cast<std::uint8_t>(code))) << code;
    try {
      FieldDataSize(static_cast<TFieldType>(code), 0);
      ADD_FAILURE() << code;
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), "General error");
    }
  }
}

TEST(FieldItem, CutsTheNameTo33Characters) {
  const auto item = FieldItem(std::string(40, 'n'), ftString, 12, 1);
  EXPECT_EQ(item.FieldName, std::string(33, 'n'));
  EXPECT_EQ(item.FieldType, ftString);
  EXPECT_EQ(item.DataSize, 12);
  EXPECT_EQ(item.DPMode, 1);
}

TEST(IsValidDBName, RefusesEmptyAndControlCharacters) {
  EXPECT_TRUE(IsValidDBName("users"));
  EXPECT_TRUE(IsValidDBName(" a b "));
  // Where char is signed, 0xE9 is -23, so a signed comparison would take it for a control
  // character.
  EXPECT_TRUE(IsValidDBName("\xE9t\xE9"));  // Windows-1252 letters are above 127
  EXPECT_FALSE(IsValidDBName(""));
  EXPECT_FALSE(IsValidDBName("tab\there"));
  // The explicit length keeps the NUL in the string; the bare literal would end at "nul", a valid
  // name.
  EXPECT_FALSE(IsValidDBName(std::string("nul\0", 4)));
}

TEST(StoredForms, StringsAreCutNulTerminatedAndZeroFilled) {
  // A declared size of 5 occupies 6 bytes. The 0xEE fill shows up any byte that StoreString leaves
  // unwritten.
  std::vector<std::uint8_t> slot(6, 0xEE);
  StoreString(slot.data(), 5, "abcdefgh");
  EXPECT_EQ(slot, (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 0}));
  StoreString(slot.data(), 5, "ab");
  EXPECT_EQ(slot, (std::vector<std::uint8_t>{'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(LoadString(slot.data(), 5), "ab");
  std::vector<std::uint8_t> noNul(6, 'z');
  EXPECT_EQ(LoadString(noNul.data(), 5), "zzzzzz");

  std::uint8_t boolean[2];
  StoreBoolean(boolean, true);
  EXPECT_EQ(le::GetInt16(boolean), 1);
  le::PutInt16(boolean, -2);
  EXPECT_TRUE(LoadBoolean(boolean));
  le::PutInt16(boolean, 0);
  EXPECT_FALSE(LoadBoolean(boolean));
}

TEST(DateTime, StoresDayNumbersFromYearOne) {
  // 693594 days of 86400000 ms each, so 1899-12-30 is day 693594 and 0001-01-01 is day 1.
  EXPECT_EQ(DateTimeToStoredDateTime(0.0), 59926521600000.0);  // 1899-12-30 00:00
  EXPECT_EQ(DateTimeToStoredDateTime(-693593.0), 86400000.0);  // 0001-01-01 00:00
  EXPECT_EQ(DateTimeToTimeStamp(-693593.0).Date, 1);
  // 2000-01-01 12:00 is 36526.5 days after 1899-12-30.
  const auto noon = DateTimeToTimeStamp(36526.5);
  EXPECT_EQ(noon.Date, 693594 + 36526);
  EXPECT_EQ(noon.Time, 43200000);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(noon), 36526.5);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  const auto before = DateTimeToTimeStamp(-1.25);
  // -1.25 is day -1 plus a quarter day: 693594 - 1 = 693593, at 06:00 or 21600000 ms.
  EXPECT_EQ(before.Date, 693593);
  EXPECT_EQ(before.Time, 21600000);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(before), -1.25);
}

TEST(DateTime, RoundsToWholeMillisecondsAndCarriesMidnight) {
  const double ms = 1.0 / 86400000.0;
  EXPECT_EQ(DateTimeToTimeStamp(10.0 + 1000.4 * ms).Time, 1000);
  EXPECT_EQ(DateTimeToTimeStamp(10.0 + 1000.6 * ms).Time, 1001);
  // 86399999.7 ms rounds to a full day, so the time becomes 0 and the date moves from day 10 to
  // day 11.
  const auto carried = DateTimeToTimeStamp(10.0 + (86400000.0 - 0.3) * ms);
  EXPECT_EQ(carried.Date, 693594 + 11);
  EXPECT_EQ(carried.Time, 0);
}

TEST(DateTime, UnreadableStoredValuesReadAsZeroAndBadValuesAreRefused) {
  for (double stored : {0.0, -5.0, double(NAN), double(INFINITY), 1e300}) {
    EXPECT_FALSE(MSecsToTimeStamp(stored).has_value()) << stored;
    EXPECT_EQ(StoredDateTimeToDateTime(stored), 0.0) << stored;
  }
  EXPECT_DOUBLE_EQ(StoredDateTimeToDateTime(59926521600000.0 + 43200000.0), 0.5);
  // -693594.0 would be day 0, one before the first day accepted above.
  for (double bad : {double(NAN), double(INFINITY), -693594.0, 1e12}) {
    EXPECT_THROW(DateTimeToTimeStamp(bad), EDatabaseError) << bad;
  }
}

}  // namespace
}  // namespace vdb
