#include "platform/Collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/CodePage.h"

namespace plat {
namespace {

// Texts are converted into small stack buffers; longer ones spill to the heap.
class TUtf16Text {
 public:
  explicit TUtf16Text(std::string_view text) : size_(static_cast<int32_t>(text.size())) {
    UChar* target = local_;
    if (text.size() > kLocalSize) {
      heap_.resize(text.size());
      target = heap_.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      target[i] = static_cast<UChar>(Cp1252ToCodePoint(static_cast<unsigned char>(text[i])));
    }
    data_ = target;
  }
  TUtf16Text(const TUtf16Text&) = delete;
  TUtf16Text& operator=(const TUtf16Text&) = delete;
  const UChar* data() const { return data_; }
  int32_t size() const { return size_; }

 private:
  static constexpr std::size_t kLocalSize = 128;
  UChar local_[kLocalSize];
  std::vector<UChar> heap_;
  const UChar* data_ = nullptr;
  int32_t size_;
};

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

std::string DefaultCollationLocale() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* candidate = std::getenv(name);
    if (candidate != nullptr && *candidate != '\0') {
      value = candidate;
      break;
    }
  }
  if (value == nullptr) return std::string();
  std::string locale(value);
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return std::string();
  return locale;
}

void TCollator::CloseCollator::operator()(UCollator* collator) const { ucol_close(collator); }

TCollator::TCollator(const std::string& locale, bool caseInsensitive)
    : caseInsensitive_(caseInsensitive) {
  UErrorCode status = U_ZERO_ERROR;
  collator_.reset(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) {
    // An unknown or broken locale name falls back to the root collation, as ICU does itself
    // for names it has no data for.
    status = U_ZERO_ERROR;
    collator_.reset(ucol_open("", &status));
  }
  ucol_setStrength(collator_.get(), caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
}

TCollator::~TCollator() = default;

int TCollator::Compare(std::string_view left, std::string_view right) const {
  const TUtf16Text leftText(left);
  const TUtf16Text rightText(right);
  const UCollationResult result = ucol_strcoll(collator_.get(), leftText.data(), leftText.size(),
                                               rightText.data(), rightText.size());
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  // The collation ignores control characters and the like; break such ties so that only the
  // same text (folded, when case is ignored) is equal.
  if (caseInsensitive_) {
    UErrorCode status = U_ZERO_ERROR;
    return Sign(u_strCaseCompare(leftText.data(), leftText.size(), rightText.data(),
                                 rightText.size(), U_FOLD_CASE_DEFAULT, &status));
  }
  return Sign(
      u_strCompare(leftText.data(), leftText.size(), rightText.data(), rightText.size(), false));
}

std::string TCollator::SortKey(std::string_view text) const {
  const TUtf16Text utf16(text);
  std::string key(static_cast<std::size_t>(utf16.size()) * 4 + 16, '\0');
  int32_t length =
      ucol_getSortKey(collator_.get(), utf16.data(), utf16.size(),
                      reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = ucol_getSortKey(collator_.get(), utf16.data(), utf16.size(),
                             reinterpret_cast<uint8_t*>(key.data()), length);
  }
  // ICU's key ends with its only zero byte; the tie-break of Compare follows it, as big-endian
  // code units of the text (folded when case is ignored).
  key.resize(static_cast<std::size_t>(length));
  std::vector<UChar> units(utf16.data(), utf16.data() + utf16.size());
  if (caseInsensitive_) {
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> folded(units.size() * 3 + 1);
    const int32_t foldedLength =
        u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), units.data(),
                      static_cast<int32_t>(units.size()), U_FOLD_CASE_DEFAULT, &status);
    folded.resize(static_cast<std::size_t>(U_SUCCESS(status) ? foldedLength : 0));
    units = std::move(folded);
  }
  for (const UChar unit : units) {
    key += static_cast<char>(unit >> 8);
    key += static_cast<char>(unit & 0xFF);
  }
  return key;
}

namespace {
const TCollator& DefaultCollator(bool caseInsensitive) {
  thread_local const std::string locale = DefaultCollationLocale();
  thread_local const TCollator caseSensitiveCollator(locale, false);
  thread_local const TCollator caseInsensitiveCollator(locale, true);
  return caseInsensitive ? caseInsensitiveCollator : caseSensitiveCollator;
}
}  // namespace

int CompareText(std::string_view left, std::string_view right, bool caseInsensitive) {
  return DefaultCollator(caseInsensitive).Compare(left, right);
}

std::string TextSortKey(std::string_view text, bool caseInsensitive) {
  return DefaultCollator(caseInsensitive).SortKey(text);
}

int CompareSortKeys(std::string_view left, std::string_view right) {
  const int result = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
  if (result != 0) return result < 0 ? -1 : 1;
  return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

}  // namespace plat
