#pragma once
// The nodes of a parsed filter expression and the list that owns them. A node holds its value
// in the stored form of its data type (as in a record buffer), so that field values are read
// straight from the cursor's buffer and computed values look the same. Not thread-safe; one
// parse and its evaluations belong to one parser.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/FieldTypes.h"

namespace vdb {

class TExprNodes;

enum TExprNodeKind : std::uint8_t { enField = 0, enConst = 1, enFunc = 2, enOperator = 3 };

enum TExprOperator : std::uint8_t {
  toNone = 0,
  toEQ = 3,
  toNE = 4,
  toGT = 5,
  toLT = 6,
  toGE = 7,
  toLE = 8,
  toNOT = 9,
  toAND = 10,
  toOR = 11,
  toADD = 12,
  toSUB = 13,
  toMUL = 14,
  toDIV = 15,
  toLIKE = 17,
  toIN = 18,
};

// The functions of the language, resolved from the node's name once at parse time.
enum class TExprFunction : std::uint8_t {
  None,
  Upper,
  Lower,
  Trim,
  TrimLeft,
  TrimRight,
  Substring,
  Year,
  Month,
  Day,
  Hour,
  Minute,
  Second,
  GetDate,
};

class TExprNode {
 public:
  TExprNodes* Owner = nullptr;  // not owned: the list that owns this node
  TExprNode* Next = nullptr;    // not owned: the next node in the owner's list
  TExprNodeKind Kind = enConst;
  TExprOperator Operator = toNone;
  TExprFunction Function = TExprFunction::None;
  std::string Name;            // field name or function name
  TExprNode* Left = nullptr;   // not owned: the only operand of NOT, the tested value of IN
  TExprNode* Right = nullptr;  // not owned
  TFieldType DataType = ftUnknown;
  std::vector<TExprNode*> Arguments;  // not owned: function arguments, IN items
  bool IsBlob = false;
  std::int32_t FieldIndex = -1;
  std::string BlobText;              // a blob field's text, taken at each evaluation
  std::int32_t WildcardLength = -1;  // text constant: characters before its first "*"
  std::int32_t Depth = 1;            // longest path from this node down to a leaf

  // The value in stored form: the node's own bytes, or (for a plain field) the cursor's.
  const std::uint8_t* Value() const { return external_ != nullptr ? external_ : owned_.data(); }
  std::int32_t ValueSize() const { return valueSize_; }

  // Points the node at bytes it does not own (a field's place in the filter buffer).
  void SetExternalValue(const std::uint8_t* bytes, std::int32_t size);

  // Typed views of the value; the caller has checked DataType.
  std::string_view AsText() const;
  bool AsBoolean() const;

  // Stores typed values, setting the node's data type.
  void SetText(std::string_view text, TFieldType type = ftString);
  void SetBoolean(bool value);
  void SetInteger(std::int32_t value);
  void SetLargeint(std::int64_t value);
  void SetDouble(double value, TFieldType type = ftFloat);
  void SetDate(std::int32_t dayNumber);
  void SetTime(std::int32_t milliseconds);
  void SetDateTime(double milliseconds);

 private:
  // Makes the node own size bytes, left as they were, for a setter that writes them all.
  std::uint8_t* ValueBytes(std::int32_t size);
  std::vector<std::uint8_t> owned_;  // keeps its capacity, so evaluations rarely allocate
  const std::uint8_t* external_ = nullptr;
  std::int32_t valueSize_ = 0;
};

// Owns every node of one parse; the newest node is first in the list.
class TExprNodes {
 public:
  TExprNode* NewNode(TExprNodeKind kind, TFieldType dataType);
  void Clear();

  TExprNode* First() const { return first_; }
  TExprNode* Root() const { return root_; }
  void SetRoot(TExprNode* root) { root_ = root; }

 private:
  std::vector<std::unique_ptr<TExprNode>> nodes_;
  TExprNode* first_ = nullptr;
  TExprNode* root_ = nullptr;
};

}  // namespace vdb
