#include "coredb/CommaList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vela {
namespace {

using Items = std::vector<std::string>;

struct ReadCase {
  std::string text;
  Items items;
};

TEST(CommaListTest, ReadSplitsAtCommasBlanksAndQuotes) {
  const ReadCase cases[] = {
      {"", {}},
      {" \t\r\n", {}},
      {"a", {"a"}},
      {"  a,b", {"a", "b"}},
      {"a b\tc", {"a", "b", "c"}},  // blanks separate like commas
      {"a , b", {"a", "b"}},        // blanks around a comma belong to it
      {"a,,b", {"a", "", "b"}},     // two commas give an empty item
      {",a", {"", "a"}},
      {"a,", {"a", ""}},  // a trailing comma adds one empty item
      {"a, ", {"a"}},     // ... only when it is the last character
      {"\"\"", {""}},
      {"\"My Pictures\",Music", {"My Pictures", "Music"}},
      {"\"a,b\" c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // doubled quotes inside quotes
      {"\"open to the end", {"open to the end"}},
      {"a\"b", {"a\"b"}},  // a quote inside a plain item is kept
      {"\"ab\"cd", {"ab", "cd"}},
      {"*.*", {"*.*"}},
      {":picture,:video,*.doc", {":picture", ":video", "*.doc"}},
      {"caf\xE9 na\xEFve", {"caf\xE9", "na\xEFve"}},  // Windows-1252 letters are not blanks
      {std::string("a\0b", 3), {"a"}},                // NUL ends the text
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(ReadCommaList(testCase.text), testCase.items) << "text: " << testCase.text;
  }
}

TEST(CommaListTest, WriteQuotesOnlyWhatReadingWouldSplit) {
  const std::pair<Items, std::string> cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a", ""}, "a,"},
      {{"", ""}, ","},
      {{"My Pictures"}, "\"My Pictures\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"caf\xE9"}, "caf\xE9"},
  };
  for (const auto& [items, text] : cases) EXPECT_EQ(WriteCommaList(items), text);
}

TEST(CommaListTest, WrittenListsReadBackUnchanged) {
  const Items lists[] = {
      {},
      {""},
      {"", ""},
      {"", "a", ""},
      {"My Pictures", "Music", "a,b", "\"", "\"\"", " lead", "trail "},
      {":picture", ":music", "*.doc"},
  };
  for (const auto& items : lists) EXPECT_EQ(ReadCommaList(WriteCommaList(items)), items);
}

}  // namespace
}  // namespace vela
