#pragma once
// What the filter parser needs of the cursor it filters. TVdbTable implements it; tests implement
// it over a small fixture. The parser holds a non-owning pointer to it, so the cursor must outlive
// its parser (the cursor owns the parser, which gives that for free).
//
// Two moments use it:
// - while parsing, FindFilterField resolves each field name of the expression once;
// - while evaluating one record, FilterFieldValue and FilterBlobText read that record's values
//   from the cursor's filter buffer (the record buffer the cursor reads the tested record into).
// Neither may change the cursor's position or state. Errors are raised as EDatabaseError.
//
// The cursor's side of the bargain, from "engine/filter/FilterParser.h":
//   TFilterParser parser(this);          // made with the cursor
//   parser.Parse(text);                  // raises the language's messages; no tree afterwards
//   bool passes = parser.Evaluate(options);   // for the record now in the filter buffer

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vdb {

// The cursor's FilterOptions: ignore case in text comparisons and LIKE; treat "*" in a text
// constant as an ordinary character instead of "compare only the characters before it".
enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };

// A set of TFilterOption, bit i for ordinal i: TFilterOptions{foCaseInsensitive}.
class TFilterOptions {
 public:
  constexpr TFilterOptions() = default;
  constexpr TFilterOptions(std::initializer_list<TFilterOption> options) {
    for (const TFilterOption option : options) bits_ |= static_cast<std::uint8_t>(1u << option);
  }
  constexpr bool Contains(TFilterOption option) const { return (bits_ >> option) & 1u; }
  constexpr std::uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const TFilterOptions&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// One field of the cursor, as the parser sees it.
struct TFilterFieldInfo {
  // Position of the field object in the cursor's field list; handed back to the two readers.
  int FieldIndex = -1;
  // The field's TFieldType code (ftString = 1, ftSmallint = 2, ... ftLargeint = 25).
  int FieldType = 0;
  // Bytes of the field's value in a record buffer: declared size + 1 for string-like fields,
  // 2, 4 or 8 for the fixed-size types; not used for blob-like fields.
  int DataSize = 0;
  // ftBlob, ftMemo, ftGraphic or ftFmtMemo: read through FilterBlobText, never as stored bytes.
  bool IsBlob = false;
};

class TFilterCursor {
 public:
  virtual ~TFilterCursor() = default;

  // Finds the field named fieldName regardless of letter case; false when the cursor has none.
  virtual bool FindFilterField(const std::string& fieldName, TFilterFieldInfo& info) const = 0;

  // The value of a non-blob field of the record in the filter buffer, in its stored form
  // (little-endian; text zero-terminated within DataSize bytes). The pointer stays valid until
  // the cursor reads another record into that buffer.
  virtual const std::uint8_t* FilterFieldValue(int fieldIndex) const = 0;

  // The value of a blob-like field of the record in the filter buffer as text (its bytes in the
  // Windows-1252 code page; an empty blob gives the empty text).
  virtual std::string FilterBlobText(int fieldIndex) const = 0;
};

}  // namespace vdb
