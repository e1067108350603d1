/*
 * Runs filter texts through TFilterParser over a small table in memory and checks which records
 * pass, what type the parsed root has, or which message a refused text gives. The fixture table
 * stands in for a cursor: the parser asks it for fields by name, then for the value or blob text
 * of the current record. Control runs in a fixed order: set the locale format, parse once, then
 * pick a record and evaluate, once per record. The current record and the read counts are state in
 * the table, so the parser sees a new record without being told.
 */
#include "engine/filter/FilterParser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "engine/filter/FilterDates.h"

namespace vdb {
namespace {

// A small "table": each record is one buffer of stored values, laid out like a cursor's
// record buffer; the current record is the filter buffer.
class TFixtureTable : public TFilterCursor {
 public:
  using TValue = std::variant<std::string, bool, std::int64_t, double>;

  struct TField {
    std::string Name;
    TFieldType Type;
    std::int32_t Size;  // declared characters for string-like fields
    std::int32_t Offset = 0;
  };

  // Lays the fields end to end without padding. With a 20-character Name first, Active starts at
  // 21 and Price at 23, so values can lie at odd offsets and are written through the little-endian
  // helpers.
  explicit TFixtureTable(std::vector<TField> fields) : fields_(std::move(fields)) {
    for (TField& field : fields_) {
      field.Offset = recordSize_;
      recordSize_ += BufferSize(field);
    }
  }

  // One value per field, in field order: text, bool, integer (also day numbers and times of
  // day) or double (also stored date-times).
  void Add(const std::vector<TValue>& values) {
    // The zero fill matters: a text shorter than its slot is ended by the zero bytes after it, and
    // a blob field's slot stays zero because its text goes to the separate list.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_), 0);
    std::vector<std::string> blobs(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // Too few values throw from at(); surplus values are ignored.
      Store(fields_[i], values.at(i), record.data() + fields_[i].Offset, blobs[i]);
    }
    records_.push_back(std::move(record));
    blobTexts_.push_back(std::move(blobs));
  }

  std::size_t RecordCount() const { return records_.size(); }
  // The index is not checked here, so callers keep it below RecordCount().
  void SetCurrent(std::size_t record) { current_ = record; }

  // Names match without regard to letter case, and the first match wins. When no field matches,
  // info is left untouched and the parser reports the field as not found.
  bool FindFilterField(const std::string& fieldName, TFilterFieldInfo& info) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (strcasecmp(fields_[i].Name.c_str(), fieldName.c_str()) == 0) {
        info.FieldIndex = static_cast<int>(i);
        info.FieldType = fields_[i].Type;
        // For a text field this counts the end byte too, so Name with 20 characters reports 21.
        info.DataSize = IsBlob(fields_[i]) ? 0 : BufferSize(fields_[i]);
        info.IsBlob = IsBlob(fields_[i]);
        return true;
      }
    }
    return false;
  }

  const std::uint8_t* FilterFieldValue(int fieldIndex) const override {
    // Counted on each read of a value, so a test can tell whether an operand was evaluated at all.
    // The counts are never reset and add up over several filters.
    ++reads_[fieldIndex];
    return records_[current_].data() + fields_[static_cast<std::size_t>(fieldIndex)].Offset;
  }

  std::string FilterBlobText(int fieldIndex) const override {
    ++reads_[fieldIndex];
    return blobTexts_[current_][static_cast<std::size_t>(fieldIndex)];
  }

  int Reads(int fieldIndex) const { return reads_[fieldIndex]; }

 private:
  static bool IsBlob(const TField& field) {
    return field.Type == ftBlob || field.Type == ftMemo || field.Type == ftGraphic ||
           field.Type == ftFmtMemo;
  }

  // These widths must agree with what Store writes for the same type, or a value would spill into
  // the next field. Text gets one extra byte for its ending zero, and a boolean takes two because
  // it is stored as a 16-bit number.
  static std::int32_t BufferSize(const TField& field) {
    switch (field.Type) {
      case ftString:
      case ftFixedChar:
        return field.Size + 1;
      case ftSmallint:
      case ftWord:
      case ftBoolean:
        return 2;
      case ftInteger:
      case ftAutoInc:
      case ftDate:
      case ftTime:
        return 4;
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
      case ftLargeint:
        return 8;
      default:
        return 4;  // a blob's stream reference
    }
  }

  // The kind of value must fit the field type: std::get throws std::bad_variant_access when, say,
  // an int is given for a ftFloat field. Whole numbers are therefore passed as std::int64_t and
  // narrowed here to the width of the field.
  static void Store(const TField& field, const TValue& value, std::uint8_t* slot,
                    std::string& blob) {
    switch (field.Type) {
      case ftString:
      case ftFixedChar: {
        const std::string& text = std::get<std::string>(value);
        std::copy(text.begin(), text.end(), slot);
        break;
      }
      case ftBoolean:
        le::PutInt16(slot, std::get<bool>(value) ? 1 : 0);
        break;
      case ftSmallint:
      case ftWord:
        le::PutInt16(slot, static_cast<std::int16_t>(std::get<std::int64_t>(value)));
        break;
      case ftInteger:
      case ftAutoInc:
      case ftDate:
      case ftTime:
        le::PutInt32(slot, static_cast<std::int32_t>(std::get<std::int64_t>(value)));
        break;
      case ftLargeint:
        le::PutInt64(slot, std::get<std::int64_t>(value));
        break;
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        le::PutDouble(slot, std::get<double>(value));
        break;
      default:
        blob = std::get<std::string>(value);
    }
  }

  std::vector<TField> fields_;
  std::int32_t recordSize_ = 0;
  std::vector<std::vector<std::uint8_t>> records_;
  std::vector<std::vector<std::string>> blobTexts_;
  std::size_t current_ = 0;
  mutable std::map<int, int> reads_;
};

// Dates are day numbers, times are milliseconds since midnight, and date-times are both in one
// double: day number * 86400000 plus the time. So 10:30 is 630 * 60000 = 37800000, and midnight on
// 1 January 1970 is 719163 * 86400000.
std::int64_t Day(int year, int month, int day) { return DayNumberFromDate(year, month, day); }
std::int64_t Time(int hour, int minute) { return (hour * 60 + minute) * 60000; }
double Stamp(int year, int month, int day, int hour, int minute) {
  return static_cast<double>(Day(year, month, day)) * 86400000.0 +
         static_cast<double>(Time(hour, minute));
}

using Names = std::vector<std::string>;

class FilterParserTest : public ::testing::Test {
 protected:
  // The order of the fields fixes their indexes, which the read-count test relies on for Price.
  // The seven records differ in ways the cases need: names that share a prefix, one with a real
  // asterisk, upper and lower case, and negative, zero and very large numbers.
  FilterParserTest()
      : table_({{"Name", ftString, 20},
                {"Active", ftBoolean, 0},
                {"Price", ftInteger, 0},
                {"Weight", ftFloat, 0},
                {"Born", ftDate, 0},
                {"At", ftTime, 0},
                {"Stamp", ftDateTime, 0},
                {"Big", ftLargeint, 0},
                {"Small", ftSmallint, 0},
                {"Cash", ftCurrency, 0},
                {"Notes", ftMemo, 0},
                {"Code", ftFixedChar, 6}}),
        parser_(&table_) {
    plat::TLocaleFormat format;  // the fixed month/day/year form and "." as decimal separator
    parser_.SetLocaleFormat(format);
    using S = std::string;
    using I = std::int64_t;
    table_.Add({S("John"), true, I(3), 2.5, Day(1990, 5, 17), Time(10, 30),
                Stamp(2020, 1, 2, 10, 30), I(5000000000), I(-2), 1.25, S("likes green tea"),
                S(" ab ")});
    table_.Add({S("Jo"), false, I(6), 10.0, Day(2001, 12, 31), Time(23, 0), Stamp(2021, 6, 1, 0, 0),
                I(7), I(4), 0.0, S(""), S("x")});
    table_.Add({S("Johnny"), true, I(30), 0.5, Day(1975, 1, 1), Time(8, 15),
                Stamp(2019, 3, 4, 23, 59), I(-1), I(0), 3.5, S("coffee"), S("")});
    table_.Add({S("Jo*"), false, I(0), 0.0, Day(2000, 2, 29), Time(0, 0), Stamp(2000, 2, 29, 0, 0),
                I(0), I(0), 0.0, S(""), S("")});
    table_.Add({S("abc"), true, I(21), 7.0, Day(1999, 1, 1), Time(12, 0), Stamp(1999, 1, 1, 12, 0),
                I(0), I(0), 0.0, S("Tea"), S("")});
    table_.Add({S("a"), false, I(1), 0.0, Day(1999, 1, 1), Time(12, 0), Stamp(1999, 1, 1, 12, 0),
                I(0), I(0), 0.0, S(""), S("")});
    table_.Add({S("B"), false, I(2), 0.0, Day(1999, 1, 1), Time(12, 0), Stamp(1999, 1, 1, 12, 0),
                I(0), I(0), 0.0, S(""), S("")});
  }

  // The names of the records that pass the filter, in table order.
  Names Passing(const std::string& filter, TFilterOptions options = {}) {
    parser_.Parse(filter);
    Names names;
    for (std::size_t i = 0; i < table_.RecordCount(); ++i) {
      table_.SetCurrent(i);
      if (parser_.Evaluate(options)) names.push_back(NameOf(i));
    }
    return names;
  }

  std::string NameOf(std::size_t record) {
    // Must follow the order of the Add calls in the constructor; the name comes from here and not
    // from the table, so it does not add to the read counts.
    static const char* const kNames[] = {"John", "Jo", "Johnny", "Jo*", "abc", "a", "B"};
    return kNames[record];
  }

  // Gives the message of a refused filter and checks that no tree is left. A filter that is
  // wrongly accepted yields "(parsed)", which then shows up as a mismatch. Exceptions of another
  // type pass through and fail the test.
  std::string ParseError(const std::string& filter) {
    try {
      parser_.Parse(filter);
    } catch (const EDatabaseError& error) {
      EXPECT_FALSE(parser_.HasExpression()) << filter;
      return error.what();
    }
    return "(parsed)";
  }

  // Declared before parser_, which is built with a pointer to it.
  TFixtureTable table_;
  TFilterParser parser_;
};

struct TFilterCase {
  const char* Filter;
  TFilterOptions Options;
  Names Expected;
};

TEST_F(FilterParserTest, SelectsTheRecordsEachExpressionHolds) {
  // A trailing asterisk in the right-hand constant matches by prefix, so 'Jo*' finds John until
  // foNoPartialCompare makes it a plain character. NOT binds tighter than AND, and AND tighter
  // than OR: abc is active, yet passes through the OR branch. In the wrapping case 3 * 1000000000
  // becomes 3000000000 - 4294967296 = -1294967296, while 6 * 1000000000 wraps to 1705032704 and
  // stays positive, so Jo is left out.
  const TFilterCase cases[] = {
      {"Active = True", {}, {"John", "Johnny", "abc"}},
      {"active <> TRUE", {}, {"Jo", "Jo*", "a", "B"}},
      {"Name = 'Jo*'", {}, {"John", "Jo", "Johnny", "Jo*"}},
      {"Name = 'Jo*'", {foNoPartialCompare}, {"Jo*"}},
      {"Name = 'jo*'", {foCaseInsensitive}, {"John", "Jo", "Johnny", "Jo*"}},
      {"'Jo*' = Name", {}, {"Jo*"}},  // only a constant on the right compares partially
      {"Name LIKE 'J_hn%'", {}, {"John", "Johnny"}},
      {"Name LIKE 'j_HN%'", {foCaseInsensitive}, {"John", "Johnny"}},
      {"Name LIKE 'J%'", {foNoPartialCompare}, {"John", "Jo", "Johnny", "Jo*"}},
      {"Price * 2 > 10", {}, {"Jo", "Johnny", "abc"}},
      {"Price / 2 > 10", {}, {"Johnny", "abc"}},  // 21 / 2 is 10.5
      {"Name IN ('a', 'b')", {}, {"a"}},
      {"Name IN ('a', 'b')", {foCaseInsensitive}, {"a", "B"}},
      {"Price IN (1, 2.0, 30)", {}, {"Johnny", "a", "B"}},
      {"UPPER(Name) = 'ABC' AND Name = 'abc'", {}, {"abc"}},
      {"LOWER(Name) = 'b'", {}, {"B"}},
      {"NOT Active AND Price > 1 OR Name = 'abc'", {}, {"Jo", "abc", "B"}},
      {"NOT (Active OR Price > 1)", {}, {"Jo*", "a"}},
      {"Price - 1 = 2", {}, {"John"}},
      {"Price-1=2", {}, {"John"}},
      {"Small > -1 AND -2 < Small", {}, {"Jo", "Johnny", "Jo*", "abc", "a", "B"}},
      {"Price * 1000000000 < 0", {}, {"John", "Johnny", "abc"}},  // 32-bit products wrap
      {"Big + 1 > 4294967296", {}, {"John"}},                     // 64-bit when Largeint
      {"Weight >= 2.5 AND Cash > 1", {}, {"John"}},
      {"Name + Code = 'John ab '", {}, {"John"}},
      {"TRIM(Code) = 'ab' AND TRIMLEFT(Code) = 'ab ' AND TRIMRIGHT(Code) = ' ab'", {}, {"John"}},
      {"SUBSTRING(Name, 2, 2) = 'oh'", {}, {"John", "Johnny"}},
      {"Notes LIKE '%tea%'", {}, {"John"}},
      {"Notes LIKE '%tea%'", {foCaseInsensitive}, {"John", "abc"}},
      {"UPPER(Notes) = 'COFFEE'", {}, {"Johnny"}},
      {"[Name] = 'a' /* a comment */", {}, {"a"}},
      {"Name = 'it''s'", {}, {}},
      {"Price", {}, {"John", "Jo", "Johnny", "abc", "a", "B"}},  // non-zero numbers are true
      {"Notes", {}, {"John", "Johnny", "abc"}},                  // non-empty texts are true
  };
  for (const TFilterCase& test : cases) {
    EXPECT_EQ(Passing(test.Filter, test.Options), test.Expected)
        << test.Filter << " options " << int(test.Options.Bits());
  }
}

TEST_F(FilterParserTest, ReadsTextConstantsAsTheDatesTheyAreComparedWith) {
  // Adding to a date or date-time counts in days, so 0.5 moves 10:30 to 22:30; adding to a time
  // counts in milliseconds, so 60000 moves 10:30 to 10:31. Subtracting a date from a date-time
  // also gives days, about 10822 for John. The GETDATE case holds as long as the clock is past the
  // latest stamp, 1 June 2021.
  const TFilterCase cases[] = {
      {"Born = '5/17/1990'", {}, {"John"}},
      {"'05/17/90' = Born", {}, {"John"}},  // a two-digit year in the century window
      {"Born < '1/1/1980'", {}, {"Johnny"}},
      {"Born IN ('12/31/2001', '2/29/2000')", {}, {"Jo", "Jo*"}},
      {"Stamp = '1/2/2020 10:30'", {}, {"John"}},
      {"Stamp = '1/2/2020 10:30:00.000 AM'", {}, {"John"}},
      {"Stamp > '6/1/2021'", {}, {}},
      {"Stamp >= '6/1/2021'", {}, {"Jo"}},
      {"At = '11:00 pm'", {}, {"Jo"}},
      {"At < '9:00'", {}, {"Johnny", "Jo*"}},
      {"Born = Stamp", {}, {"Jo*"}},                         // a date is taken at midnight
      {"At = Stamp", {}, {"John", "Jo*", "abc", "a", "B"}},  // a time against the time of day
      {"YEAR(Born) = 1990 OR MONTH(Stamp) = 3 OR DAY(Born) = 29", {}, {"John", "Johnny", "Jo*"}},
      {"HOUR(Stamp) = 23 AND MINUTE(Stamp) = 59 AND SECOND(At) = 0", {}, {"Johnny"}},
      {"HOUR(At) = 23", {}, {"Jo"}},
      {"Born + 1 = '5/18/1990'", {}, {"John"}},
      {"Born - 1 = '5/16/1990'", {}, {"John"}},
      {"1 + Born = '5/18/1990'", {}, {"John"}},
      {"Stamp + 0.5 = '1/2/2020 10:30 PM'", {}, {"John"}},
      {"At + 60000 = '10:31'", {}, {"John"}},
      {"Born - Born = 0 AND Stamp - Born > 10000", {}, {"John", "Johnny"}},
      {"Stamp < GETDATE()", {}, {"John", "Jo", "Johnny", "Jo*", "abc", "a", "B"}},
  };
  for (const TFilterCase& test : cases) {
    EXPECT_EQ(Passing(test.Filter, test.Options), test.Expected) << test.Filter;
  }
}

// The dotted dates do not fit the fixed month/day/year form, so they get their meaning from the
// locale: 17.05.1990 is day, month, year.
TEST_F(FilterParserTest, FallsBackToTheLocaleDateOrderAndDecimalSeparator) {
  plat::TLocaleFormat format;
  format.DecimalSeparator = ',';
  format.DateSeparator = '.';
  format.DateOrder = "DMY";
  parser_.SetLocaleFormat(format);
  EXPECT_EQ(Passing("Born = '17.05.1990'"), Names{"John"});
  EXPECT_EQ(Passing("Weight = 2,5"), Names{"John"});
  // ", " still separates list items when "," is the decimal separator.
  EXPECT_EQ(Passing("Price IN (3, 6)"), (Names{"John", "Jo"}));
}

TEST_F(FilterParserTest, GivesArithmeticTheTypeOfTheHigherRankedOperand) {
  // Largeint outranks Integer, Float outranks Largeint, and Currency outranks Float. Two small
  // integers widen to Integer, and division gives Float even for whole operands. A whole constant
  // is an Integer while it fits 32 bits: -2147483648 still does, 2147483648 does not and becomes
  // Float.
  const std::pair<const char*, TFieldType> cases[] = {
      {"Small + Small", ftInteger},  {"Price + Big", ftLargeint},
      {"Big * Weight", ftFloat},     {"Price / 1", ftFloat},
      {"Weight - Cash", ftCurrency}, {"Name + Code", ftString},
      {"Born + 1", ftDate},          {"Born - 1", ftDate},
      {"Born - Born", ftInteger},    {"At - At", ftInteger},
      {"Stamp - Born", ftFloat},     {"Stamp + 1", ftDateTime},
      {"GETDATE()", ftDateTime},     {"1.5", ftFloat},
      {"2147483648", ftFloat},       {"-2147483648", ftInteger},
  };
  for (const auto& [filter, type] : cases) {
    parser_.Parse(filter);
    // The type is known after parsing, with no record evaluated.
    EXPECT_EQ(parser_.Nodes().Root()->DataType, type) << filter;
  }
}

TEST_F(FilterParserTest, EvaluatesTheRightOperandOfAndOrOnlyWhenItDecides) {
  const int price = 2;  // field index of Price
  Passing("Active AND Price > 1");
  // The counts carry over from one filter to the next, hence 3 + 4 below: OR needs Price for the
  // four inactive records only.
  EXPECT_EQ(table_.Reads(price), 3);  // only for the three active records
  Passing("Active OR Price > 1");
  EXPECT_EQ(table_.Reads(price), 3 + 4);
}

TEST_F(FilterParserTest, CutsSubstringsAtTheEndsOfTheText) {
  // Positions start at 1 and the requested range is cut to the text. Start 0 with length 2 covers
  // positions 0 and 1, of which just the first character exists, so both abc and a give 'a'. Start
  // -3 with length 2 ends before the text and gives an empty result, as does a negative length.
  const std::pair<const char*, Names> cases[] = {
      {"SUBSTRING(Name, 1, 2) = 'Jo'", {"John", "Jo", "Johnny", "Jo*"}},
      {"SUBSTRING(Name, 5, 10) = 'ny'", {"Johnny"}},
      {"SUBSTRING(Name, 4, 1) = ''", {"Jo", "Jo*", "abc", "a", "B"}},  // start past the end
      {"SUBSTRING(Name, 0, 2) = 'a'", {"abc", "a"}},                   // positions 0 and 1
      {"SUBSTRING(Name, -3, 2) = ''", {"John", "Jo", "Johnny", "Jo*", "abc", "a", "B"}},
      {"SUBSTRING(Name, 2, -1) = ''", {"John", "Jo", "Johnny", "Jo*", "abc", "a", "B"}},
  };
  for (const auto& [filter, expected] : cases) {
    EXPECT_EQ(Passing(filter), expected) << filter;
  }
}

TEST_F(FilterParserTest, RefusesMalformedExpressionsWithTheirMessages) {
  // Where an operand is expected, AND is read as a field name, hence the field message.
  // Comparisons do not chain, so the second = in "Price = 1 = 2" is left over and ends the parse.
  // A minus followed by a blank is taken for a number. Booleans can be tested for equality but not
  // ordered, and the start and length of SUBSTRING must be whole-number constants, not fields. A
  // date has no hour, so HOUR(Born) is refused.
  const std::pair<const char*, const char*> cases[] = {
      {"Name = 'x' AND", "Expression expected but nothing found"},
      {"", "Expression expected but nothing found"},
      {"Price = *", "Expression expected but '*' found"},
      {"Price = AND", "Field 'AND' not found"},
      {"Name = 'abc", "Unterminated string constant"},
      {"[Name = 'a'", "Unterminated field name"},
      {"Nome = 'a'", "Field 'Nome' not found"},
      {"[No such] = 1", "Field 'No such' not found"},
      {"Name IN 'a'", "'(' expected but 'a' found"},
      {"Name IN", "'(' expected but nothing found"},
      {"Name IN ()", "IN predicate list may not be empty"},
      {"Name IN ('a' 'b')", "')' or ',' expected but 'b' found"},
      {"Name IN ('a',", "Expression expected but nothing found"},
      {"UPPER(Name 'x') = 'X'", "')' or ',' expected but 'x' found"},
      {"(Price = 1", "')' expected but nothing found"},
      {"(Price = 1 Name", "')' expected but 'Name' found"},
      {"Price = 1 )", "Filter expression incorrectly terminated"},
      {"Price = 1 = 2", "Filter expression incorrectly terminated"},
      {"Price # 1", "Invalid filter expression character: '#'"},
      {"Name = \"a\"", "Invalid filter expression character: '\"'"},
      {"/* 2 * 3 */ Price = 1", "Invalid filter expression character: '*'"},
      {"Price = 1.2.3", "'1.2.3' is not a valid floating point value"},
      {"- Price = 1", "'-' is not a valid floating point value"},
      {"Active < True", "Type mismatch in expression"},
      {"Price = 'a'", "Type mismatch in expression"},
      {"Active = 'True'", "Type mismatch in expression"},
      {"Name + 1 = 'a'", "Type mismatch in expression"},
      {"Name - Name = 'a'", "Type mismatch in expression"},
      {"Price AND Active", "Type mismatch in expression"},
      {"NOT Price", "Type mismatch in expression"},
      {"Name LIKE 1", "Type mismatch in expression"},
      {"Price IN (1, 'a')", "Type mismatch in expression"},
      {"Born IN ('5/17/1990', 'x')", "Type mismatch in expression"},
      {"Born = 'not a date'", "Type mismatch in expression"},
      {"Born = '2/30/2000'", "Type mismatch in expression"},
      {"At - Stamp = 1", "Type mismatch in expression"},
      {"Born = 1", "Type mismatch in expression"},
      {"UPPER(Price) = 'A'", "Type mismatch in expression"},
      {"UPPER(Name, Name) = 'A'", "Type mismatch in expression"},
      {"SUBSTRING(Name, Price, 1) = 'a'", "Type mismatch in expression"},
      {"SUBSTRING(Name, 1.5, 1) = 'a'", "Type mismatch in expression"},
      {"YEAR(Name) = 1", "Type mismatch in expression"},
      {"HOUR(Born) = 1", "Type mismatch in expression"},
      {"GETDATE(1) = Stamp", "Type mismatch in expression"},
  };
  for (const auto& [filter, message] : cases) {
    // The whole message is compared, so a change of wording in the parser has to be made here too.
    EXPECT_EQ(ParseError(filter), message) << filter;
  }
}

// Depth has to be limited while parsing, since running out of stack would end the process instead
// of raising an error.
TEST_F(FilterParserTest, RefusesNestingThatWouldExhaustTheStack) {
  const std::string deep = std::string(5000, '(') + "Price" + std::string(5000, ')') + " = 1";
  EXPECT_EQ(ParseError(deep), "Filter expression too complex");
  // This text has no parentheses at all, so the limit must also cover a long run of operators at
  // one level.
  std::string chain = "Price";
  for (int i = 0; i < 5000; ++i) chain += " + Price";
  EXPECT_EQ(ParseError(chain + " = 1"), "Filter expression too complex");
  // Reasonable depths still parse.
  EXPECT_EQ(Passing(std::string(50, '(') + "Price" + std::string(50, ')') + " = 3"), Names{"John"});
}

// A longer constant is cut without an error, here from 300 characters to 256. The constant is the
// right operand of the root comparison.
TEST_F(FilterParserTest, KeepsAtMost256CharactersOfATextConstant) {
  parser_.Parse("Name = '" + std::string(300, 'x') + "'");
  EXPECT_EQ(parser_.Nodes().Root()->Right->AsText(), std::string(256, 'x'));
}

// Day numbers start at 1, so a stored 0.0 names no day, and neither does NaN. Both are read as
// midnight on 30 December 1899, day number 693594, which keeps the date functions working on such
// records.
TEST(FilterParserDateTimeTest, AStoredDateTimeThatNamesNoDayReadsAsDateTimeZero) {
  TFixtureTable table({{"Stamp", ftDateTime, 0}});
  table.Add({0.0});
  table.Add({std::nan("")});
  TFilterParser parser(&table);
  parser.SetLocaleFormat(plat::TLocaleFormat());
  parser.Parse("Stamp = '12/30/1899' AND YEAR(Stamp) = 1899 AND HOUR(Stamp) = 0");
  for (std::size_t i = 0; i < table.RecordCount(); ++i) {
    table.SetCurrent(i);
    EXPECT_TRUE(parser.Evaluate({})) << i;
  }
}

// A double of 1E27 is far outside the range of any integer day count, and converting it directly
// would be undefined in C++. The result stops at the end of the range instead, so it still lies
// after, or for the subtraction before, each date in the table.
TEST_F(FilterParserTest, ADatePlusAHugeNumberSaturatesInsteadOfOverflowing) {
  const Names all{"John", "Jo", "Johnny", "Jo*", "abc", "a", "B"};
  EXPECT_EQ(Passing("Born + 1E27 > Born"), all);
  EXPECT_EQ(Passing("Born - 1E27 < Born"), all);
  EXPECT_EQ(Passing("1E27 + Born > Born"), all);
}

// A NaN operand compares as IEEE comparison does: unordered with every number, itself included.
TEST(FilterParserNaNTest, ANaNOperandFailsEveryComparisonButNotEqual) {
  TFixtureTable table({{"N", ftInteger, 0}, {"X", ftFloat, 0}});
  table.Add({std::int64_t{0}, std::nan("")});
  table.Add({std::int64_t{5}, 2.0});
  TFilterParser parser(&table);
  parser.SetLocaleFormat(plat::TLocaleFormat());
  // The first record makes N / N a 0 / 0, which is NaN, and the second makes it 1. Each expected
  // pair follows that record order. With NaN, both < 5 and >= 5 are false, so neither may be
  // worked out as the opposite of the other. In the last two cases 1E308 * 10 overflows to
  // infinity, and infinity minus infinity is NaN for both records.
  const std::pair<const char*, std::vector<bool>> cases[] = {
      {"N / N = 5", {false, false}},
      {"N / N <> 5", {true, true}},
      {"N / N < 5 OR N / N >= 5", {false, true}},
      {"X = X", {false, true}},
      {"X <> X", {true, false}},
      {"X <= X OR X > X", {false, true}},
      {"X IN (X, 1, 2)", {false, true}},
      {"X - X = 0", {false, true}},
      {"1E308 * 10 - 1E308 * 10 = 0", {false, false}},
      {"1E308 * 10 - 1E308 * 10 <> 0", {true, true}},
  };
  for (const auto& [filter, expected] : cases) {
    parser.Parse(filter);
    for (std::size_t i = 0; i < table.RecordCount(); ++i) {
      table.SetCurrent(i);
      EXPECT_EQ(parser.Evaluate({}), expected[i]) << filter << " record " << i;
    }
  }
}

TEST_F(FilterParserTest, AFailedParseLeavesNoTreeAndAGoodOneReplacesIt) {
  // A good parse comes first so that there is a tree for the failed one to drop.
  parser_.Parse("Price = 3");
  EXPECT_EQ(ParseError("Price ="), "Expression expected but nothing found");
  EXPECT_TRUE(parser_.Evaluate({}));  // without a tree nothing is filtered out
  EXPECT_EQ(Passing("Price = 6"), Names{"Jo"});
}

}  // namespace
}  // namespace vdb
