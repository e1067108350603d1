/*
 * Pins down how code page 1252 text is ordered, from the choice of locale to the bytes of the sort
 * keys. The checks build on each other: fixed pairs establish what TCollator::Compare returns,
 * sort keys must then order as Compare does, and key prefixes must match the full keys. The last
 * tests hold a fixed word list and the word sort table against the platform's order. Results are
 * compared as exactly -1, 0 or 1, so returning another number of the right sign would fail. The
 * environment is shared by the whole process, so the locale test changes it only through
 * TScopedEnv.
 */
#include "platform/Collation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "common/TestPlatform.h"

namespace {

// Sets an environment variable for one test and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not outlive that change. An unset variable leaves old_ without a value, which
    // differs from a variable set to an empty string.
    if (const char* old = getenv(name)) old_ = old;
    testplatform::SetEnvironment(name, value);
  }
  // Passes null for a variable that was unset before, and the saved text otherwise, even when that
  // text is empty.
  ~TScopedEnv() { testplatform::SetEnvironment(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

#ifndef _WIN32  // Windows takes the user's locale from the system
TEST(CollationTest, DefaultLocaleFollowsTheEnvironmentInItsOrder) {
  struct Case {
    const char* all;
    const char* collate;
    const char* lang;
    std::string expected;
  };
  // LC_ALL goes before LC_COLLATE, and that before LANG. An empty value counts as unset, so the
  // second case moves on to sv_SE. "C" and "POSIX" do count as set: they end the search with an
  // empty locale, although a later variable names a real one. Encoding and modifier are cut off,
  // so "fr_FR@euro" gives "fr_FR".
  const Case cases[] = {
      {"de_DE.UTF-8", "sv_SE", "fr_FR", "de_DE"},
      {"", "sv_SE.ISO-8859-1", "fr_FR", "sv_SE"},
      {nullptr, nullptr, "fr_FR@euro", "fr_FR"},
      {"C", "sv_SE", nullptr, ""},
      {nullptr, "POSIX", "de_DE", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // All three variables are set in every round, null included, so that values from the machine
    // running the test cannot decide a case. The objects restore the environment at the end of the
    // round, before the next case saves it again.
    TScopedEnv all("LC_ALL", c.all);
    TScopedEnv collate("LC_COLLATE", c.collate);
    TScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(plat::DefaultCollationLocale(), c.expected) << (c.lang ? c.lang : "-");
  }
}
#endif

TEST(CollationTest, OrdersByLocaleNotByBytes) {
  const plat::TCollator root("", false);
  struct Case {
    std::string left;
    std::string right;
    int expected;
  };
  // Letters decide before anything else: "co-op" comes before "cop" because, without the hyphen,
  // the third letters are "o" and "p". Only when all letters agree, as in "coop" and "co-op", does
  // the hyphen make its text the later one.
  const Case cases[] = {
      {"apple", "Banana", -1},                        // byte order would put "B" first
      {"a", "A", -1},                                 // lower case first at the case level
      {"abc", "abc", 0},        {"abc", "abc ", -1},  // trailing blanks count
      {"\xE9t\xE9", "ete", 1},                        // accents differ at the second level
      {"\xE9t\xE9", "etf", -1},                       // but letters decide first
      {"a\001b", "ab", 1},    // control characters weigh only after all letters and accents
      {"coop", "co-op", -1},  // so do hyphens and apostrophes, as Windows' word sort has it
      {"it's", "its", 1},       {"co-op", "cop", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root.Compare(c.left, c.right), c.expected) << c.left << " vs " << c.right;
    // The swapped call must give the opposite sign, since sorting relies on both directions
    // agreeing; for equal texts both give 0.
    EXPECT_EQ(root.Compare(c.right, c.left), -c.expected) << c.right << " vs " << c.left;
  }
}

TEST(CollationTest, CaseInsensitiveIgnoresOnlyCase) {
  const plat::TCollator root("", true);
  EXPECT_EQ(root.Compare("Smith", "SMITH"), 0);
  EXPECT_EQ(root.Compare("\xC4rger", "\xE4RGER"), 0);  // A/a with diaeresis
  EXPECT_EQ(root.Compare("ete", "\xE9t\xE9"), -1);     // accents still count
  // With case ignored the letters are equal, so the control character alone puts the left text
  // later.
  EXPECT_EQ(root.Compare("a\001b", "AB"), 1);
  EXPECT_EQ(root.Compare("abc", "ABD"), -1);
}

TEST(CollationTest, LocaleTailoringChangesTheOrder) {
  // Swedish sorts a with diaeresis after z; German sorts it with a.
  const plat::TCollator swedish("sv_SE", false);
  const plat::TCollator german("de_DE", false);
  // The same pair is asked of both locales. The German answer rules out plain byte order, in which
  // 0xE4 would follow "z" (0x7A); the Swedish one shows that the locale's own rules are applied.
  EXPECT_EQ(swedish.Compare("\xE4", "z"), 1);
  EXPECT_EQ(german.Compare("\xE4", "z"), -1);
}

TEST(CollationTest, SortKeysOrderExactlyAsTheComparison) {
  // The literals are split or use octal where a hex escape would swallow the next letter: "\x01b"
  // would be the single byte 0x1B, whereas "\001b" ends after three octal digits and keeps the
  // "b".
  const std::string texts[] = {"",
                               "a",
                               "A",
                               "ab",
                               "a\001b",
                               "AB",
                               "abc ",
                               "abc",
                               "\xE9t\xE9",
                               "ete",
                               "ETE",
                               "etf",
                               "Stra\xDF"
                               "e",
                               "STRASSE",
                               "strasse",
                               "z",
                               "\x80",
                               "a b",
                               "a-b",
                               "ab\x01"};
  for (const bool caseInsensitive : {false, true}) {
    const plat::TCollator collator("de_DE", caseInsensitive);
    // Each text meets all twenty, itself included, which makes 400 pairs per case mode and covers
    // equality as well as both directions.
    for (const std::string& left : texts) {
      for (const std::string& right : texts) {
        // Keys of texts that compare equal must be equal too, as "STRASSE" and "strasse" are once
        // case is ignored.
        EXPECT_EQ(plat::CompareSortKeys(collator.SortKey(left), collator.SortKey(right)),
                  collator.Compare(left, right))
            << left << " vs " << right << (caseInsensitive ? " ignoring case" : "");
      }
    }
  }
}

// A key's leading bytes alone, as searches keep them: for texts that end before, at and after
// the room (two-element letters and special weights among them), in the word sort table and in
// a locale ICU tailors.
TEST(CollationTest, SortKeyPrefixIsTheStartOfTheSortKey) {
  const std::string texts[] = {"",
                               "a",
                               "abcdefghij",
                               "abcdefghijk",
                               "abc-def-ghij-k",
                               "\xC6gir-\xDF\xDF\xDF\xDF\xDF",
                               "ab\x01",
                               std::string(40, 'Z')};
  for (const char* locale : {"", "sv_SE"}) {
    for (const bool caseInsensitive : {false, true}) {
      const plat::TCollator collator(locale, caseInsensitive);
      for (const std::string& text : texts) {
        const std::string key = collator.SortKey(text);
        // Room for 0 bytes is a valid request: nothing may be expected in the buffer, but the
        // returned length must still tell whether the key is longer.
        for (const std::size_t size : {0, 1, 7, 20, 200}) {
          // The filler makes a byte that was counted but never written show up as a difference,
          // unless the key happens to hold 0xAA there.
          std::string prefix(size, '\xAA');
          const std::size_t length = collator.SortKeyPrefix(text, prefix.data(), size);
          const std::string where = std::string(locale) + " '" + text + "' " +
                                    std::to_string(size) +
                                    (caseInsensitive ? " ignoring case" : "");
          // A result up to size means that the whole key fits, including an exact fit: a 20-byte
          // key in 20 bytes of room returns 20. A longer key need only return something above
          // size, not its true length, so callers can learn from it that the key was cut but not
          // how long it is.
          if (key.size() <= size) {
            EXPECT_EQ(length, key.size()) << where;
          } else {
            EXPECT_GT(length, size) << where;
          }
          // Compares only what both sides have: for a 12-byte key, 7 bytes with room for 7, and
          // all 12 with room for 200.
          const std::size_t written = std::min(size, key.size());
          EXPECT_EQ(prefix.substr(0, written), key.substr(0, written)) << where;
        }
      }
    }
  }
}

// The one order of both platforms: CompareStringA's under Windows (the user's default locale,
// English there) and the Windows table's elsewhere. Words around which the two used to differ:
// hyphen, apostrophe, accents, case, ligatures, digits, blanks and other punctuation.
const std::vector<std::string> kSortedWords = {"  lead",
                                               "!x",
                                               "#1",
                                               "$5",
                                               "(a)",
                                               "@home",
                                               "[a]",
                                               "~x",
                                               "\xA9"
                                               "2020",
                                               "\xBD",
                                               "1/2",
                                               "10",
                                               "1abc",
                                               "2",
                                               "\xB2",
                                               "a",
                                               "A",
                                               "\xE0",
                                               "\xC0",
                                               "a b",
                                               "a,b",
                                               "a.b",
                                               "a_b",
                                               "a+b",
                                               "a=b",
                                               "a1",
                                               "a10",
                                               "a2",
                                               "ab",
                                               "a-b",
                                               "aero",
                                               "\xC6"
                                               "r\xF8",
                                               "b",
                                               "B",
                                               "ca",
                                               "\xC7"
                                               "a",
                                               "coop",
                                               "co-op",
                                               "cop",
                                               "cz",
                                               "eclair",
                                               "Eclair",
                                               "\xE9"
                                               "clair",
                                               "it",
                                               "its",
                                               "it's",
                                               "jean",
                                               "Jean",
                                               "jean luc",
                                               "jeanluc",
                                               "jean-luc",
                                               "lead",
                                               "naive",
                                               "na\xEF"
                                               "ve",
                                               "nandu",
                                               "\xF1"
                                               "andu",
                                               "obrien",
                                               "o'brien",
                                               "OBrien",
                                               "O'Brien",
                                               "oeuvre",
                                               "\x8C"
                                               "uvre",
                                               "resume",
                                               "Resume",
                                               "r\xE9"
                                               "sum\xE9",
                                               "strasse",
                                               "Strasse",
                                               "Stra\xDF"
                                               "e",
                                               "trail",
                                               "trail ",
                                               "x y",
                                               "xy",
                                               "x'y",
                                               "x-y",
                                               "x\x96"
                                               "y",
                                               "z",
                                               "Z",
                                               "zoe",
                                               "Zoe",
                                               "zo\xE9",
                                               "Zo\xEB",
                                               "zoo"};

// std::sort does not keep equal elements in place, so the list can come back reliably only if no
// two of its words compare equal. A word added to kSortedWords must therefore stand at its exact
// position and differ in order from its neighbours.
TEST(CollationTest, AFixedListSortsIntoTheOrderOfCompareStringA) {
  const plat::TCollator collator("", false);
  std::vector<std::string> words = kSortedWords;
  // The fixed seed repeats the same shuffles on each run with a given standard library; another
  // library may shuffle differently, which must not change the result.
  std::mt19937 random(22);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(words.begin(), words.end(), random);
    std::sort(words.begin(), words.end(), [&](const std::string& left, const std::string& right) {
      // Must stay a strict "less than": accepting 0 would call a word smaller than itself, which
      // std::sort does not allow.
      return collator.Compare(left, right) < 0;
    });
    EXPECT_EQ(words, kSortedWords);
  }
}

// Every byte of the code page alone and in pairs, and random texts: the table gives the key
// the platform's collation gives (LCMapStringA under Windows) and orders as it compares
// (CompareStringA), with and without case.
TEST(CollationTest, WindowsTableAgreesWithThePlatformCollation) {
  std::vector<std::string> texts;
  for (int byte = 1; byte < 256; ++byte) texts.push_back(std::string(1, static_cast<char>(byte)));
  const std::string pairBytes = "aAeE\xE9\xC9-'\x96\x01 09.\xDF\xE6\xC6\xAD\x8C\xFE";
  for (const char first : pairBytes) {
    // Puts the first byte at the start and the second between two letters, so "-" and "." give
    // "-x.y". The twenty bytes make 400 such texts.
    for (const char second : pairBytes) texts.push_back(std::string{first, 'x', second, 'y'});
  }
  std::mt19937 random(1252);
  // Lengths start at 0, the only way an empty text can get into this list. The byte range starts
  // at 1, so no text contains a zero byte.
  std::uniform_int_distribution<int> length(0, 12);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int i = 0; i < 400; ++i) {
    std::string text(static_cast<std::size_t>(length(random)), ' ');
    for (char& c : text) c = static_cast<char>(byte(random));
    texts.push_back(text);
  }
  for (const bool caseInsensitive : {false, true}) {
    const auto platform = plat::MakeCollationBackend("", caseInsensitive);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Demands the same key, not merely one that sorts alike, so keys from the table and from the
      // platform can be compared with each other.
      EXPECT_EQ(plat::WordSortKey(texts[i], caseInsensitive), platform->Key(texts[i]))
          << "text " << i << (caseInsensitive ? " ignoring case" : "");
      // Picks one partner per text, since all pairs of the 1055 texts would be over a million.
      // Text 0 meets text 3, text 1 meets text 10, and text 151 wraps round to text 5. As 7 and
      // 1055 share no factor, every text serves as partner exactly once; changing the number of
      // texts can break that.
      const std::string& other = texts[(i * 7 + 3) % texts.size()];
      EXPECT_EQ(plat::CompareSortKeys(plat::WordSortKey(texts[i], caseInsensitive),
                                      plat::WordSortKey(other, caseInsensitive)),
                platform->Order(texts[i], other))
          << "texts " << i << (caseInsensitive ? " ignoring case" : "");
    }
  }
}

}  // namespace
