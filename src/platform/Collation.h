#pragma once
// Locale collation of Windows-1252 texts, the order of text keys and of filter comparisons.
// Index chains are shared with the Windows server, which orders them with CompareStringA, so the
// order is CompareStringA's on every platform: on Windows it is CompareStringA itself
// (WinCollation.cpp); elsewhere it is the Windows default table's order of the code page
// (WordSort.cpp) for every locale whose rules are the default ones, and ICU's rules for a
// locale that ICU tailors (IcuCollation.cpp). Texts are compared whole: no trimming, trailing
// blanks count. Two texts compare equal only when they are the same text (or, ignoring case,
// the same text after case folding), so that unique keys never collide on characters the
// collation itself ignores.

#include <memory>
#include <string>
#include <string_view>

namespace plat {

// The locale of the user's default collation from the environment: the first of LC_ALL,
// LC_COLLATE and LANG that is set and not empty, without its code set and modifier
// ("de_DE.UTF-8@euro" gives "de_DE"); the root collation ("") for "C", "POSIX" or when none is
// set. Windows takes the user's default locale from the system instead.
std::string DefaultCollationLocale();

// One platform ordering of texts, which may call different texts equal.
class TCollationBackend {
 public:
  virtual ~TCollationBackend() = default;
  // -1, 0 or 1 as left sorts before, equal to or after right.
  virtual int Order(std::string_view left, std::string_view right) const = 0;
  // A byte string whose order is the order of Order. It ends with a zero byte and no key is a
  // proper prefix of another, so bytes may be appended to break ties.
  virtual std::string Key(std::string_view text) const = 0;
  // The leading bytes of Key(text), at most size of them, into out; returns the length of the
  // whole key, or more than size when it is longer (without telling by how much). For a
  // comparison that mostly decides within the first bytes, without making the whole key.
  virtual std::size_t KeyPrefix(std::string_view text, char* out, std::size_t size) const;
};

// The collation of a named locale on this platform.
std::unique_ptr<TCollationBackend> MakeCollationBackend(const std::string& locale,
                                                        bool caseInsensitive);
// The collation of the user's default locale on this platform.
std::unique_ptr<TCollationBackend> MakeDefaultCollationBackend(bool caseInsensitive);
// The Windows default table's order of the code page, as CompareStringA gives it with word sort
// (hyphen, apostrophe and control characters weigh only after everything else).
std::unique_ptr<TCollationBackend> MakeWordSortBackend(bool caseInsensitive);
// Its key: the same bytes as the sort key LCMapStringA makes with the default table.
std::string WordSortKey(std::string_view text, bool caseInsensitive);

// One collator of one locale; not safe for concurrent use from several threads.
class TCollator {
 public:
  TCollator(const std::string& locale, bool caseInsensitive);
  TCollator(std::unique_ptr<TCollationBackend> backend, bool caseInsensitive);
  ~TCollator();
  TCollator(const TCollator&) = delete;
  TCollator& operator=(const TCollator&) = delete;

  // -1, 0 or 1 as left sorts before, equal to or after right.
  int Compare(std::string_view left, std::string_view right) const;
  // A byte string whose order (CompareSortKeys) is exactly the order of Compare, for comparing
  // one text with many without collating it again each time.
  std::string SortKey(std::string_view text) const;
  // The leading bytes of SortKey(text) as TCollationBackend::KeyPrefix gives a key's.
  std::size_t SortKeyPrefix(std::string_view text, char* out, std::size_t size) const;

 private:
  std::unique_ptr<TCollationBackend> backend_;
  bool caseInsensitive_;
};

// Compares by the user's default locale (read once per thread), case-sensitive or not.
int CompareText(std::string_view left, std::string_view right, bool caseInsensitive);
// The sort key of the user's default locale; CompareSortKeys of two keys equals CompareText.
std::string TextSortKey(std::string_view text, bool caseInsensitive);
// Its leading bytes, as TCollator::SortKeyPrefix.
std::size_t TextSortKeyPrefix(std::string_view text, bool caseInsensitive, char* out,
                              std::size_t size);
// -1, 0 or 1 by the bytes as unsigned values, a prefix before the longer key.
int CompareSortKeys(std::string_view left, std::string_view right);

}  // namespace plat
