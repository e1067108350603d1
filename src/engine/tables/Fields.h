#pragma once
// Field objects of the cursor: one per table field (made at open) or calculated field (made by
// the caller). A field reads and writes its value in the record buffer that the cursor's state
// selects, in the stored form of its type; it owns no value of its own.
//
// Table fields have no null state. Each accessor is meant for fields of its own type; the
// conversions between other types are these (anything not listed raises "Field '%s' cannot be
// accessed as %s"):
//   AsString   numbers in decimal, floats in the shortest text that reads back equal, booleans
//              "True"/"False", dates "yyyy-mm-dd", times "hh:nn:ss", date-times
//              "yyyy-mm-dd hh:nn:ss"; setting parses the same forms (blanks around the text are
//              allowed; an empty text sets zero / False).
//   AsInteger  floats round to the nearest integer, booleans give 0 or 1; setting a boolean gives
//              True for every value but 0; a value outside the type's range is refused.
//   AsBoolean  numbers give value != 0; setting a number gives 1 or 0.
//   AsFloat    every numeric type; date types give their date-time.
//   AsDateTime only date types and texts.
// Blob-like fields refuse every value accessor with "General error" (their value goes through
// blob streams).

#include <cstdint>
#include <string>

#include "engine/storage/FieldTypes.h"

namespace vdb {

class TDataSet;

// Days since 1899-12-30, the time of day as the fraction (negative dates keep a positive time).
using TDateTime = double;

enum TFieldKind : std::uint8_t { fkData, fkCalculated };

bool IsStringType(TFieldType type);
bool IsBlobType(TFieldType type);
bool IsIntegerType(TFieldType type);  // ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint
bool IsDateType(TFieldType type);     // ftDate, ftTime, ftDateTime

// Bytes the value of a non-blob field takes in a record buffer (string-like: size plus 1);
// 0 for blob-like and unknown types.
int FieldValueSize(TFieldType type, int size);

// Conversions between a TDateTime and the stored forms of the date types.
std::int32_t DateTimeToDayNumber(TDateTime value);
std::int32_t DateTimeToTimeMs(TDateTime value);
double DateTimeToStoredMs(TDateTime value);
TDateTime DayNumberToDateTime(std::int32_t dayNumber);
TDateTime TimeMsToDateTime(std::int32_t milliseconds);
// 0 for a stored value that gives no valid date-time.
TDateTime StoredMsToDateTime(double milliseconds);
TDateTime Now();
std::string DateTimeToText(TDateTime value, TFieldType type);
// Reads "yyyy-mm-dd", "hh:nn[:ss[.zzz]]" or both separated by blanks; false when it does not.
bool TextToDateTime(const std::string& text, TDateTime& value);

class TField {
 public:
  // size: declared characters for string-like fields, 0 otherwise.
  TField(TDataSet& dataSet, std::string fieldName, TFieldType dataType, int size,
         TFieldKind kind = fkData);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField() = default;

  const std::string& FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  TFieldKind FieldKind() const { return kind_; }
  bool Calculated() const { return kind_ == fkCalculated; }
  bool IsBlob() const { return IsBlobType(dataType_); }
  TDataSet& DataSet() const { return dataSet_; }
  // Bytes of the value in a record buffer.
  int DataSize() const;

  // Place in the record buffer layout: table fields by field number (0-based, -1 while unbound),
  // calculated fields by the offset of their presence byte.
  int FieldNo() const { return fieldNo_; }
  int Offset() const { return offset_; }
  void Bind(int fieldNo, int offset) {
    fieldNo_ = fieldNo;
    offset_ = offset;
  }

  // True only for a calculated field without a value, or when no record is there to read.
  bool IsNull() const;
  // Table fields: nothing happens. Calculated fields lose their value.
  void Clear();

  std::string AsString() const;
  void SetAsString(const std::string& value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  double AsFloat() const;
  void SetAsFloat(double value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);

  // The value bytes in the buffer of the cursor's state, or nullptr when there is none.
  const std::uint8_t* ValueData() const;
  // Writes value bytes into that buffer and reports the change to the cursor.
  void SetValueData(const void* bytes);

 private:
  [[noreturn]] void Refuse(const char* asType) const;
  void CheckNotBlob() const;
  std::int64_t IntegerValue(const std::uint8_t* data) const;
  void StoreInteger(std::int64_t value);
  double FloatValue(const std::uint8_t* data) const;
  void StoreFloat(double value);
  TDateTime DateValue(const std::uint8_t* data) const;
  void StoreDate(TDateTime value);
  void StoreText(const std::string& value);

  TDataSet& dataSet_;  // not owned: the cursor owns its fields
  std::string fieldName_;
  TFieldType dataType_;
  int size_;
  TFieldKind kind_;
  int fieldNo_ = -1;
  int offset_ = -1;
};

}  // namespace vdb
