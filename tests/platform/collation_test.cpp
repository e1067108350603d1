#include "platform/Collation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

namespace {

// Sets an environment variable for one test and restores it afterwards.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~TScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CollationTest, DefaultLocaleFollowsTheEnvironmentInItsOrder) {
  struct Case {
    const char* all;
    const char* collate;
    const char* lang;
    std::string expected;
  };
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
    TScopedEnv all("LC_ALL", c.all);
    TScopedEnv collate("LC_COLLATE", c.collate);
    TScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(plat::DefaultCollationLocale(), c.expected) << (c.lang ? c.lang : "-");
  }
}

TEST(CollationTest, OrdersByLocaleNotByBytes) {
  const plat::TCollator root("", false);
  struct Case {
    std::string left;
    std::string right;
    int expected;
  };
  const Case cases[] = {
      {"apple", "Banana", -1},                        // byte order would put "B" first
      {"a", "A", -1},                                 // lower case first at the case level
      {"abc", "abc", 0},        {"abc", "abc ", -1},  // trailing blanks count
      {"\xE9t\xE9", "ete", 1},                        // accents differ at the second level
      {"\xE9t\xE9", "etf", -1},                       // but letters decide first
      {"a\001b", "ab", -1},  // ignorable characters still make a different text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root.Compare(c.left, c.right), c.expected) << c.left << " vs " << c.right;
    EXPECT_EQ(root.Compare(c.right, c.left), -c.expected) << c.right << " vs " << c.left;
  }
}

TEST(CollationTest, CaseInsensitiveIgnoresOnlyCase) {
  const plat::TCollator root("", true);
  EXPECT_EQ(root.Compare("Smith", "SMITH"), 0);
  EXPECT_EQ(root.Compare("\xC4rger", "\xE4RGER"), 0);  // A/a with diaeresis
  EXPECT_EQ(root.Compare("ete", "\xE9t\xE9"), -1);     // accents still count
  EXPECT_EQ(root.Compare("a\001b", "AB"), -1);
  EXPECT_EQ(root.Compare("abc", "ABD"), -1);
}

TEST(CollationTest, LocaleTailoringChangesTheOrder) {
  // Swedish sorts a with diaeresis after z; German sorts it with a.
  const plat::TCollator swedish("sv_SE", false);
  const plat::TCollator german("de_DE", false);
  EXPECT_EQ(swedish.Compare("\xE4", "z"), 1);
  EXPECT_EQ(german.Compare("\xE4", "z"), -1);
}

TEST(CollationTest, SortKeysOrderExactlyAsTheComparison) {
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
    for (const std::string& left : texts) {
      for (const std::string& right : texts) {
        EXPECT_EQ(plat::CompareSortKeys(collator.SortKey(left), collator.SortKey(right)),
                  collator.Compare(left, right))
            << left << " vs " << right << (caseInsensitive ? " ignoring case" : "");
      }
    }
  }
}

}  // namespace
