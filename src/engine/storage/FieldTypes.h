#pragma once
// Field types of the engine and the stored form of every value: the type codes, the field
// description handed to table creation, slot sizes, and the byte form of each type inside a
// record's fixed part, including the date and time conversions.
//
// Stored forms are written to and read from caller-provided slots of exactly the slot size
// (FieldDataSize); every function is pure and thread-safe. Read functions accept any bytes: a
// damaged slot gives some value, never undefined behaviour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vdb {

// The field type codes of the data-set layer. Only the codes listed are stored by the engine;
// other codes of the data-set layer are refused by table creation.
enum TFieldType : std::uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftFixedChar = 23,
  ftLargeint = 25,
};

// Longest text a string-like field may be declared with, in characters.
inline constexpr std::int32_t kMaxStringFieldSize = 8192;
// Slot size of a blob field in the fixed part (a TBlobSlot).
inline constexpr std::int32_t kBlobSlotSize = 20;

// True for the codes table creation accepts: 1..7, 9..11, 14..18, 23, 25.
bool IsAcceptedFieldType(std::uint8_t code);
// ftString and ftFixedChar.
bool IsStringFieldType(TFieldType type);
// ftBlob, ftMemo, ftGraphic, ftFmtMemo.
bool IsBlobFieldType(TFieldType type);

// Slot size of a non-blob field: dataSize + 1 for string-like types, 2, 4 or 8 for the fixed
// types, 0 for blob types (whose slot the record layout counts as kBlobSlotSize). Raises
// EDatabaseError "General error" for a code outside the accepted types.
std::int32_t FieldDataSize(TFieldType type, std::int32_t dataSize);

// Size of the field's slot in the fixed part: kBlobSlotSize for blob types, else FieldDataSize.
std::int32_t FieldSlotSize(TFieldType type, std::int32_t dataSize);

// One field handed to table creation.
struct TFieldItem {
  std::string FieldName;  // up to 33 characters; only the first 32 reach the file
  TFieldType FieldType = ftUnknown;
  std::int32_t DataSize = 0;  // characters for string-like types, 0 for blobs, else ignored
  std::uint8_t DPMode = 0;    // 0: processed as the database header says; else stored plain
};

// Builds a TFieldItem; the name is cut to its first 33 characters.
TFieldItem FieldItem(std::string_view name, TFieldType type, std::int32_t dataSize,
                     std::uint8_t dpMode);

// True when the text is not empty and has no character with a code below 32.
bool IsValidDBName(std::string_view text);

// --- Stored forms -------------------------------------------------------------------------
// A string-like slot is dataSize + 1 bytes: the text cut to dataSize characters, a NUL, and
// zero bytes after it.
void StoreString(std::uint8_t* slot, std::int32_t dataSize, std::string_view text);
// The text up to the first NUL, at most dataSize + 1 bytes (a slot without NUL gives all).
std::string LoadString(const std::uint8_t* slot, std::int32_t dataSize);

// ftBoolean is an int16: 1 for true, 0 for false; any non-zero value reads as true.
void StoreBoolean(std::uint8_t* slot, bool value);
bool LoadBoolean(const std::uint8_t* slot);

// --- Dates and times ----------------------------------------------------------------------
// The in-memory date-time counts days from 1899-12-30 with the time of day as the fraction;
// before that day the whole part is negative and the fraction still counts forward from
// midnight (-1.25 is 1899-12-29 06:00). The stored forms use day numbers that count
// 0001-01-01 of the proleptic Gregorian calendar as day 1 and milliseconds since midnight.
inline constexpr std::int32_t kDateDelta = 693594;  // day number of 1899-12-30
inline constexpr std::int64_t kMSecsPerDay = 86400000;

// The calendar date of a day number and back (the proleptic Gregorian calendar throughout).
struct TCalendarDate {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};
std::int32_t DayNumberFromDate(int year, int month, int day);
TCalendarDate DateFromDayNumber(std::int64_t dayNumber);

struct TTimeStamp {
  std::int32_t Date = 0;  // day number, 1 for 0001-01-01
  std::int32_t Time = 0;  // milliseconds since midnight, 0..86399999
};

// Rounds the time of day to whole milliseconds (a time that rounds to midnight moves to the
// next day). Raises EDatabaseError "Invalid date-time value" for a value that is not finite or
// whose day lies before 0001-01-01 or beyond the int32 day numbers.
TTimeStamp DateTimeToTimeStamp(double dateTime);
double TimeStampToDateTime(const TTimeStamp& stamp);

// ftDateTime is a double of day number * 86400000 + milliseconds since midnight.
double TimeStampToMSecs(const TTimeStamp& stamp);
// Reads a stored ftDateTime value: nothing when it is not finite or names no day from
// 0001-01-01 on (as the zero bytes of a never-written slot do).
std::optional<TTimeStamp> MSecsToTimeStamp(double msecs);

// The ftDateTime value of an in-memory date-time, and back; a stored value that cannot be
// turned into a date-time reads as the date-time 0 (1899-12-30 00:00).
double DateTimeToStoredDateTime(double dateTime);
double StoredDateTimeToDateTime(double msecs);

}  // namespace vdb
