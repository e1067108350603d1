#pragma once
// The comma list: the text form of a list of strings that the server reads back, used for an
// account's share names and a share's mask text. Pure functions, safe on any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vela {

// Splits a comma list into its items. Blanks outside double quotes separate items as commas do;
// a quoted item keeps blanks and commas, and "" inside it stands for one quote. The text ends at
// its first NUL character.
std::vector<std::string> ReadCommaList(std::string_view text);

// Joins items into a comma list that ReadCommaList gives back unchanged: an item holding a
// control character, a blank, a quote or a comma is quoted; one empty item is written as "".
std::string WriteCommaList(const std::vector<std::string>& items);

}  // namespace vela
