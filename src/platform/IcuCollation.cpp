#include <unicode/ucol.h>

#include <memory>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Collation.h"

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

struct CloseCollator {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollatorHandle = std::unique_ptr<UCollator, CloseCollator>;

class TIcuBackend final : public TCollationBackend {
 public:
  TIcuBackend(TCollatorHandle collator, bool caseInsensitive) : collator_(std::move(collator)) {
    ucol_setStrength(collator_.get(), caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
  }

  int Order(std::string_view left, std::string_view right) const override {
    const TUtf16Text leftText(left);
    const TUtf16Text rightText(right);
    const UCollationResult result = ucol_strcoll(collator_.get(), leftText.data(), leftText.size(),
                                                 rightText.data(), rightText.size());
    return result == UCOL_EQUAL ? 0 : (result == UCOL_LESS ? -1 : 1);
  }

  std::string Key(std::string_view text) const override {
    // ICU's key ends with its only zero byte.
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
    key.resize(static_cast<std::size_t>(length));
    return key;
  }

 private:
  TCollatorHandle collator_;
};

// An unknown or broken locale name falls back to the root collation, as ICU does itself for
// names it has no data for.
TCollatorHandle OpenCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  TCollatorHandle collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return collator;
}

}  // namespace

// A locale that ICU does not tailor sorts by the default rules, where Windows uses its default
// table as well: such a locale gets the Windows order. A tailored one keeps ICU's rules.
std::unique_ptr<TCollationBackend> MakeCollationBackend(const std::string& locale,
                                                        bool caseInsensitive) {
  TCollatorHandle collator = OpenCollator(locale);
  if (collator) {
    int32_t rulesLength = 0;
    ucol_getRules(collator.get(), &rulesLength);
    if (rulesLength > 0) return std::make_unique<TIcuBackend>(std::move(collator), caseInsensitive);
  }
  return MakeWordSortBackend(caseInsensitive);
}

std::unique_ptr<TCollationBackend> MakeDefaultCollationBackend(bool caseInsensitive) {
  return MakeCollationBackend(DefaultCollationLocale(), caseInsensitive);
}

}  // namespace plat
