/*
 * Turns a share's mask text into a flag that admits everything, a list of extensions and a list of
 * patterns, and tests file names against them. The constructor does all the parsing, so Admits
 * lowers the name once and asks the cheapest question first: the flag, then the extensions, then
 * the patterns through MatchFilePattern. One hit is enough, and a mask that left all three empty
 * refuses every name.
 */
#include "server/Mask.h"

#include <cctype>

#include "coredb/CommaList.h"
#include "platform/CodePage.h"

namespace vela {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TShareMask::TShareMask(const std::string& maskText, const TMediaTypeCatalogue& catalogue) {
  for (const auto& item : ReadCommaList(maskText)) {
    if (item == kMaskAllFiles || item == kMaskAnyFile) {
      all_ = true;
    } else if (item == kMaskPictures || item == kMaskMusic || item == kMaskVideo) {
      const auto category = item == kMaskPictures ? TMediaCategory::Picture
                            : item == kMaskMusic  ? TMediaCategory::Music
                                                  : TMediaCategory::Video;
      for (const auto& extension : catalogue.Type(category).Extensions) {
        extensions_.push_back(Lower(extension));
      }
    } else if (!item.empty()) {
      patterns_.push_back(Lower(plat::Cp1252ToUtf8(item)));
    }
  }
}

bool TShareMask::Admits(const std::string& fileName) const {
  if (all_) return true;
  const std::string name = Lower(fileName);
  for (const auto& extension : extensions_) {
    // The size test wants at least one character before the extension: for ".jpg", "a.jpg" passes
    // and a file named just ".jpg" does not.
    if (name.size() > extension.size() && name.ends_with(extension)) return true;
  }
  for (const auto& pattern : patterns_) {
    if (MatchFilePattern(pattern, name)) return true;
  }
  return false;
}

bool MatchFilePattern(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point per "*": linear in practice, never exponential.
  std::size_t p = 0, n = 0, starAt = std::string::npos, resumeAt = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      // Let the last "*" take one more character and try again from there. "*.jpg" on "a.b.jpg"
      // matches the first dot, fails at "b", and resumes until the "*" holds "a.b".
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vela
