/*
 * Pins down the conversions between code page 1252 and UTF-8 or UTF-16: representable text must
 * survive both directions, and UTF-8 input that has no counterpart must turn into question marks.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageTest, EveryByteSurvivesTheRoundTripThroughUtf8) {
  // The zero byte is left out; bytes to which the code page assigns no character, such as 0x81,
  // must survive too.
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(plat::Utf8ToCp1252(plat::Cp1252ToUtf8(all)), all);
}

TEST(CodePageTest, HighCharactersMapToTheirUnicodeForms) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  };
  const Case cases[] = {
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\xE4", "\xC3\xA4"},      // a with diaeresis, from the Latin-1 half
      {"\x85", "\xE2\x80\xA6"},  // ellipsis
      {"Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(plat::Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(CodePageTest, UnrepresentableAndMalformedInputBecomesQuestionMarks) {
  EXPECT_EQ(plat::Utf8ToCp1252("a\xE2\x82\xBD"
                               "b"),
            "a?b");                                        // rouble sign
  EXPECT_EQ(plat::Utf8ToCp1252("\xF0\x9F\x98\x80"), "?");  // emoji, 4 bytes
  EXPECT_EQ(plat::Utf8ToCp1252("x\xC3"), "x?");            // truncated sequence
  EXPECT_EQ(plat::Utf8ToCp1252("\xC0\xAF"), "??");         // overlong form
  // Malformed bytes cost one mark each, here three, while a well-formed character outside the code
  // page costs one in all, as the emoji's four bytes do.
  EXPECT_EQ(plat::Utf8ToCp1252("\xED\xA0\x80"), "???");    // surrogate
}

TEST(CodePageTest, Utf16FormKeepsOneUnitPerByte) {
  EXPECT_EQ(plat::Cp1252ToUtf16("A\x80\x81"), std::u16string(u"A\u20AC\u0081"));
}

}  // namespace
