#pragma once
// The filter language of a cursor's Filter text: the grammar, the field access through the
// cursor and the function names. Parse reads a text into a tree (field names are resolved
// then); Evaluate tests the record in the cursor's filter buffer. Errors are EDatabaseError
// with the language's messages. One parser per cursor; not thread-safe.

#include <string>
#include <vector>

#include "engine/filter/ExprParser.h"
#include "engine/filter/FilterCursor.h"

namespace vdb {

class TFilterParser : public TExprParserBase {
 public:
  // cursor is not owned and must outlive the parser; without one no field name resolves.
  explicit TFilterParser(const TFilterCursor* cursor);

 protected:
  TExprNode* ParseExpression() override;
  void LoadFieldValue(TExprNode& node) override;

 private:
  TExprNode* ParseAndTerm();
  TExprNode* ParseNotTerm();
  TExprNode* ParseRelation();
  TExprNode* ParseInList(TExprNode* tested);
  TExprNode* ParseSum();
  TExprNode* ParseProduct();
  TExprNode* ParseFactor();
  TExprNode* ParseFunctionCall(const std::string& name, TExprFunction function);
  TExprNode* FieldNode(const std::string& name);
  bool IsKeyword(const char* keyword) const;

  const TFilterCursor* cursor_;  // not owned
  int nesting_ = 0;
};

}  // namespace vdb
