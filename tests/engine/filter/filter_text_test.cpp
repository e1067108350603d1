/*
 * Checks the text helpers for filters: LIKE matching, case mapping, comparison and trimming. Each
 * test passes literal bytes to free functions and shares no state, so order does not matter. Bytes
 * above 0x7F are hex escapes, which keeps them independent of the source file's encoding.
 */
#include "engine/filter/FilterText.h"

#include <gtest/gtest.h>

namespace vdb {
namespace {

TEST(FilterTextTest, LikeMatchesTheWholeTextAgainstThePattern) {
  struct TCase {
    const char* Text;
    const char* Pattern;
    bool CaseInsensitive;
    bool Expected;
  };
  // `%` may stand for nothing, `_` never does: `J_hn%` takes John but not Jhn. For abcbd the
  // matcher must give up the first b and retry with the later one. The long row contains no c, so
  // trying every split of its a's would take a huge number of steps before failing.
  const TCase cases[] = {
      {"Johnny", "J_hn%", false, true},
      {"John", "J_hn%", false, true},
      {"Jhn", "J_hn%", false, false},
      {"Johnny", "J_hn", false, false},
      {"", "%", false, true},
      {"", "_", false, false},
      {"abc", "%b%", false, true},
      {"abc", "%%c", false, true},
      {"abc", "a%b%c%", false, true},
      {"abcbd", "a%bd", false, true},
      {"abcbe", "a%bd", false, false},
      {"a*c", "a*c", false, true},
      {"abc", "a*c", false, false},
      {"ABC", "a_c", false, false},
      {"ABC", "a_c", true, true},
      {"\xC9t\xE9", "\xE9t\xE9", true, false},  // a-z only
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "%a%a%a%a%a%a%a%a%c", false, false},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(LikeMatch(test.Text, test.Pattern, test.CaseInsensitive), test.Expected)
        << test.Text << " LIKE " << test.Pattern;
  }
}

TEST(FilterTextTest, ChangesTheCaseOfEveryWindows1252LetterThatHasBoth) {
  // A-Z, A grave .. THORN without the multiplication sign, S/OE/Z caron, Y diaeresis.
  const std::string lower = "az\xE0\xF6\xF7\xF8\xFE\x9A\x9C\x9E\xFF\xDF\xB5";
  // \xF7, \xDF and \xB5 have no capital in this code page and must come back unchanged; a plain
  // minus 0x20 would turn \xF7 into \xD7.
  const std::string upper = "AZ\xC0\xD6\xF7\xD8\xDE\x8A\x8C\x8E\x9F\xDF\xB5";
  EXPECT_EQ(FilterUpperCase(lower), upper);
  EXPECT_EQ(FilterLowerCase("AZ\xC0\xD6\xD7\xD8\xDE\x8A\x8C\x8E\x9F"),
            "az\xE0\xF6\xD7\xF8\xFE\x9A\x9C\x9E\xFF");
}

TEST(FilterTextTest, ComparesByTheLocaleCollationNotByBytes) {
  // In byte order "B" < "a"; every locale collation puts a before B.
  EXPECT_LT(CompareFilterText("a", "B", false), 0);
  EXPECT_NE(CompareFilterText("a", "A", false), 0);
  EXPECT_EQ(CompareFilterText("a", "A", true), 0);
  EXPECT_NE(CompareFilterText("a ", "a", false), 0);  // trailing blanks count
}

TEST(FilterTextTest, TrimsBlanksAndControlCharacters) {
  // Only the ends are cut, so the blank between x and y stays.
  EXPECT_EQ(FilterTrim(" \t\x01x y\r\n ", true, true), "x y");
  EXPECT_EQ(FilterTrim("  x  ", true, false), "x  ");
  EXPECT_EQ(FilterTrim("  x  ", false, true), "  x");
  EXPECT_EQ(FilterTrim("   ", true, true), "");
}

}  // namespace
}  // namespace vdb
