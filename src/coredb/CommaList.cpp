/*
 * Turns comma-separated text into strings and back. Reading moves one position through the text;
 * it is passed by reference, and each reading helper leaves it just behind what it consumed.
 * Writing quotes the items that the reader would otherwise split or misread.
 */
#include "coredb/CommaList.h"

namespace vela {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

// Characters with codes 1 to 32; NUL is not among them because it ends the text.
bool IsBlank(char character) {
  const auto code = static_cast<unsigned char>(character);
  return code >= 1 && code <= 32;
}

bool EndsPlainItem(char character) {
  return static_cast<unsigned char>(character) <= 32 || character == kComma;
}

void SkipBlanks(std::string_view text, std::size_t& position) {
  while (position < text.size() && IsBlank(text[position])) ++position;
}

// Expects position on the opening quote. The text "x ""y"", z" gives the single item x "y", z.
std::string ReadQuotedItem(std::string_view text, std::size_t& position) {
  std::string item;
  ++position;  // the opening quote
  while (position < text.size()) {
    const char character = text[position];
    if (character == kQuote) {
      if (position + 1 < text.size() && text[position + 1] == kQuote) {
        item += kQuote;
        position += 2;
        continue;
      }
      ++position;  // the closing quote
      return item;
    }
    item += character;
    ++position;
  }
  return item;  // an unclosed quote runs to the end of the text
}

// Gives an empty item without moving when position is on a comma, so a,,b has an empty middle
// item. A quote after the first character, as in ab"c, is an ordinary character.
std::string ReadPlainItem(std::string_view text, std::size_t& position) {
  const std::size_t start = position;
  while (position < text.size() && !EndsPlainItem(text[position])) ++position;
  return std::string(text.substr(start, position - start));
}

bool NeedsQuotes(const std::string& item) {
  for (const char character : item) {
    // The cast keeps bytes above 127, as in UTF-8 letters, from being negative and so passing for
    // blanks.
    if (static_cast<unsigned char>(character) <= 32 || character == kQuote || character == kComma)
      return true;
  }
  return false;
}

std::string QuoteItem(const std::string& item) {
  std::string quoted(1, kQuote);
  for (const char character : item) {
    if (character == kQuote) quoted += kQuote;
    quoted += character;
  }
  quoted += kQuote;
  return quoted;
}

}  // namespace

std::vector<std::string> ReadCommaList(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> items;
  std::size_t position = 0;
  SkipBlanks(text, position);
  while (position < text.size()) {
    items.push_back(text[position] == kQuote ? ReadQuotedItem(text, position)
                                             : ReadPlainItem(text, position));
    SkipBlanks(text, position);
    if (position < text.size() && text[position] == kComma) {
      // A comma as the very last character stands for one more, empty item: "a," gives two items.
      if (position + 1 == text.size()) items.emplace_back();
      ++position;
      SkipBlanks(text, position);
    }
  }
  return items;
}

std::string WriteCommaList(const std::vector<std::string>& items) {
  // Without this case the text would be empty, which reads back as no items at all.
  if (items.size() == 1 && items.front().empty()) return std::string(2, kQuote);
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += kComma;
    text += NeedsQuotes(items[i]) ? QuoteItem(items[i]) : items[i];
  }
  return text;
}

}  // namespace vela
