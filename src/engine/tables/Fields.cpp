/*
 * Translates between the stored bytes of a record buffer and C++ values. A read accessor gets its
 * bytes from ValueData, which asks the data set for its active buffer on each call, and decodes
 * them by field type. A write accessor converts its argument and passes it to a Store method,
 * which builds the stored form; SetValueData then copies it and reports the change. Dates pass
 * through a day number and a count of milliseconds, with text parsed by the helpers at the top.
 * Failed conversions raise before the buffer is touched.
 */
#include "engine/tables/Fields.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "algorithms/Errors.h"
#include "engine/tables/DataSet.h"

namespace vdb {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Subtracting this from a day number gives a TDateTime: day 693594 becomes 0.0 and day 693595
// becomes 1.0.
constexpr std::int32_t kDelphiEpochDay = 693594;  // day number of 1899-12-30
constexpr std::int32_t kLastDayNumber = 3652059;  // 9999-12-31

// Copies the bytes rather than casting the pointer, since a field's offset in the buffer need not
// suit the alignment of T.
template <typename T>
T Load(const std::uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

template <typename T>
void Put(std::uint8_t* data, T value) {
  std::memcpy(data, &value, sizeof value);
}

bool ValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400, so February has 28 days in 1900 and
  // 29 in 2000.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Removes control characters as well as blanks at both ends. The unsigned cast keeps bytes above
// 127 from comparing as negative and being trimmed away.
std::string Trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// A leading plus is removed because from_chars does not take one. Requiring ptr to reach the end
// refuses "12a", and a number too large for 64 bits fails through ec.
bool ParseInteger(const std::string& text, std::int64_t& value) {
  std::string digits = Trimmed(text);
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  return ec == std::errc() && ptr == end && !digits.empty();
}

// from_chars ignores the locale, so the decimal separator is a point on every system. Empty text
// is refused here; callers that want it to mean zero test for it first.
bool ParseFloat(const std::string& text, double& value) {
  const std::string number = Trimmed(text);
  if (number.empty()) return false;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Stops after maxDigits digits and leaves pos on the first character not used, so the caller
// checks the separator. With a limit of 2, "123" gives 12 and pos rests on the 3. The small limits
// used here also keep the sum within an int.
bool ReadNumber(const std::string& text, std::size_t& pos, int maxDigits, int& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < static_cast<std::size_t>(maxDigits) &&
         text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

bool ReadTimeText(const std::string& text, std::size_t& pos, std::int32_t& ms) {
  int hour = 0, minute = 0, second = 0, milli = 0;
  if (!ReadNumber(text, pos, 2, hour) || pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  if (!ReadNumber(text, pos, 2, minute)) return false;
  if (pos < text.size() && text[pos] == ':') {
    ++pos;
    if (!ReadNumber(text, pos, 2, second)) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      const std::size_t start = pos;
      if (!ReadNumber(text, pos, 3, milli)) return false;
      // Scales a short fraction to milliseconds: ".5" reads as 5 with one digit and becomes 500,
      // ".05" becomes 50. A fourth digit stays unread, which makes TextToDateTime refuse the text.
      for (std::size_t n = pos - start; n < 3; ++n) milli *= 10;
    }
  }
  // With these limits the result is at most 86399999, so a parsed time never spills into the next
  // day; "24:00" is refused.
  if (hour > 23 || minute > 59 || second > 59) return false;
  ms = ((hour * 60 + minute) * 60 + second) * 1000 + milli;
  return true;
}

bool ReadDateText(const std::string& text, std::size_t& pos, std::int32_t& dayNumber) {
  int year = 0, month = 0, day = 0;
  if (!ReadNumber(text, pos, 4, year) || pos >= text.size() || text[pos] != '-') return false;
  ++pos;
  if (!ReadNumber(text, pos, 2, month) || pos >= text.size() || text[pos] != '-') return false;
  ++pos;
  // The date is validated before it is converted, so DayNumberFromDate gets only real calendar
  // dates from here.
  if (!ReadNumber(text, pos, 2, day) || !ValidDate(year, month, day)) return false;
  dayNumber = DayNumberFromDate(year, month, day);
  return true;
}

}  // namespace

bool IsStringType(TFieldType type) { return type == ftString || type == ftFixedChar; }

bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

bool IsIntegerType(TFieldType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
         type == ftLargeint;
}

bool IsDateType(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

int FieldValueSize(TFieldType type, int size) {
  return IsAcceptedFieldType(static_cast<std::uint8_t>(type)) ? FieldDataSize(type, size) : 0;
}

// Truncates toward zero because the fraction is a time of day even when the date is negative:
// -1.25 is day 693593 at 06:00. Rounding down would give the day before.
std::int32_t DateTimeToDayNumber(TDateTime value) {
  return static_cast<std::int32_t>(std::trunc(value)) + kDelphiEpochDay;
}

std::int32_t DateTimeToTimeMs(TDateTime value) {
  const double fraction = std::fabs(value - std::trunc(value));
  const auto ms = static_cast<std::int32_t>(std::llround(fraction * kMsPerDay));
  // A fraction just below 1 can round up to a full day. It is held at the last millisecond,
  // because the day number is computed separately and would not move on with it.
  return ms >= 86400000 ? 86399999 : ms;
}

// Whole days and time are combined from the two integer conversions, so 1.5 is stored as 693595 *
// 86400000 + 43200000.
double DateTimeToStoredMs(TDateTime value) {
  return static_cast<double>(DateTimeToDayNumber(value)) * kMsPerDay + DateTimeToTimeMs(value);
}

TDateTime DayNumberToDateTime(std::int32_t dayNumber) {
  return static_cast<double>(dayNumber) - kDelphiEpochDay;
}

TDateTime TimeMsToDateTime(std::int32_t milliseconds) { return milliseconds / kMsPerDay; }

TDateTime StoredMsToDateTime(double milliseconds) {
  // Accepts day numbers 1 to 3652059 including the whole last day, and tests for NaN and infinity
  // first. A refused value becomes 0, which reads as midnight on 1899-12-30.
  if (!std::isfinite(milliseconds) || milliseconds < kMsPerDay ||
      milliseconds >= (kLastDayNumber + 1) * kMsPerDay)
    return 0;
  const double total = std::round(milliseconds);
  const double days = std::floor(total / kMsPerDay);
  const double fraction = (total - days * kMsPerDay) / kMsPerDay;
  const double date = days - kDelphiEpochDay;
  // The time moves away from zero on negative dates, mirroring DateTimeToDayNumber: day 693593 at
  // 06:00 gives -1 - 0.25 = -1.25.
  return date < 0 ? date - fraction : date + fraction;
}

TDateTime Now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int millis =
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  const std::int32_t day = DayNumberFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const std::int32_t ms = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + millis;
  // Plain addition is enough here because a current date lies after 1899-12-30; negative dates
  // would need the subtraction used in StoredMsToDateTime.
  return DayNumberToDateTime(day) + TimeMsToDateTime(ms);
}

std::string DateTimeToText(TDateTime value, TFieldType type) {
  char text[80];  // wide enough for any int values, as the format check asks
  const auto [year, month, day] = DateFromDayNumber(DateTimeToDayNumber(value));
  const std::int32_t ms = DateTimeToTimeMs(value);
  // Integer division drops the milliseconds instead of rounding, so 12.999 seconds prints as 12
  // and a time never prints as 24:00:00.
  const int seconds = ms / 1000;
  if (type == ftDate) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  } else if (type == ftTime) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return text;
}

bool TextToDateTime(const std::string& source, TDateTime& value) {
  const std::string text = Trimmed(source);
  std::size_t pos = 0;
  // Text with only a time keeps this day, whose TDateTime is 0, so "06:00" gives 0.25.
  std::int32_t dayNumber = kDelphiEpochDay;
  std::int32_t ms = 0;
  // A hyphen anywhere means the text must start with a date, since the time form has none.
  const bool hasDate = text.find('-') != std::string::npos;
  if (hasDate) {
    if (!ReadDateText(text, pos, dayNumber)) return false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) ++pos;
  }
  if (pos < text.size() && !ReadTimeText(text, pos, ms)) return false;
  // Leftover characters are refused, as is blank text, which would otherwise pass with the
  // defaults. The caller's value is written only on success.
  if (pos != text.size() || text.empty()) return false;
  const double date = DayNumberToDateTime(dayNumber);
  const double time = TimeMsToDateTime(ms);
  value = date < 0 ? date - time : date + time;
  return true;
}

// The declared size is kept for string types only and is 0 for the rest. The field stays unbound,
// with no value to read or write, until Bind gives it an offset.
TField::TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size,
               TFieldKind kind)
    : dataSet_(dataSet),
      fieldName_(std::move(fieldName)),
      dataType_(dataType),
      size_(IsStringType(dataType) ? size : 0),
      kind_(kind) {}

int TField::DataSize() const { return IsBlob() ? 4 : FieldValueSize(dataType_, size_); }

const std::uint8_t* TField::ValueData() const {
  const std::uint8_t* buffer = dataSet_.ActiveBuffer();
  if (buffer == nullptr || offset_ < 0) return nullptr;
  // A calculated field has a presence byte at its offset and its value one byte later; a zero
  // presence byte means null. Table fields start directly at the offset.
  if (Calculated()) return buffer[offset_] != 0 ? buffer + offset_ + 1 : nullptr;
  return buffer + offset_;
}

// The caller must supply at least DataSize() bytes. Without a buffer or a bound offset the write
// is dropped silently and no change is reported.
void TField::SetValueData(const void* bytes) {
  std::uint8_t* buffer = dataSet_.ActiveBuffer();
  if (buffer == nullptr || offset_ < 0) return;
  if (Calculated()) {
    buffer[offset_] = 1;
    std::memcpy(buffer + offset_ + 1, bytes, static_cast<std::size_t>(DataSize()));
  } else {
    std::memcpy(buffer + offset_, bytes, static_cast<std::size_t>(DataSize()));
  }
  // Reported after the copy, so whoever reacts to the change reads the new value.
  dataSet_.DataChanged(*this);
}

bool TField::IsNull() const { return ValueData() == nullptr; }

void TField::Clear() {
  if (!Calculated()) return;
  std::uint8_t* buffer = dataSet_.ActiveBuffer();
  if (buffer == nullptr || offset_ < 0) return;
  // The extra byte is the presence byte; clearing it is what makes the field null.
  std::memset(buffer + offset_, 0, static_cast<std::size_t>(DataSize()) + 1);
  dataSet_.DataChanged(*this);
}

// Does not return, which is why accessors with a result can end in this call without a return
// statement.
void TField::Refuse(const char* asType) const {
  DatabaseError("Field '%s' cannot be accessed as %s", fieldName_, asType);
}

void TField::CheckNotBlob() const {
  if (IsBlob()) DatabaseError("General error");
}

std::int64_t TField::IntegerValue(const std::uint8_t* data) const {
  switch (dataType_) {
    case ftSmallint:
      return Load<std::int16_t>(data);
    case ftWord:
      // Read as unsigned, so a stored 65535 stays 65535 instead of turning into -1.
      return Load<std::uint16_t>(data);
    case ftInteger:
    case ftAutoInc:
      return Load<std::int32_t>(data);
    case ftLargeint:
      return Load<std::int64_t>(data);
    default:
      return 0;
  }
}

void TField::StoreInteger(std::int64_t value) {
  // The starting range suits ftInteger and ftAutoInc; the other types replace it. Checking before
  // the cast matters: 40000 cast to 16 signed bits would be stored as -25536.
  std::int64_t low = std::numeric_limits<std::int32_t>::min();
  std::int64_t high = std::numeric_limits<std::int32_t>::max();
  if (dataType_ == ftSmallint) low = -32768, high = 32767;
  if (dataType_ == ftWord) low = 0, high = 65535;
  if (dataType_ == ftLargeint) low = INT64_MIN, high = INT64_MAX;
  if (value < low || value > high)
    DatabaseError("%s is not a valid value for field '%s'", std::to_string(value), fieldName_);
  // Eight bytes hold the widest integer type; SetValueData copies only as many as the field's type
  // takes.
  std::uint8_t bytes[8] = {};
  switch (dataType_) {
    case ftSmallint:
      Put(bytes, static_cast<std::int16_t>(value));
      break;
    case ftWord:
      Put(bytes, static_cast<std::uint16_t>(value));
      break;
    case ftLargeint:
      Put(bytes, value);
      break;
    default:
      Put(bytes, static_cast<std::int32_t>(value));
      break;
  }
  SetValueData(bytes);
}

double TField::FloatValue(const std::uint8_t* data) const { return Load<double>(data); }

void TField::StoreFloat(double value) { SetValueData(&value); }

TDateTime TField::DateValue(const std::uint8_t* data) const {
  switch (dataType_) {
    case ftDate: {
      const auto day = Load<std::int32_t>(data);
      // A day number outside the calendar reads as 0 rather than raising, so a record with such a
      // value can still be shown.
      return day >= 1 && day <= kLastDayNumber ? DayNumberToDateTime(day) : 0;
    }
    case ftTime:
      return TimeMsToDateTime(Load<std::int32_t>(data));
    default:
      return StoredMsToDateTime(Load<double>(data));
  }
}

// Each type keeps only its own part: 45000.75 is stored as day 738594 in an ftDate field and as
// 64800000 ms in an ftTime field.
void TField::StoreDate(TDateTime value) {
  std::uint8_t bytes[8] = {};
  switch (dataType_) {
    case ftDate:
      Put(bytes, DateTimeToDayNumber(value));
      break;
    case ftTime:
      Put(bytes, DateTimeToTimeMs(value));
      break;
    default:
      Put(bytes, DateTimeToStoredMs(value));
      break;
  }
  SetValueData(bytes);
}

void TField::StoreText(const std::string& value) {
  // Starting from zeros guarantees a terminator and overwrites the tail of a longer old value.
  // Text ends at its first NUL, and what exceeds the size is cut without an error: size 3 stores
  // "abcd" as "abc".
  std::string bytes(static_cast<std::size_t>(size_) + 1, '\0');
  const std::size_t length = std::min(value.find('\0'), value.size());
  std::memcpy(bytes.data(), value.data(), std::min(length, static_cast<std::size_t>(size_)));
  SetValueData(bytes.data());
}

std::string TField::AsString() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  if (data == nullptr) return {};
  if (IsStringType(dataType_)) {
    const char* text = reinterpret_cast<const char*>(data);
    // The search for the terminator is bounded by the declared size, so bytes beyond the field are
    // not read even when no NUL is found.
    return std::string(text, strnlen(text, static_cast<std::size_t>(size_)));
  }
  if (IsIntegerType(dataType_)) return std::to_string(IntegerValue(data));
  if (dataType_ == ftBoolean) return AsBoolean() ? "True" : "False";
  if (dataType_ == ftFloat || dataType_ == ftCurrency) {
    // The shortest round-trip form of a double takes at most 24 characters, so 32 are enough.
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, FloatValue(data));
    return ec == std::errc() ? std::string(text, end) : std::string();
  }
  if (IsDateType(dataType_)) return DateTimeToText(DateValue(data), dataType_);
  Refuse("String");
}

void TField::SetAsString(const std::string& value) {
  CheckNotBlob();
  // Strings are stored before any trimming, so their outer blanks survive.
  if (IsStringType(dataType_)) return StoreText(value);
  const bool empty = Trimmed(value).empty();
  if (IsIntegerType(dataType_)) {
    std::int64_t number = 0;
    if (!empty && !ParseInteger(value, number))
      DatabaseError("'%s' is not a valid integer value", value);
    return StoreInteger(number);
  }
  if (dataType_ == ftBoolean) {
    const std::string word = Trimmed(value);
    if (empty || strcasecmp(word.c_str(), "False") == 0) return SetAsBoolean(false);
    if (strcasecmp(word.c_str(), "True") == 0) return SetAsBoolean(true);
    DatabaseError("'%s' is not a valid boolean value", value);
  }
  if (dataType_ == ftFloat || dataType_ == ftCurrency) {
    double number = 0;
    if (!empty && !ParseFloat(value, number))
      DatabaseError("'%s' is not a valid floating point value", value);
    return StoreFloat(number);
  }
  if (IsDateType(dataType_)) {
    // Empty text leaves 0, which an ftDate field stores as day number 693594, not as a zero.
    TDateTime date = 0;
    if (!empty && !TextToDateTime(value, date))
      DatabaseError("'%s' is not a valid date and time", value);
    return StoreDate(date);
  }
  Refuse("String");
}

std::int32_t TField::AsInteger() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  // Types of 32 bits or fewer always fit and return directly. The rest go through AsLargeInt and a
  // range check, so 3000000000 in an ftLargeint field raises.
  if (IsIntegerType(dataType_) && dataType_ != ftLargeint)
    return data ? static_cast<std::int32_t>(IntegerValue(data)) : 0;
  const std::int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    DatabaseError("%s is not a valid integer value", std::to_string(value));
  return static_cast<std::int32_t>(value);
}

void TField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

std::int64_t TField::AsLargeInt() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  if (IsIntegerType(dataType_)) return data ? IntegerValue(data) : 0;
  if (dataType_ == ftBoolean) return AsBoolean() ? 1 : 0;
  if (dataType_ == ftFloat || dataType_ == ftCurrency) {
    const double value = data ? FloatValue(data) : 0;
    // Written as a negated comparison so that NaN is refused too. The limit lies just under 2^63,
    // about 9.223e18, which keeps llround in range. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    if (!(std::fabs(value) < 9.2e18)) DatabaseError("%s is not a valid integer value", AsString());
    return std::llround(value);
  }
  if (IsStringType(dataType_)) {
    const std::string text = AsString();
    std::int64_t value = 0;
    if (!Trimmed(text).empty() && !ParseInteger(text, value))
      DatabaseError("'%s' is not a valid integer value", text);
    return value;
  }
  Refuse("Integer");
}

// Also serves SetAsInteger, so the range check in StoreInteger covers both widths.
void TField::SetAsLargeInt(std::int64_t value) {
  CheckNotBlob();
  if (IsIntegerType(dataType_)) return StoreInteger(value);
  if (dataType_ == ftBoolean) return SetAsBoolean(value != 0);
  if (dataType_ == ftFloat || dataType_ == ftCurrency)
    return StoreFloat(static_cast<double>(value));
  if (IsStringType(dataType_)) return StoreText(std::to_string(value));
  Refuse("Integer");
}

bool TField::AsBoolean() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  // Any nonzero 16-bit value counts as true, although SetAsBoolean writes only 0 and 1.
  if (dataType_ == ftBoolean) return data != nullptr && Load<std::int16_t>(data) != 0;
  if (IsIntegerType(dataType_)) return data != nullptr && IntegerValue(data) != 0;
  if (dataType_ == ftFloat || dataType_ == ftCurrency) return data && FloatValue(data) != 0;
  if (IsStringType(dataType_)) {
    const std::string word = Trimmed(AsString());
    // Text must be one of the two words, in any case, or blank for false; a numeric text such as
    // "1" raises.
    if (word.empty() || strcasecmp(word.c_str(), "False") == 0) return false;
    if (strcasecmp(word.c_str(), "True") == 0) return true;
    DatabaseError("'%s' is not a valid boolean value", word);
  }
  Refuse("Boolean");
}

void TField::SetAsBoolean(bool value) {
  CheckNotBlob();
  if (dataType_ == ftBoolean) {
    const std::int16_t stored = value ? 1 : 0;
    return SetValueData(&stored);
  }
  if (IsIntegerType(dataType_)) return StoreInteger(value ? 1 : 0);
  if (dataType_ == ftFloat || dataType_ == ftCurrency) return StoreFloat(value ? 1 : 0);
  if (IsStringType(dataType_)) return StoreText(value ? "True" : "False");
  Refuse("Boolean");
}

TDateTime TField::AsDateTime() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  if (IsDateType(dataType_)) return data ? DateValue(data) : 0;
  if (IsStringType(dataType_)) {
    // Blank text gives 0, the same result as a date field with no value to read.
    const std::string text = AsString();
    TDateTime value = 0;
    if (!Trimmed(text).empty() && !TextToDateTime(text, value))
      DatabaseError("'%s' is not a valid date and time", text);
    return value;
  }
  Refuse("DateTime");
}

void TField::SetAsDateTime(TDateTime value) {
  CheckNotBlob();
  if (IsDateType(dataType_)) return StoreDate(value);
  // The full form takes 19 characters, and StoreText cuts it to the field: size 10 keeps the date
  // and loses the time.
  if (IsStringType(dataType_)) return StoreText(DateTimeToText(value, ftDateTime));
  Refuse("DateTime");
}

double TField::AsFloat() const {
  CheckNotBlob();
  const std::uint8_t* data = ValueData();
  if (dataType_ == ftFloat || dataType_ == ftCurrency) return data ? FloatValue(data) : 0;
  // A double holds integers exactly only up to 2^53, so larger ftLargeint values may come back
  // rounded.
  if (IsIntegerType(dataType_)) return data ? static_cast<double>(IntegerValue(data)) : 0;
  if (IsDateType(dataType_)) return data ? DateValue(data) : 0;
  if (dataType_ == ftBoolean) return AsBoolean() ? 1 : 0;
  if (IsStringType(dataType_)) {
    const std::string text = AsString();
    double value = 0;
    if (!Trimmed(text).empty() && !ParseFloat(text, value))
      DatabaseError("'%s' is not a valid floating point value", text);
    return value;
  }
  Refuse("Float");
}

void TField::SetAsFloat(double value) {
  CheckNotBlob();
  if (dataType_ == ftFloat || dataType_ == ftCurrency) return StoreFloat(value);
  if (IsIntegerType(dataType_)) {
    if (!(std::fabs(value) < 9.2e18))
      DatabaseError("%s is not a valid value for field '%s'", std::to_string(value), fieldName_);
    // Rounding comes before the field's range check: for ftWord 65535.4 is stored as 65535, while
    // 65535.5 becomes 65536 and is refused.
    return StoreInteger(std::llround(value));
  }
  if (IsDateType(dataType_)) return StoreDate(value);
  if (dataType_ == ftBoolean) return SetAsBoolean(value != 0);
  if (IsStringType(dataType_)) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    // StoreText cuts digits that do not fit, so 3.14159 in a field of size 4 is kept as "3.14".
    return StoreText(ec == std::errc() ? std::string(text, end) : std::string());
  }
  Refuse("Float");
}

}  // namespace vdb
