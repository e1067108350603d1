/*
 * Reads the user's number, date and time formats from the system locale on the first call and
 * returns that same object on later ones.
 */
#include <langinfo.h>
#include <locale.h>

#include "platform/LocaleFormat.h"

namespace plat {
namespace {

TLocaleFormat ReadUserLocaleFormat() {
  const locale_t locale = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return TLocaleFormat();  // unknown: the C formats
  TLocaleFormat result = LocaleFormatFromItems(
      nl_langinfo_l(RADIXCHAR, locale), nl_langinfo_l(D_FMT, locale), nl_langinfo_l(T_FMT, locale),
      nl_langinfo_l(AM_STR, locale), nl_langinfo_l(PM_STR, locale));
  // nl_langinfo_l's strings belong to the locale, so it is freed after they are used.
  freelocale(locale);
  return result;
}

}  // namespace

const TLocaleFormat& UserLocaleFormat() {
  static const TLocaleFormat format = ReadUserLocaleFormat();
  return format;
}

}  // namespace plat
