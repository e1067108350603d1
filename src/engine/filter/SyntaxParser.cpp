/*
 * Splits the source into tokens in one forward pass, one token for each NextToken call. SetSource
 * resets the state, then NextToken skips blanks and comments and picks a reader by the next
 * character. That reader sets the token's type and text and moves position_ past it. The type of
 * the token before, and whether it was a keyword, are kept because they decide if a "-" is an
 * operator or the sign of a number.
 */
#include "engine/filter/SyntaxParser.h"

#include "algorithms/Errors.h"
#include "engine/filter/FilterText.h"

namespace vdb {
namespace {

// Limit for a text constant in characters; ReadText drops what goes beyond it.
constexpr std::size_t kMaxTextLength = 256;

// The cast matters where char is signed: without it, codes from 0x80 up would be negative and
// count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) < '!'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Codes 0x80 and 0xFF are outside the range, so a name containing them has to be written in
// brackets.
bool IsHighCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 0x81 && code <= 0xFE;
}
bool StartsIdentifier(char c) { return IsLetter(c) || c == '_' || IsHighCharacter(c); }
// Dots and brackets continue a name, so T.[A] is one identifier token that keeps its brackets. A
// "[" at the start of a token goes to ReadFieldName instead.
bool ContinuesIdentifier(char c) {
  return StartsIdentifier(c) || IsDigit(c) || c == '.' || c == '[' || c == ']';
}

[[noreturn]] void InvalidCharacter(char c) {
  DatabaseError("Invalid filter expression character: '%s'", std::string(1, c));
}

}  // namespace

void TSyntaxParserBase::SetSource(const std::string& text) {
  source_ = text;
  tokenText_.clear();
  // The first NextToken passes this on as the previous type, and after ttEnd a "-" signs a number,
  // so a text may begin with -5.
  tokenType_ = ttEnd;
  tokenStart_ = 0;
  previousTokenType_ = ttEnd;
  previousWasKeyword_ = false;
  tokenIsKeyword_ = false;
  position_ = 0;
}

void TSyntaxParserBase::NextToken() {
  // The outgoing token must be saved before anything is read, because MinusStartsNumber looks at
  // it while the new one is being chosen.
  previousTokenType_ = tokenType_;
  previousWasKeyword_ = tokenIsKeyword_;
  tokenIsKeyword_ = false;
  tokenText_.clear();
  SkipBlanksAndComments();
  // Taken after the skipping, so TokenStart points at the token itself, or at the size of the text
  // when none is left.
  tokenStart_ = position_;
  if (position_ >= source_.size()) {
    tokenType_ = ttEnd;
    return;
  }
  const char c = source_[position_];
  if (StartsIdentifier(c)) {
    ReadIdentifier();
  } else if (c == '[') {
    ReadFieldName();
  } else if (IsDigit(c) || (c == '-' && MinusStartsNumber())) {
    ReadNumber();
  } else if (c == '\'') {
    ReadText();
  } else {
    ReadOperator();
  }
}

// Looks ahead without moving position_, so the current token and the next NextToken call are
// unaffected.
char TSyntaxParserBase::NextNonBlank() const {
  std::size_t i = position_;
  while (i < source_.size() && IsBlank(source_[i])) ++i;
  return i < source_.size() ? source_[i] : '\0';
}

std::string TSyntaxParserBase::TokenDescription() const {
  if (tokenType_ == ttEnd) return "nothing";
  return "'" + tokenText_ + "'";
}

void TSyntaxParserBase::SkipBlanksAndComments() {
  while (position_ < source_.size()) {
    if (IsBlank(source_[position_])) {
      ++position_;
    } else if (source_.compare(position_, 2, "/*") == 0) {
      // A comment may hold no "*" except the one that closes it; an unclosed comment runs
      // to the end of the text.
      position_ += 2;
      while (position_ < source_.size()) {
        if (source_[position_] == '*') {
          if (position_ + 1 >= source_.size() || source_[position_ + 1] != '/') {
            InvalidCharacter('*');
          }
          position_ += 2;
          // Leaves only the inner loop; the outer one goes on to skip blanks and further comments
          // behind this one.
          break;
        }
        ++position_;
      }
    } else {
      return;
    }
  }
}

// "-" is a minus sign of a number unless it follows something that can end an operand.
// The keywords AND, OR and NOT are identifiers to the tokenizer but end no operand, so a
// "-" after them signs a number too (so that "NOT -1 = X" and "A AND -2 < B" read).
bool TSyntaxParserBase::MinusStartsNumber() const {
  // In A-1 the "-" follows an identifier and is an operator. In A = -1 it follows "=" and belongs
  // to the number, and in A - -1 only the second one does.
  switch (previousTokenType_) {
    case ttIdentifier:
      return previousWasKeyword_;
    case ttFieldName:
    case ttNumber:
    case ttText:
    case ttRParen:
      return false;
    default:
      return true;
  }
}

void TSyntaxParserBase::ReadIdentifier() {
  const std::size_t start = position_;
  while (position_ < source_.size() && ContinuesIdentifier(source_[position_])) ++position_;
  tokenText_ = source_.substr(start, position_ - start);
  // Compared once the whole word has been read, so INVOICE is not taken for IN. LIKE and IN get
  // token types of their own, so fields with these names need brackets.
  if (SameTextIgnoringCase(tokenText_, "LIKE")) {
    tokenType_ = ttLike;
  } else if (SameTextIgnoringCase(tokenText_, "IN")) {
    tokenType_ = ttIn;
  } else {
    tokenType_ = ttIdentifier;
    tokenIsKeyword_ = SameTextIgnoringCase(tokenText_, "AND") ||
                      SameTextIgnoringCase(tokenText_, "OR") ||
                      SameTextIgnoringCase(tokenText_, "NOT");
  }
}

void TSyntaxParserBase::ReadFieldName() {
  // The name ends at the first "]", so it cannot contain one. Blanks are kept and the brackets
  // dropped: [Ship Date] gives Ship Date.
  const std::size_t close = source_.find(']', position_ + 1);
  if (close == std::string::npos) DatabaseError("Unterminated field name");
  tokenText_ = source_.substr(position_ + 1, close - position_ - 1);
  tokenType_ = ttFieldName;
  position_ = close + 1;
}

// Only collects characters that may occur in a number and does not check that they form one.
void TSyntaxParserBase::ReadNumber() {
  const std::size_t start = position_;
  while (position_ < source_.size()) {
    const char c = source_[position_];
    // A sign counts only at the start or right after an E: 1E-5 is one token, while 5-3 stops
    // after the 5 and leaves the "-" to become an operator.
    const bool atSignPlace =
        position_ == start || source_[position_ - 1] == 'E' || source_[position_ - 1] == 'e';
    if (c == decimalSeparator_) {
      // With "," as the decimal separator, ", " separates list items instead.
      if (c == ',' && position_ + 1 < source_.size() && IsBlank(source_[position_ + 1])) break;
    } else if (!(IsDigit(c) || c == 'E' || c == 'e' || ((c == '+' || c == '-') && atSignPlace))) {
      break;
    }
    ++position_;
  }
  tokenText_ = source_.substr(start, position_ - start);
  tokenType_ = ttNumber;
}

void TSyntaxParserBase::ReadText() {
  ++position_;
  while (true) {
    if (position_ >= source_.size()) DatabaseError("Unterminated string constant");
    const char c = source_[position_++];
    // A doubled quote stands for one quote: the second is skipped and the first falls through to
    // the append, so 'O''Brien' gives O'Brien.
    if (c == '\'') {
      if (position_ < source_.size() && source_[position_] == '\'') {
        ++position_;
      } else {
        break;
      }
    }
    // Reading goes on past the limit without storing, so the closing quote is still found and the
    // next token starts behind it.
    if (tokenText_.size() < kMaxTextLength) tokenText_ += c;
  }
  tokenType_ = ttText;
}

void TSyntaxParserBase::ReadOperator() {
  const char c = source_[position_];
  // Zero at the end of the text matches no second character, so a final "<" or ">" is read as a
  // one-character operator.
  const char following = position_ + 1 < source_.size() ? source_[position_ + 1] : '\0';
  std::size_t length = 1;
  switch (c) {
    case '(':
      tokenType_ = ttLParen;
      break;
    case ')':
      tokenType_ = ttRParen;
      break;
    case ',':
      tokenType_ = ttComma;
      break;
    case '=':
      tokenType_ = ttEQ;
      break;
    case '<':
      // The two characters must be adjacent: "< >" with a blank between gives two tokens.
      if (following == '>') {
        tokenType_ = ttNE;
        length = 2;
      } else if (following == '=') {
        tokenType_ = ttLE;
        length = 2;
      } else {
        tokenType_ = ttLT;
      }
      break;
    case '>':
      if (following == '=') {
        tokenType_ = ttGE;
        length = 2;
      } else {
        tokenType_ = ttGT;
      }
      break;
    case '+':
      tokenType_ = ttPlus;
      break;
    case '-':
      tokenType_ = ttMinus;
      break;
    case '*':
      tokenType_ = ttStar;
      break;
    case '/':
      tokenType_ = ttSlash;
      break;
    default:
      InvalidCharacter(c);
  }
  tokenText_ = source_.substr(position_, length);
  position_ += length;
}

}  // namespace vdb
