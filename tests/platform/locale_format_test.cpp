/*
 * Feeds LocaleFormatFromItems literal items instead of the machine's locale settings and checks
 * the separators, date order and day-half markers it returns.
 */
#include "platform/LocaleFormat.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(LocaleFormatTest, ReadsTheDateOrderAndSeparatorsFromTheLocaleItems) {
  // In the first row %m/%d/%y gives the order MDY and the separator '/'. The last row's radix
  // takes two bytes in UTF-8 and does not fit in one char, so '.' stays.
  const struct {
    const char* Radix;
    const char* DateFormat;
    const char* TimeFormat;
    char DecimalSeparator, DateSeparator;
    const char* DateOrder;
    char TimeSeparator;
  } cases[] = {
      {".", "%m/%d/%y", "%H:%M:%S", '.', '/', "MDY", ':'},  // C
      {",", "%d.%m.%Y", "%T", ',', '.', "DMY", ':'},        // de_DE
      {".", "%d/%m/%y", "%H.%M.%S", '.', '/', "DMY", '.'},
      {",", "%Y-%m-%d", "%H:%M:%S", ',', '-', "YMD", ':'},
      {"\xD9\xAB", "%A %e %B", "", '.', '/', "MDY", ':'},  // unusable items keep C's
  };
  for (const auto& test : cases) {
    // The AM text is empty and the PM text null, and both must fall back to the defaults.
    const TLocaleFormat format =
        LocaleFormatFromItems(test.Radix, test.DateFormat, test.TimeFormat, "", nullptr);
    EXPECT_EQ(format.DecimalSeparator, test.DecimalSeparator) << test.DateFormat;
    EXPECT_EQ(format.DateSeparator, test.DateSeparator) << test.DateFormat;
    EXPECT_EQ(format.DateOrder, test.DateOrder) << test.DateFormat;
    EXPECT_EQ(format.TimeSeparator, test.TimeSeparator) << test.DateFormat;
    EXPECT_EQ(format.TimeAMString, "AM");
    EXPECT_EQ(format.TimePMString, "PM");
  }
}

TEST(LocaleFormatTest, ConvertsTheMarkersToTheCodePage) {
  // UTF-8 C3 A4 must come out as the single byte E4. The literal is split because the c after it
  // would be read as another hex digit.
  const TLocaleFormat format = LocaleFormatFromItems(".", "", "", "vorm.",
                                                     "n\xC3\xA4"
                                                     "chm.");
  EXPECT_EQ(format.TimeAMString, "vorm.");
  EXPECT_EQ(format.TimePMString,
            "n\xE4"
            "chm.");
}

}  // namespace
}  // namespace plat
