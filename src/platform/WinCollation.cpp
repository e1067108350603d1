#include <windows.h>

#include <string>

#include "platform/Collation.h"

namespace plat {
namespace {

// CompareStringA and LCMapStringA of one locale; their default (word sort) rules are the
// order of every index the server and this engine share.
class TWinCollationBackend final : public TCollationBackend {
 public:
  TWinCollationBackend(LCID locale, bool caseInsensitive)
      : locale_(locale), flags_(caseInsensitive ? NORM_IGNORECASE : 0) {}

  int Order(std::string_view left, std::string_view right) const override {
    const int result = CompareStringA(locale_, flags_, left.data(), static_cast<int>(left.size()),
                                      right.data(), static_cast<int>(right.size()));
    // Invalid input (a length past INT_MAX) has no order of its own: compare the keys.
    if (result == 0) return CompareSortKeys(Key(left), Key(right));
    return result - CSTR_EQUAL;
  }

  std::string Key(std::string_view text) const override {
    // LCMapStringA refuses an empty text; its key is the empty levels.
    if (text.empty()) return std::string("\x01\x01\x01\x01", 4) + '\0';
    const int length = static_cast<int>(text.size());
    const int needed =
        LCMapStringA(locale_, LCMAP_SORTKEY | flags_, text.data(), length, nullptr, 0);
    std::string key(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
      LCMapStringA(locale_, LCMAP_SORTKEY | flags_, text.data(), length, key.data(), needed);
    }
    // The key ends with its only zero byte; an empty answer still gets one.
    if (key.empty() || key.back() != '\0') key += '\0';
    return key;
  }

 private:
  LCID locale_;
  DWORD flags_;
};

// "de_DE" as Windows names it ("de-DE"); an unknown name is the user's default locale.
LCID LocaleOf(const std::string& name) {
  if (name.empty()) return LOCALE_USER_DEFAULT;
  std::wstring wide(name.begin(), name.end());
  for (wchar_t& c : wide) {
    if (c == L'_') c = L'-';
  }
  const LCID locale = LocaleNameToLCID(wide.c_str(), 0);
  return locale != 0 ? locale : LOCALE_USER_DEFAULT;
}

}  // namespace

std::unique_ptr<TCollationBackend> MakeCollationBackend(const std::string& locale,
                                                        bool caseInsensitive) {
  return std::make_unique<TWinCollationBackend>(LocaleOf(locale), caseInsensitive);
}

std::unique_ptr<TCollationBackend> MakeDefaultCollationBackend(bool caseInsensitive) {
  return std::make_unique<TWinCollationBackend>(LOCALE_USER_DEFAULT, caseInsensitive);
}

}  // namespace plat
