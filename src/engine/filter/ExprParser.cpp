#include "engine/filter/ExprParser.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "engine/filter/FilterDates.h"
#include "engine/filter/FilterText.h"

namespace vdb {
namespace {

// Evaluation recurses once per tree level; deeper trees are refused at parse time so that a
// long chain like "A+A+...+A" cannot exhaust the stack.
constexpr std::int32_t kMaxTreeDepth = 500;

bool IsNumericType(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
      return true;
    default:
      return false;
  }
}

bool IsTextType(TFieldType type) { return IsStringFieldType(type) || IsBlobFieldType(type); }

bool IsDateType(TFieldType type) { return type == ftDate || type == ftTime || type == ftDateTime; }

bool IsFloatType(TFieldType type) { return type == ftFloat || type == ftCurrency; }

int NumericRank(TFieldType type) {
  switch (type) {
    case ftSmallint:
      return 1;
    case ftWord:
      return 2;
    case ftInteger:
    case ftAutoInc:
      return 3;
    case ftLargeint:
      return 4;
    case ftFloat:
      return 5;
    default:  // ftCurrency
      return 6;
  }
}

// The group a value belongs to for comparisons and IN lists.
enum class TTypeGroup { Other, Numeric, Text, Date, Boolean };

TTypeGroup GroupOf(TFieldType type) {
  if (IsNumericType(type)) return TTypeGroup::Numeric;
  if (IsTextType(type)) return TTypeGroup::Text;
  if (IsDateType(type)) return TTypeGroup::Date;
  if (type == ftBoolean) return TTypeGroup::Boolean;
  return TTypeGroup::Other;
}

// Bytes of a value of a fixed-size type in stored form; 0 for text and blob types.
std::int32_t FixedValueSize(TFieldType type) {
  if (!IsAcceptedFieldType(type) || IsTextType(type)) return 0;
  return FieldDataSize(type, 0);
}

[[noreturn]] void TypeMismatch() { DatabaseError("Type mismatch in expression"); }

bool IsTextConstant(const TExprNode& node) {
  return node.Kind == enConst && IsTextType(node.DataType);
}

std::int64_t IntegerOf(const TExprNode& node) {
  const std::uint8_t* bytes = node.Value();
  switch (node.DataType) {
    case ftSmallint:
      return le::GetInt16(bytes);
    case ftWord:
      return le::GetUInt16(bytes);
    case ftLargeint:
      return le::GetInt64(bytes);
    default:  // ftInteger, ftAutoInc, ftDate, ftTime
      return le::GetInt32(bytes);
  }
}

double FloatOf(const TExprNode& node) {
  if (IsFloatType(node.DataType) || node.DataType == ftDateTime) {
    return le::GetDouble(node.Value());
  }
  return static_cast<double>(IntegerOf(node));
}

// A double as int64, saturated, so that no conversion of a huge or undefined value is
// undefined behaviour; NaN gives 0.
std::int64_t SaturatedInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int32_t SaturatedInt32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

constexpr double kMSecsPerDayFloat = static_cast<double>(kMSecsPerDay);

// A stored date-time as day number and milliseconds; a value that names no day (a slot never
// written, NaN) reads as the date-time 0, 1899-12-30 00:00, as the cursor's fields read it.
TDateTimeText SplitDateTime(double milliseconds) {
  TDateTimeText result;
  result.HasDate = result.HasTime = true;
  result.DayNumber = kDateDelta;
  if (const auto stamp = MSecsToTimeStamp(milliseconds)) {
    result.DayNumber = stamp->Date;
    result.Milliseconds = stamp->Time;
  }
  return result;
}

// Floating-point values order as IEEE comparison does: a NaN is unordered with every value.
std::partial_ordering Sign(double left, double right) { return left <=> right; }
std::partial_ordering Sign(std::int64_t left, std::int64_t right) { return left <=> right; }
std::partial_ordering Sign(int order) { return order <=> 0; }

// The date-types' common measure for comparisons and differences, in milliseconds. A stored
// date-time that names no day counts as the date-time 0, as it reads through the cursor.
double DateMilliseconds(const TExprNode& node) {
  if (node.DataType == ftDate) return static_cast<double>(IntegerOf(node)) * kMSecsPerDayFloat;
  const double milliseconds = FloatOf(node);
  if (node.DataType == ftDateTime && !MSecsToTimeStamp(milliseconds)) {
    return static_cast<double>(kDateDelta) * kMSecsPerDayFloat;
  }
  return milliseconds;
}

std::int32_t WrapTimeOfDay(std::int64_t milliseconds) {
  const std::int64_t wrapped = milliseconds % kMSecsPerDay;
  return static_cast<std::int32_t>(wrapped < 0 ? wrapped + kMSecsPerDay : wrapped);
}

int CurrentYear() {
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(today.year());
}

// The operators whose value is a truth: logical ones and comparisons.
bool IsRelation(TExprOperator op) {
  switch (op) {
    case toNOT:
    case toAND:
    case toOR:
    case toIN:
    case toLIKE:
    case toEQ:
    case toNE:
    case toLT:
    case toGE:
    case toGT:
    case toLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

TExprParserBase::TExprParserBase() { SetLocaleFormat(plat::UserLocaleFormat()); }

void TExprParserBase::SetLocaleFormat(const plat::TLocaleFormat& format) {
  format_ = format;
  SetDecimalSeparator(format.DecimalSeparator);
}

void TExprParserBase::Parse(const std::string& text) {
  // A failed parse frees the nodes it made; only a complete parse gets a root.
  struct TClearUnlessDone {
    TExprNodes& nodes;
    bool done = false;
    ~TClearUnlessDone() {
      if (!done) nodes.Clear();
    }
  } guard{nodes_};
  nodes_.Clear();
  SetSource(text);
  NextToken();
  TExprNode* root = ParseExpression();
  if (TokenType() != ttEnd) DatabaseError("Filter expression incorrectly terminated");
  nodes_.SetRoot(root);
  guard.done = true;
}

// A whole expression that is not boolean is not refused: a number is true when it is not 0, a
// text when it is not empty, a date or time when its stored value is not 0.
bool TExprParserBase::Evaluate(TFilterOptions options) {
  TExprNode* root = nodes_.Root();
  if (root == nullptr) return true;
  options_ = options;
  if (root->Kind == enOperator && IsRelation(root->Operator)) return Relation(*root);
  EvaluateNode(*root);
  switch (GroupOf(root->DataType)) {
    case TTypeGroup::Boolean:
      return root->AsBoolean();
    case TTypeGroup::Text:
      return !root->AsText().empty();
    case TTypeGroup::Numeric:
    case TTypeGroup::Date:
      return FloatOf(*root) != 0;
    default:
      return false;
  }
}

// ---- Building nodes ---------------------------------------------------------------------

TExprNode* TExprParserBase::NewNode(TExprNodeKind kind, TFieldType type,
                                    std::initializer_list<TExprNode*> children) {
  std::int32_t depth = 1;
  for (const TExprNode* child : children) {
    if (child != nullptr) depth = std::max(depth, child->Depth + 1);
  }
  if (depth > kMaxTreeDepth) DatabaseError("Filter expression too complex");
  TExprNode* node = nodes_.NewNode(kind, type);
  node->Depth = depth;
  return node;
}

TExprNode* TExprParserBase::NewFieldNode(const std::string& name, TFieldType type,
                                         std::int32_t fieldIndex, std::int32_t dataSize,
                                         bool isBlob) {
  // The node reads the cursor's bytes by its type's size, so a field whose reported size
  // cannot hold its type is refused rather than read past its slot.
  const std::int32_t fixedSize = FixedValueSize(type);
  const bool textSlot = IsStringFieldType(type) && dataSize >= 1;
  if (!(isBlob ? IsBlobFieldType(type) : (textSlot || (fixedSize > 0 && dataSize >= fixedSize)))) {
    DatabaseError("Field '%s' is of an unsupported type", name);
  }
  TExprNode* node = NewNode(enField, type, {});
  node->Name = name;
  node->FieldIndex = fieldIndex;
  node->IsBlob = isBlob;
  node->SetExternalValue(nullptr, isBlob ? 0 : (fixedSize > 0 ? fixedSize : dataSize));
  return node;
}

TExprNode* TExprParserBase::NewNumberConstant(const std::string& text) {
  TExprNode* node = NewNode(enConst, ftInteger, {});
  std::int32_t integer = 0;
  const char* end = text.data() + text.size();
  const auto [integerEnd, integerError] = std::from_chars(text.data(), end, integer);
  if (integerError == std::errc() && integerEnd == end) {
    node->SetInteger(integer);
    return node;
  }
  std::string plain = text;
  for (char& c : plain) {
    if (c == DecimalSeparator()) c = '.';
  }
  double number = 0;
  const char* plainEnd = plain.data() + plain.size();
  const auto [floatEnd, floatError] = std::from_chars(plain.data(), plainEnd, number);
  if (floatError != std::errc() || floatEnd != plainEnd) {
    DatabaseError("'%s' is not a valid floating point value", text);
  }
  node->SetDouble(number);
  return node;
}

TExprNode* TExprParserBase::NewTextConstant(const std::string& text) {
  TExprNode* node = NewNode(enConst, ftString, {});
  node->SetText(text);
  const std::size_t star = text.find('*');
  node->WildcardLength = star == std::string::npos ? -1 : static_cast<std::int32_t>(star);
  return node;
}

TExprNode* TExprParserBase::NewBooleanConstant(bool value) {
  TExprNode* node = NewNode(enConst, ftBoolean, {});
  node->SetBoolean(value);
  return node;
}

TExprNode* TExprParserBase::NewUnary(TExprOperator op, TExprNode* operand) {
  if (operand->DataType != ftBoolean) TypeMismatch();
  TExprNode* node = NewNode(enOperator, ftBoolean, {operand});
  node->Operator = op;
  node->Left = operand;
  return node;
}

// Turns a text constant that reads as a date or time into dateType; false when it does not
// read. A missing date part is 1899-12-30 (the date-time 0), a missing time part midnight.
bool TExprParserBase::ToDateType(TExprNode& constant, TFieldType dateType) const {
  if (!IsTextConstant(constant)) return false;
  TDateTimeText read;
  if (!ReadDateTimeText(constant.AsText(), format_, CurrentYear(), read)) return false;
  const std::int32_t day = read.HasDate ? read.DayNumber : kDateDelta;
  const std::int32_t time = read.HasTime ? read.Milliseconds : 0;
  if (dateType == ftDate) {
    constant.SetDate(day);
  } else if (dateType == ftTime) {
    constant.SetTime(time);
  } else {
    constant.SetDateTime(static_cast<double>(day) * kMSecsPerDayFloat + time);
  }
  constant.WildcardLength = -1;
  return true;
}

TFieldType TExprParserBase::ComparisonCheck(TExprOperator op, TExprNode& left,
                                            TExprNode& right) const {
  const TTypeGroup leftGroup = GroupOf(left.DataType);
  const TTypeGroup rightGroup = GroupOf(right.DataType);
  if (leftGroup == TTypeGroup::Date && rightGroup == TTypeGroup::Text) {
    if (!ToDateType(right, left.DataType)) TypeMismatch();
  } else if (leftGroup == TTypeGroup::Text && rightGroup == TTypeGroup::Date) {
    if (!ToDateType(left, right.DataType)) TypeMismatch();
  } else if (leftGroup != rightGroup || leftGroup == TTypeGroup::Other) {
    TypeMismatch();
  } else if (leftGroup == TTypeGroup::Boolean && op != toEQ && op != toNE) {
    TypeMismatch();
  }
  return ftBoolean;
}

// Date arithmetic: a number added to a date type, or subtracted from one, counts days for
// ftDate and ftDateTime and milliseconds for ftTime, and keeps the date type, so that
// "dtlogin - 7 > '1/1/2020'" compares dates. A date type minus a date type gives the distance:
// ftDate - ftDate whole days (ftInteger), ftTime - ftTime milliseconds (ftInteger), ftDate or
// ftDateTime against ftDateTime days as ftFloat. ftTime mixes with no calendar date type.
TFieldType TExprParserBase::ArithmeticType(TExprOperator op, const TExprNode& left,
                                           const TExprNode& right) const {
  const TFieldType l = left.DataType;
  const TFieldType r = right.DataType;
  if (IsNumericType(l) && IsNumericType(r)) {
    if (op == toDIV) return ftFloat;
    const TFieldType higher = NumericRank(r) > NumericRank(l) ? r : l;
    if (higher == ftSmallint || higher == ftWord || higher == ftAutoInc) return ftInteger;
    return higher;
  }
  if (IsTextType(l) && IsTextType(r) && op == toADD) return ftString;
  if (op == toADD) {
    if (IsDateType(l) && IsNumericType(r)) return l;
    if (IsNumericType(l) && IsDateType(r)) return r;
  }
  if (op == toSUB && IsDateType(l)) {
    if (IsNumericType(r)) return l;
    if (l == r && l != ftDateTime) return ftInteger;
    if (IsDateType(r) && l != ftTime && r != ftTime) return ftFloat;
  }
  TypeMismatch();
}

TExprNode* TExprParserBase::NewBinary(TExprOperator op, TExprNode* left, TExprNode* right) {
  TFieldType type = ftBoolean;
  switch (op) {
    case toAND:
    case toOR:
      if (left->DataType != ftBoolean || right->DataType != ftBoolean) TypeMismatch();
      break;
    case toLIKE:
      if (!IsTextType(left->DataType) || !IsTextType(right->DataType)) TypeMismatch();
      break;
    case toADD:
    case toSUB:
    case toMUL:
    case toDIV:
      type = ArithmeticType(op, *left, *right);
      break;
    default:
      type = ComparisonCheck(op, *left, *right);
  }
  TExprNode* node = NewNode(enOperator, type, {left, right});
  node->Operator = op;
  node->Left = left;
  node->Right = right;
  return node;
}

TExprNode* TExprParserBase::NewIn(TExprNode* tested, const std::vector<TExprNode*>& items) {
  const TTypeGroup group = GroupOf(tested->DataType);
  if (group == TTypeGroup::Other) TypeMismatch();
  std::int32_t depth = tested->Depth;
  for (TExprNode* item : items) {
    const bool converted = group == TTypeGroup::Date && ToDateType(*item, tested->DataType);
    if (!converted && GroupOf(item->DataType) != group) TypeMismatch();
    depth = std::max(depth, item->Depth);
  }
  TExprNode* node = NewNode(enOperator, ftBoolean, {tested});
  node->Depth = std::max(node->Depth, depth + 1);
  if (node->Depth > kMaxTreeDepth) DatabaseError("Filter expression too complex");
  node->Operator = toIN;
  node->Left = tested;
  node->Arguments = items;
  return node;
}

TFieldType TExprParserBase::FunctionType(TExprFunction function,
                                         const std::vector<TExprNode*>& arguments) {
  const auto argumentType = [&](std::size_t i) { return arguments[i]->DataType; };
  switch (function) {
    case TExprFunction::Upper:
    case TExprFunction::Lower:
    case TExprFunction::Trim:
    case TExprFunction::TrimLeft:
    case TExprFunction::TrimRight:
      if (arguments.size() != 1 || !IsTextType(argumentType(0))) TypeMismatch();
      return ftString;
    case TExprFunction::Substring:
      if (arguments.size() != 3 || !IsTextType(argumentType(0))) TypeMismatch();
      for (std::size_t i = 1; i < 3; ++i) {
        if (arguments[i]->Kind != enConst || argumentType(i) != ftInteger) TypeMismatch();
      }
      return ftString;
    case TExprFunction::Year:
    case TExprFunction::Month:
    case TExprFunction::Day:
      if (arguments.size() != 1 || (argumentType(0) != ftDate && argumentType(0) != ftDateTime)) {
        TypeMismatch();
      }
      return ftInteger;
    case TExprFunction::Hour:
    case TExprFunction::Minute:
    case TExprFunction::Second:
      if (arguments.size() != 1 || (argumentType(0) != ftTime && argumentType(0) != ftDateTime)) {
        TypeMismatch();
      }
      return ftInteger;
    case TExprFunction::GetDate:
      if (!arguments.empty()) TypeMismatch();
      return ftDateTime;
    case TExprFunction::None:
      break;
  }
  TypeMismatch();
}

TExprNode* TExprParserBase::NewFunction(const std::string& name, TExprFunction function,
                                        const std::vector<TExprNode*>& arguments) {
  const TFieldType type = FunctionType(function, arguments);
  if (function == TExprFunction::GetDate) {
    // The moment of parsing, fixed for every record the parse is evaluated for.
    TExprNode* node = NewNode(enConst, ftDateTime, {});
    node->Name = name;
    const TDateTimeText now = LocalNow();
    node->SetDateTime(static_cast<double>(now.DayNumber) * kMSecsPerDayFloat + now.Milliseconds);
    return node;
  }
  TExprNode* node = NewNode(enFunc, type, {arguments.front()});
  node->Name = name;
  node->Function = function;
  node->Arguments = arguments;
  return node;
}

// ---- Evaluation -------------------------------------------------------------------------

void TExprParserBase::EvaluateNode(TExprNode& node) {
  switch (node.Kind) {
    case enField:
      LoadFieldValue(node);
      break;
    case enConst:
      break;
    case enFunc:
      EvaluateFunction(node);
      break;
    case enOperator:
      EvaluateOperator(node);
      break;
  }
}

// Texts compare by the locale collation; a text constant on the right with a "*" limits both
// sides to the characters before it, unless foNoPartialCompare makes the "*" plain. Numbers
// compare by value, a NaN unordered with every number (so of the comparisons only "<>" holds),
// dates by their moment (an ftDate at midnight). An ftTime against an ftDateTime compares with
// the date-time's time of day.
std::partial_ordering TExprParserBase::Compare(const TExprNode& left,
                                               const TExprNode& right) const {
  switch (GroupOf(left.DataType)) {
    case TTypeGroup::Text: {
      const auto [leftText, rightText] = ComparedTexts(left, right);
      return Sign(CompareFilterText(leftText, rightText, options_.Contains(foCaseInsensitive)));
    }
    case TTypeGroup::Numeric:
      if (IsFloatType(left.DataType) || IsFloatType(right.DataType)) {
        return Sign(FloatOf(left), FloatOf(right));
      }
      return Sign(IntegerOf(left), IntegerOf(right));
    case TTypeGroup::Date:
      if (left.DataType == right.DataType && left.DataType != ftDateTime) {
        return Sign(IntegerOf(left), IntegerOf(right));
      }
      if (left.DataType == ftTime || right.DataType == ftTime) {
        const auto timeOf = [](const TExprNode& node) -> std::int64_t {
          return node.DataType == ftTime ? IntegerOf(node)
                                         : SplitDateTime(FloatOf(node)).Milliseconds;
        };
        return Sign(timeOf(left), timeOf(right));
      }
      return Sign(DateMilliseconds(left), DateMilliseconds(right));
    case TTypeGroup::Boolean:
      return Sign(std::int64_t{left.AsBoolean()}, std::int64_t{right.AsBoolean()});
    case TTypeGroup::Other:
      break;
  }
  return std::partial_ordering::equivalent;
}

std::pair<std::string_view, std::string_view> TExprParserBase::ComparedTexts(
    const TExprNode& left, const TExprNode& right) const {
  std::string_view leftText = left.AsText();
  std::string_view rightText = right.AsText();
  if (IsTextConstant(right) && right.WildcardLength >= 0 &&
      !options_.Contains(foNoPartialCompare)) {
    const auto length = static_cast<std::size_t>(right.WildcardLength);
    leftText = leftText.substr(0, length);
    rightText = rightText.substr(0, length);
  }
  return {leftText, rightText};
}

// The collation calls two texts equal only when they are the same text (or the same after
// case folding), so the same bytes are equal without asking it; that is most of "=" and IN.
bool TExprParserBase::Equal(const TExprNode& left, const TExprNode& right) const {
  if (GroupOf(left.DataType) != TTypeGroup::Text) return Compare(left, right) == 0;
  const auto [leftText, rightText] = ComparedTexts(left, right);
  if (leftText == rightText) return true;
  if (!options_.Contains(foCaseInsensitive)) return false;
  return CompareFilterText(leftText, rightText, true) == 0;
}

void TExprParserBase::EvaluateOperator(TExprNode& node) {
  if (IsRelation(node.Operator)) {
    node.SetBoolean(Relation(node));
    return;
  }
  switch (node.Operator) {
    case toADD:
    case toSUB:
    case toMUL:
    case toDIV:
      EvaluateArithmetic(node);
      return;
    default:
      EvaluateNode(*node.Left);
      EvaluateNode(*node.Right);
      return;
  }
}

bool TExprParserBase::Holds(TExprNode& node) {
  if (node.Kind == enOperator && IsRelation(node.Operator)) return Relation(node);
  EvaluateNode(node);
  return node.AsBoolean();
}

bool TExprParserBase::Relation(TExprNode& node) {
  TExprNode& left = *node.Left;
  switch (node.Operator) {
    case toNOT:
      return !Holds(left);
    case toAND:
      return Holds(left) && Holds(*node.Right);
    case toOR:
      return Holds(left) || Holds(*node.Right);
    case toIN:
      EvaluateNode(left);
      for (TExprNode* item : node.Arguments) {
        EvaluateNode(*item);
        if (Equal(left, *item)) return true;
      }
      return false;
    default:
      break;
  }
  TExprNode& right = *node.Right;
  EvaluateNode(left);
  EvaluateNode(right);
  switch (node.Operator) {
    case toLIKE:
      return LikeMatch(left.AsText(), right.AsText(), options_.Contains(foCaseInsensitive));
    case toEQ:
      return Equal(left, right);
    case toNE:
      return !Equal(left, right);
    case toLT:
      return Compare(left, right) < 0;
    case toGE:
      return Compare(left, right) >= 0;
    case toGT:
      return Compare(left, right) > 0;
    default:  // toLE
      return Compare(left, right) <= 0;
  }
}

void TExprParserBase::EvaluateArithmetic(TExprNode& node) {
  TExprNode& left = *node.Left;
  TExprNode& right = *node.Right;
  EvaluateNode(left);
  EvaluateNode(right);
  const TExprOperator op = node.Operator;
  if (IsTextType(left.DataType)) {
    std::string joined(left.AsText());
    joined += right.AsText();
    node.SetText(joined);
    return;
  }
  if (IsDateType(left.DataType) || IsDateType(right.DataType)) {
    const bool leftIsDate = IsDateType(left.DataType);
    const TExprNode& date = leftIsDate ? left : right;
    const TExprNode& other = leftIsDate ? right : left;
    if (IsNumericType(other.DataType)) {
      const double amount = op == toSUB ? -FloatOf(other) : FloatOf(other);
      if (date.DataType == ftDate) {
        // Added as floating point, so that a huge amount saturates instead of overflowing.
        node.SetDate(SaturatedInt32(
            SaturatedInteger(static_cast<double>(IntegerOf(date)) + std::trunc(amount))));
      } else if (date.DataType == ftTime) {
        node.SetTime(WrapTimeOfDay(IntegerOf(date) + SaturatedInteger(amount) % kMSecsPerDay));
      } else {
        node.SetDateTime(FloatOf(date) + amount * kMSecsPerDayFloat);
      }
    } else if (node.DataType == ftInteger) {
      node.SetInteger(SaturatedInt32(IntegerOf(left) - IntegerOf(right)));
    } else {
      node.SetDouble((DateMilliseconds(left) - DateMilliseconds(right)) / kMSecsPerDayFloat);
    }
    return;
  }
  const TFieldType type = node.DataType;
  if (op == toDIV || IsFloatType(type)) {
    const double a = FloatOf(left);
    const double b = FloatOf(right);
    const double result = op == toADD ? a + b : op == toSUB ? a - b : op == toMUL ? a * b : a / b;
    node.SetDouble(result, type);
    return;
  }
  // Integer results wrap in their width, as the stored types would.
  const auto a = static_cast<std::uint64_t>(IntegerOf(left));
  const auto b = static_cast<std::uint64_t>(IntegerOf(right));
  const std::uint64_t result = op == toADD ? a + b : op == toSUB ? a - b : a * b;
  if (type == ftLargeint) {
    node.SetLargeint(static_cast<std::int64_t>(result));
  } else {
    node.SetInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(result)));
  }
}

// SUBSTRING counts positions from 1; a start below 1 still ends at start + count - 1, so
// SUBSTRING(S, 0, 2) is the first character, as in SQL.
void TExprParserBase::EvaluateFunction(TExprNode& node) {
  TExprNode& argument = *node.Arguments.front();
  EvaluateNode(argument);
  switch (node.Function) {
    case TExprFunction::Upper:
      node.SetText(FilterUpperCase(argument.AsText()));
      return;
    case TExprFunction::Lower:
      node.SetText(FilterLowerCase(argument.AsText()));
      return;
    case TExprFunction::Trim:
      node.SetText(FilterTrim(argument.AsText(), true, true));
      return;
    case TExprFunction::TrimLeft:
      node.SetText(FilterTrim(argument.AsText(), true, false));
      return;
    case TExprFunction::TrimRight:
      node.SetText(FilterTrim(argument.AsText(), false, true));
      return;
    case TExprFunction::Substring: {
      const std::string_view text = argument.AsText();
      const std::int64_t start = IntegerOf(*node.Arguments[1]);
      const std::int64_t end = start + IntegerOf(*node.Arguments[2]);  // exclusive, 1-based
      const std::int64_t first = std::max<std::int64_t>(start, 1);
      const std::int64_t last = std::min<std::int64_t>(end, std::int64_t(text.size()) + 1);
      node.SetText(first < last ? text.substr(static_cast<std::size_t>(first - 1),
                                              static_cast<std::size_t>(last - first))
                                : std::string_view());
      return;
    }
    default:
      break;
  }
  TDateTimeText parts;
  if (argument.DataType == ftDateTime) {
    parts = SplitDateTime(FloatOf(argument));
  } else if (argument.DataType == ftDate) {
    parts.DayNumber = static_cast<std::int32_t>(IntegerOf(argument));
  } else {
    parts.Milliseconds = WrapTimeOfDay(IntegerOf(argument));
  }
  const TCalendarDate date = DateFromDayNumber(parts.DayNumber);
  switch (node.Function) {
    case TExprFunction::Year:
      node.SetInteger(date.Year);
      return;
    case TExprFunction::Month:
      node.SetInteger(date.Month);
      return;
    case TExprFunction::Day:
      node.SetInteger(date.Day);
      return;
    case TExprFunction::Hour:
      node.SetInteger(parts.Milliseconds / 3600000);
      return;
    case TExprFunction::Minute:
      node.SetInteger(parts.Milliseconds / 60000 % 60);
      return;
    default:  // Second
      node.SetInteger(parts.Milliseconds / 1000 % 60);
      return;
  }
}

}  // namespace vdb
