#include "platform/Collation.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/CodePage.h"

namespace plat {
namespace {

// The lower-case letter of a Windows-1252 byte (the code page's own pairs), else the byte.
unsigned char FoldCase(unsigned char byte) {
  if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
    return static_cast<unsigned char>(byte + 0x20);
  }
  switch (byte) {
    case 0x8A:  // S with caron
    case 0x8C:  // OE
    case 0x8E:  // Z with caron
      return static_cast<unsigned char>(byte + 0x10);
    case 0x9F:  // Y with diaeresis
      return 0xFF;
    default:
      return byte;
  }
}

// The tie-break of texts the collation calls equal: their characters' code points, folded
// when case is ignored.
char32_t TieUnit(char byte, bool caseInsensitive) {
  const auto value = static_cast<unsigned char>(byte);
  return Cp1252ToCodePoint(caseInsensitive ? FoldCase(value) : value);
}

// TieUnit of every byte, for sort keys, which take one for every character of every text met.
const std::array<char16_t, 256>& TieUnits(bool caseInsensitive) {
  const auto make = [](bool foldCase) {
    std::array<char16_t, 256> units{};
    for (std::size_t byte = 0; byte < units.size(); ++byte)
      units[byte] = static_cast<char16_t>(TieUnit(static_cast<char>(byte), foldCase));
    return units;
  };
  static const std::array<char16_t, 256> withCase = make(false);
  static const std::array<char16_t, 256> foldedCase = make(true);
  return caseInsensitive ? foldedCase : withCase;
}

int TieBreak(std::string_view left, std::string_view right, bool caseInsensitive) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char32_t a = TieUnit(left[i], caseInsensitive);
    const char32_t b = TieUnit(right[i], caseInsensitive);
    if (a != b) return a < b ? -1 : 1;
  }
  return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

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

std::size_t TCollationBackend::KeyPrefix(std::string_view text, char* out, std::size_t size) const {
  const std::string key = Key(text);
  std::memcpy(out, key.data(), std::min(size, key.size()));
  return key.size();
}

TCollator::TCollator(const std::string& locale, bool caseInsensitive)
    : TCollator(MakeCollationBackend(locale, caseInsensitive), caseInsensitive) {}

TCollator::TCollator(std::unique_ptr<TCollationBackend> backend, bool caseInsensitive)
    : backend_(std::move(backend)), caseInsensitive_(caseInsensitive) {}

TCollator::~TCollator() = default;

int TCollator::Compare(std::string_view left, std::string_view right) const {
  const int result = backend_->Order(left, right);
  return result != 0 ? result : TieBreak(left, right, caseInsensitive_);
}

std::string TCollator::SortKey(std::string_view text) const {
  // The tie-break follows the backend's key as two big-endian bytes per character (every code
  // point of the code page fits in sixteen bits).
  std::string key = backend_->Key(text);
  const std::size_t backendSize = key.size();
  key.resize(backendSize + text.size() * 2);
  char* out = key.data() + backendSize;
  const std::array<char16_t, 256>& units = TieUnits(caseInsensitive_);
  for (const char byte : text) {
    const char16_t unit = units[static_cast<unsigned char>(byte)];
    *out++ = static_cast<char>((unit >> 8) & 0xFF);
    *out++ = static_cast<char>(unit & 0xFF);
  }
  return key;
}

std::size_t TCollator::SortKeyPrefix(std::string_view text, char* out, std::size_t size) const {
  const std::size_t backendSize = backend_->KeyPrefix(text, out, size);
  if (backendSize > size) return backendSize;
  // The tie-break as SortKey appends it, as far as there is room.
  const std::array<char16_t, 256>& units = TieUnits(caseInsensitive_);
  std::size_t at = backendSize;
  for (std::size_t i = 0; i < text.size() && at < size; ++i) {
    const char16_t unit = units[static_cast<unsigned char>(text[i])];
    out[at++] = static_cast<char>((unit >> 8) & 0xFF);
    if (at < size) out[at++] = static_cast<char>(unit & 0xFF);
  }
  return backendSize + text.size() * 2;
}

namespace {
// One collator pair per thread where the backend keeps state (ICU's collators are not
// thread-safe). CompareStringA keeps none, and mingw's thread-local objects with destructors
// crash at thread exit, so Windows shares one pair.
#ifdef _WIN32
#define VELA_COLLATOR_STORAGE static
#else
#define VELA_COLLATOR_STORAGE thread_local
#endif
const TCollator& DefaultCollator(bool caseInsensitive) {
  VELA_COLLATOR_STORAGE const TCollator caseSensitive(MakeDefaultCollationBackend(false), false);
  VELA_COLLATOR_STORAGE const TCollator caseInsensitiveOne(MakeDefaultCollationBackend(true), true);
  return caseInsensitive ? caseInsensitiveOne : caseSensitive;
}
#undef VELA_COLLATOR_STORAGE
}  // namespace

int CompareText(std::string_view left, std::string_view right, bool caseInsensitive) {
  return DefaultCollator(caseInsensitive).Compare(left, right);
}

std::string TextSortKey(std::string_view text, bool caseInsensitive) {
  return DefaultCollator(caseInsensitive).SortKey(text);
}

std::size_t TextSortKeyPrefix(std::string_view text, bool caseInsensitive, char* out,
                              std::size_t size) {
  return DefaultCollator(caseInsensitive).SortKeyPrefix(text, out, size);
}

int CompareSortKeys(std::string_view left, std::string_view right) {
  const int result = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
  if (result != 0) return result < 0 ? -1 : 1;
  return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
}

}  // namespace plat
