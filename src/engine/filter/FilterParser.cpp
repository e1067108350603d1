/*
 * Turns the filter's tokens into an expression tree by recursive descent, with one method per
 * precedence level from OR, the loosest, through AND, NOT, relations, sums and products down to
 * single factors. Each parse method expects the current token to be the first of its construct and
 * leaves the first token behind it as the current one, so a token must have been read before
 * ParseExpression starts. Field names are looked up through the cursor while the tree is built.
 * The values are fetched later by LoadFieldValue, through the index kept in the node.
 */
#include "engine/filter/FilterParser.h"

#include "algorithms/Errors.h"
#include "engine/filter/FilterText.h"

namespace vdb {
namespace {

// Parentheses, function arguments and IN lists recurse through the whole grammar; a limit far
// beyond real filters keeps a hostile text from exhausting the stack.
constexpr int kMaxNesting = 100;

struct TFunctionName {
  const char* Name;
  TExprFunction Function;
};

constexpr TFunctionName kFunctions[] = {
    {"UPPER", TExprFunction::Upper},
    {"LOWER", TExprFunction::Lower},
    {"TRIM", TExprFunction::Trim},
    {"TRIMLEFT", TExprFunction::TrimLeft},
    {"TRIMRIGHT", TExprFunction::TrimRight},
    {"SUBSTRING", TExprFunction::Substring},
    {"YEAR", TExprFunction::Year},
    {"MONTH", TExprFunction::Month},
    {"DAY", TExprFunction::Day},
    {"HOUR", TExprFunction::Hour},
    {"MINUTE", TExprFunction::Minute},
    {"SECOND", TExprFunction::Second},
    {"GETDATE", TExprFunction::GetDate},
};

// None means "not a function". ParseFactor then goes on to read the name as True, False or a
// field.
TExprFunction FunctionNamed(const std::string& name) {
  for (const TFunctionName& entry : kFunctions) {
    if (SameTextIgnoringCase(name, entry.Name)) return entry.Function;
  }
  return TExprFunction::None;
}

// toNone tells ParseRelation that no comparison follows. LIKE and IN are missing here because
// ParseRelation handles their tokens itself.
TExprOperator ComparisonOf(TTokenType type) {
  switch (type) {
    case ttEQ:
      return toEQ;
    case ttNE:
      return toNE;
    case ttGE:
      return toGE;
    case ttLE:
      return toLE;
    case ttGT:
      return toGT;
    case ttLT:
      return toLT;
    default:
      return toNone;
  }
}

}  // namespace

TFilterParser::TFilterParser(const TFilterCursor* cursor) : cursor_(cursor) {}

// Only a bare identifier can be a keyword: [OR] arrives as a field name and 'OR' as text, so
// neither matches.
bool TFilterParser::IsKeyword(const char* keyword) const {
  return TokenType() == ttIdentifier && SameTextIgnoringCase(TokenText(), keyword);
}

TExprNode* TFilterParser::ParseExpression() {
  // The destructor lowers the count also when an error unwinds through here, so a failed parse
  // does not use up depth for the next one on the same parser.
  struct TNestingGuard {
    int& nesting;
    explicit TNestingGuard(int& level) : nesting(++level) {}
    ~TNestingGuard() { --nesting; }
  } guard(nesting_);
  // The outermost expression counts as level 1, so 99 nested parentheses still pass and the 100th
  // brings the count to 101 and raises.
  if (nesting_ > kMaxNesting) DatabaseError("Filter expression too complex");
  TExprNode* node = ParseAndTerm();
  // The loop groups from the left: A OR B OR C becomes (A OR B) OR C. As the operands are AND
  // terms, A OR B AND C becomes A OR (B AND C).
  while (IsKeyword("OR")) {
    NextToken();
    node = NewBinary(toOR, node, ParseAndTerm());
  }
  return node;
}

TExprNode* TFilterParser::ParseAndTerm() {
  TExprNode* node = ParseNotTerm();
  while (IsKeyword("AND")) {
    NextToken();
    node = NewBinary(toAND, node, ParseNotTerm());
  }
  return node;
}

TExprNode* TFilterParser::ParseNotTerm() {
  // NOT takes a whole relation as its operand, so NOT A = 1 negates the comparison and not A,
  // while NOT A AND B negates A alone.
  if (!IsKeyword("NOT")) return ParseRelation();
  NextToken();
  return NewUnary(toNOT, ParseRelation());
}

// Takes at most one relational operator. In A = B = C the second "=" is left as the current token
// for the caller.
TExprNode* TFilterParser::ParseRelation() {
  TExprNode* left = ParseSum();
  if (const TExprOperator op = ComparisonOf(TokenType()); op != toNone) {
    NextToken();
    return NewBinary(op, left, ParseSum());
  }
  if (TokenType() == ttLike) {
    NextToken();
    return NewBinary(toLIKE, left, ParseSum());
  }
  if (TokenType() == ttIn) {
    NextToken();
    return ParseInList(left);
  }
  return left;
}

// Entered with the token after IN as the current one. Items are full expressions, so a list may
// hold fields and arithmetic as well as constants.
TExprNode* TFilterParser::ParseInList(TExprNode* tested) {
  if (TokenType() != ttLParen) DatabaseError("'(' expected but %s found", TokenDescription());
  NextToken();
  // Checked before the first item is parsed, since ParseFactor would otherwise report the ")" as a
  // missing expression.
  if (TokenType() == ttRParen) DatabaseError("IN predicate list may not be empty");
  std::vector<TExprNode*> items{ParseExpression()};
  while (TokenType() == ttComma) {
    NextToken();
    items.push_back(ParseExpression());
  }
  if (TokenType() != ttRParen) {
    DatabaseError("')' or ',' expected but %s found", TokenDescription());
  }
  NextToken();
  return NewIn(tested, items);
}

TExprNode* TFilterParser::ParseSum() {
  TExprNode* node = ParseProduct();
  // Grouping from the left matters for minus: 10 - 2 - 3 is (10 - 2) - 3 = 5, not 10 - (2 - 3) =
  // 11.
  while (TokenType() == ttPlus || TokenType() == ttMinus) {
    // The operator must be taken before NextToken replaces the current token.
    const TExprOperator op = TokenType() == ttPlus ? toADD : toSUB;
    NextToken();
    node = NewBinary(op, node, ParseProduct());
  }
  return node;
}

TExprNode* TFilterParser::ParseProduct() {
  TExprNode* node = ParseFactor();
  while (TokenType() == ttStar || TokenType() == ttSlash) {
    const TExprOperator op = TokenType() == ttStar ? toMUL : toDIV;
    NextToken();
    node = NewBinary(op, node, ParseFactor());
  }
  return node;
}

TExprNode* TFilterParser::ParseFactor() {
  // A copy is needed: TokenText returns a reference to the tokenizer's own string, which NextToken
  // clears.
  const std::string text = TokenText();
  switch (TokenType()) {
    case ttIdentifier: {
      const TExprFunction function = FunctionNamed(text);
      // Without a following "(" the name is no call, so a field called Year or Day can be used
      // without brackets.
      if (function != TExprFunction::None && NextNonBlank() == '(') {
        return ParseFunctionCall(text, function);
      }
      NextToken();
      // Tested before the field lookup, so a field named True or False is reached only in
      // brackets, as [True].
      if (SameTextIgnoringCase(text, "True")) return NewBooleanConstant(true);
      if (SameTextIgnoringCase(text, "False")) return NewBooleanConstant(false);
      return FieldNode(text);
    }
    case ttFieldName:
      NextToken();
      return FieldNode(text);
    case ttNumber:
      NextToken();
      return NewNumberConstant(text);
    case ttText:
      NextToken();
      return NewTextConstant(text);
    case ttLParen: {
      NextToken();
      TExprNode* node = ParseExpression();
      if (TokenType() != ttRParen) DatabaseError("')' expected but %s found", TokenDescription());
      NextToken();
      return node;
    }
    default:
      // Also reached at the end of the text: "A =" gives "Expression expected but nothing found".
      DatabaseError("Expression expected but %s found", TokenDescription());
  }
}

// The function name is still the current token on entry, hence two reads to get to the first
// argument or the ")". An empty list is accepted, as in GETDATE().
TExprNode* TFilterParser::ParseFunctionCall(const std::string& name, TExprFunction function) {
  NextToken();  // the "("
  NextToken();
  std::vector<TExprNode*> arguments;
  if (TokenType() != ttRParen) {
    arguments.push_back(ParseExpression());
    while (TokenType() == ttComma) {
      NextToken();
      arguments.push_back(ParseExpression());
    }
    if (TokenType() != ttRParen) {
      DatabaseError("')' or ',' expected but %s found", TokenDescription());
    }
  }
  NextToken();
  return NewFunction(name, function, arguments);
}

TExprNode* TFilterParser::FieldNode(const std::string& name) {
  TFilterFieldInfo info;
  // Having no cursor gives the same error as an unknown name. A tree that contains field nodes
  // therefore implies a cursor, which LoadFieldValue relies on.
  if (cursor_ == nullptr || !cursor_->FindFilterField(name, info)) {
    DatabaseError("Field '%s' not found", name);
  }
  return NewFieldNode(name, static_cast<TFieldType>(info.FieldType), info.FieldIndex, info.DataSize,
                      info.IsBlob);
}

void TFilterParser::LoadFieldValue(TExprNode& node) {
  // A BLOB's text is stored in the node itself, while other fields are handed over as a pointer
  // into what the cursor returns, with the node's own size.
  if (node.IsBlob) {
    node.BlobText = cursor_->FilterBlobText(node.FieldIndex);
    return;
  }
  const std::uint8_t* value = cursor_->FilterFieldValue(node.FieldIndex);
  if (value == nullptr) DatabaseError("General error");
  node.SetExternalValue(value, node.ValueSize());
}

}  // namespace vdb
