#pragma once
// Text operations of the filter language on Windows-1252 text: the one place where filter text
// comparison meets the platform's locale collation, case mapping, trimming and LIKE matching.
// Pure functions.

#include <string>
#include <string_view>

namespace vdb {

// Keywords, function names and True/False: ASCII letters compared without regard to case.
bool SameTextIgnoringCase(std::string_view left, std::string_view right);

// -1, 0 or 1 by the user's locale collation, the order of text keys; trailing blanks count.
int CompareFilterText(std::string_view left, std::string_view right, bool caseInsensitive);

// Upper or lower case of every letter Windows-1252 holds in both cases.
std::string FilterUpperCase(std::string_view text);
std::string FilterLowerCase(std::string_view text);

// Without leading and/or trailing blanks and control characters (codes up to 32).
std::string_view FilterTrim(std::string_view text, bool leading, bool trailing);

// The whole text matches the pattern: "%" any run of characters (also none), "_" one
// character, anything else itself; with caseInsensitive a to z match their capitals.
bool LikeMatch(std::string_view text, std::string_view pattern, bool caseInsensitive);

}  // namespace vdb
