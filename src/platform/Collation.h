#pragma once
// Locale collation of Windows-1252 texts, the order of text keys and of filter comparisons.
// Backed by ICU. Texts are compared whole: no trimming, trailing blanks count. Two texts compare
// equal only when they are the same text (or, ignoring case, the same text after case folding),
// so that unique keys never collide on characters the collation itself ignores.

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace plat {

// The ICU locale of the user's default collation: the first of LC_ALL, LC_COLLATE and LANG that
// is set and not empty, without its code set and modifier ("de_DE.UTF-8@euro" gives "de_DE");
// the root collation ("") for "C", "POSIX" or when none is set.
std::string DefaultCollationLocale();

// One collator of one locale; not safe for concurrent use from several threads.
class TCollator {
 public:
  TCollator(const std::string& locale, bool caseInsensitive);
  ~TCollator();
  TCollator(const TCollator&) = delete;
  TCollator& operator=(const TCollator&) = delete;

  // -1, 0 or 1 as left sorts before, equal to or after right.
  int Compare(std::string_view left, std::string_view right) const;
  // A byte string whose order (CompareSortKeys) is exactly the order of Compare, for comparing
  // one text with many without collating it again each time.
  std::string SortKey(std::string_view text) const;

 private:
  struct CloseCollator {
    void operator()(UCollator* collator) const;
  };
  std::unique_ptr<UCollator, CloseCollator> collator_;
  bool caseInsensitive_;
};

// Compares by the user's default locale (read once per thread), case-sensitive or not.
int CompareText(std::string_view left, std::string_view right, bool caseInsensitive);
// The sort key of the user's default locale; CompareSortKeys of two keys equals CompareText.
std::string TextSortKey(std::string_view text, bool caseInsensitive);
// -1, 0 or 1 by the bytes as unsigned values, a prefix before the longer key.
int CompareSortKeys(std::string_view left, std::string_view right);

}  // namespace plat
