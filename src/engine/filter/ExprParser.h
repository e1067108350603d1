#pragma once
// The expression machinery below the filter grammar: the node list of one parse, the nodes'
// type rules (checked as each node is built), and the evaluation of the tree. A grammar
// derives from it and supplies ParseExpression and the field values. Not thread-safe.

#include <compare>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/filter/ExprNodes.h"
#include "engine/filter/FilterCursor.h"
#include "engine/filter/SyntaxParser.h"
#include "platform/LocaleFormat.h"

namespace vdb {

class TExprParserBase : public TSyntaxParserBase {
 public:
  TExprParserBase();

  // Frees the previous tree and reads text into a new one, which must be followed by the end
  // of the text. Raises EDatabaseError with the language's messages; after a failure there is
  // no tree.
  void Parse(const std::string& text);

  // The truth value of the tree for the record now in the cursor's filter buffer. Without a
  // tree (nothing parsed yet, or the last Parse failed) nothing is tested and the result is
  // true.
  bool Evaluate(TFilterOptions options);

  bool HasExpression() const { return nodes_.Root() != nullptr; }
  const TExprNodes& Nodes() const { return nodes_; }

  // The number and date formats that number and date texts are read with; the user's locale
  // by default.
  const plat::TLocaleFormat& LocaleFormat() const { return format_; }
  void SetLocaleFormat(const plat::TLocaleFormat& format);

 protected:
  // The grammar: reads the expression that starts at the current token.
  virtual TExprNode* ParseExpression() = 0;
  // Points a field node at the field's value of the record in the filter buffer.
  virtual void LoadFieldValue(TExprNode& node) = 0;

  // Node builders; each checks its operands' types ("Type mismatch in expression").
  TExprNode* NewFieldNode(const std::string& name, TFieldType type, std::int32_t fieldIndex,
                          std::int32_t dataSize, bool isBlob);
  TExprNode* NewNumberConstant(const std::string& text);
  TExprNode* NewTextConstant(const std::string& text);
  TExprNode* NewBooleanConstant(bool value);
  TExprNode* NewUnary(TExprOperator op, TExprNode* operand);
  TExprNode* NewBinary(TExprOperator op, TExprNode* left, TExprNode* right);
  TExprNode* NewIn(TExprNode* tested, const std::vector<TExprNode*>& items);
  TExprNode* NewFunction(const std::string& name, TExprFunction function,
                         const std::vector<TExprNode*>& arguments);

 private:
  TExprNode* NewNode(TExprNodeKind kind, TFieldType type,
                     std::initializer_list<TExprNode*> children);
  bool ToDateType(TExprNode& constant, TFieldType dateType) const;
  TFieldType ComparisonCheck(TExprOperator op, TExprNode& left, TExprNode& right) const;
  TFieldType ArithmeticType(TExprOperator op, const TExprNode& left, const TExprNode& right) const;
  TFieldType FunctionType(TExprFunction function, const std::vector<TExprNode*>& arguments);

  void EvaluateNode(TExprNode& node);
  void EvaluateOperator(TExprNode& node);
  // The truth of a node as a boolean operand takes it (AsBoolean after EvaluateNode). A logical
  // operator or a comparison gives it without storing it in the node: its operands are all
  // that read it, once per record.
  bool Holds(TExprNode& node);
  bool Relation(TExprNode& node);
  void EvaluateArithmetic(TExprNode& node);
  void EvaluateFunction(TExprNode& node);
  std::partial_ordering Compare(const TExprNode& left, const TExprNode& right) const;
  bool Equal(const TExprNode& left, const TExprNode& right) const;
  // The parts of two texts that a comparison looks at (a wildcard constant on the right cuts
  // both sides).
  std::pair<std::string_view, std::string_view> ComparedTexts(const TExprNode& left,
                                                              const TExprNode& right) const;

  TExprNodes nodes_;
  TFilterOptions options_;
  plat::TLocaleFormat format_;
};

}  // namespace vdb
