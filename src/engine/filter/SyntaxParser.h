#pragma once
// The tokenizer of the filter language: reads one token at a time from the source text.
// Raises EDatabaseError for a character that starts no token, a broken comment, an
// unterminated text or field name.

#include <cstdint>
#include <string>

namespace vdb {

enum TTokenType : std::uint8_t {
  ttEnd = 0,
  ttIdentifier = 1,
  ttFieldName = 2,
  ttNumber = 3,
  ttText = 4,
  ttLParen = 5,
  ttRParen = 6,
  ttEQ = 7,
  ttNE = 8,
  ttGE = 9,
  ttLE = 10,
  ttGT = 11,
  ttLT = 12,
  ttPlus = 13,
  ttMinus = 14,
  ttStar = 15,
  ttSlash = 16,
  ttComma = 17,
  ttLike = 18,
  ttIn = 19,
};

class TSyntaxParserBase {
 public:
  virtual ~TSyntaxParserBase() = default;

  // The locale's decimal separator, used in number tokens.
  char DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(char separator) { decimalSeparator_ = separator; }

 protected:
  // Starts reading text from its beginning; no token is read yet.
  void SetSource(const std::string& text);
  // Reads the next token into TokenText/TokenType/TokenStart.
  void NextToken();
  // The first non-blank character after the current token, or 0 at the end of the text.
  char NextNonBlank() const;

  // The current token as the messages name it: in single quotes, or "nothing" at the end.
  std::string TokenDescription() const;

  const std::string& Source() const { return source_; }
  const std::string& TokenText() const { return tokenText_; }
  TTokenType TokenType() const { return tokenType_; }
  std::size_t TokenStart() const { return tokenStart_; }
  TTokenType PreviousTokenType() const { return previousTokenType_; }

 private:
  void SkipBlanksAndComments();
  bool MinusStartsNumber() const;
  void ReadIdentifier();
  void ReadFieldName();
  void ReadNumber();
  void ReadText();
  void ReadOperator();

  std::string source_;
  std::string tokenText_;
  TTokenType tokenType_ = ttEnd;
  std::size_t tokenStart_ = 0;
  TTokenType previousTokenType_ = ttEnd;
  bool previousWasKeyword_ = false;
  bool tokenIsKeyword_ = false;
  std::size_t position_ = 0;
  char decimalSeparator_ = '.';
};

}  // namespace vdb
