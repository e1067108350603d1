/*
 * Gives filter nodes their values and keeps the nodes of a parse alive. A node's value lies either
 * in its own bytes, written by the setters through ValueBytes, or in foreign bytes set by
 * SetExternalValue; the later call decides which one Value() returns. TExprNodes owns the nodes
 * and links them newest first.
 */
#include "engine/filter/ExprNodes.h"

#include <algorithm>
#include <cstring>

#include "algorithms/ByteOrder.h"

namespace vdb {

// Copies nothing, so the bytes must stay valid while the node is read. With null bytes the size is
// still recorded, and Value() falls back to the node's own bytes.
void TExprNode::SetExternalValue(const std::uint8_t* bytes, std::int32_t size) {
  external_ = bytes;
  valueSize_ = size;
}

std::uint8_t* TExprNode::ValueBytes(std::int32_t size) {
  external_ = nullptr;
  // Evaluated for every record: the same size as the last time costs nothing.
  if (owned_.size() != static_cast<std::size_t>(size))
    owned_.resize(static_cast<std::size_t>(size));
  valueSize_ = size;
  return owned_.data();
}

std::string_view TExprNode::AsText() const {
  if (IsBlob) return BlobText;
  const auto* bytes = reinterpret_cast<const char*>(Value());
  // A text slot ends at its NUL; one without NUL ends with the slot.
  const void* end = std::memchr(bytes, 0, static_cast<std::size_t>(valueSize_));
  const std::size_t length =
      end != nullptr ? static_cast<const char*>(end) - bytes : static_cast<std::size_t>(valueSize_);
  return std::string_view(bytes, length);
}

bool TExprNode::AsBoolean() const { return valueSize_ > 0 && Value()[0] != 0; }

// The slot includes the NUL: "abc" takes 4 bytes. The text must not lie in this node's own bytes,
// which ValueBytes may move before the copy.
void TExprNode::SetText(std::string_view text, TFieldType type) {
  DataType = type;
  std::uint8_t* bytes = ValueBytes(static_cast<std::int32_t>(text.size()) + 1);
  std::copy(text.begin(), text.end(), bytes);
  bytes[text.size()] = 0;
}

void TExprNode::SetBoolean(bool value) {
  DataType = ftBoolean;
  // The low byte comes first, and that is the byte AsBoolean tests.
  le::PutInt16(ValueBytes(2), value ? 1 : 0);
}

void TExprNode::SetInteger(std::int32_t value) {
  DataType = ftInteger;
  le::PutInt32(ValueBytes(4), value);
}

void TExprNode::SetLargeint(std::int64_t value) {
  DataType = ftLargeint;
  le::PutInt64(ValueBytes(8), value);
}

void TExprNode::SetDouble(double value, TFieldType type) {
  DataType = type;
  le::PutDouble(ValueBytes(8), value);
}

void TExprNode::SetDate(std::int32_t dayNumber) {
  DataType = ftDate;
  le::PutInt32(ValueBytes(4), dayNumber);
}

void TExprNode::SetTime(std::int32_t milliseconds) {
  DataType = ftTime;
  le::PutInt32(ValueBytes(4), milliseconds);
}

void TExprNode::SetDateTime(double milliseconds) { SetDouble(milliseconds, ftDateTime); }

TExprNode* TExprNodes::NewNode(TExprNodeKind kind, TFieldType dataType) {
  auto node = std::make_unique<TExprNode>();
  node->Owner = this;
  node->Next = first_;
  node->Kind = kind;
  node->DataType = dataType;
  first_ = node.get();
  // The vector moves only the owning pointers as it grows, so Left, Right and Next stay valid
  // until Clear.
  nodes_.push_back(std::move(node));
  return first_;
}

void TExprNodes::Clear() {
  root_ = nullptr;
  first_ = nullptr;
  nodes_.clear();
}

}  // namespace vdb
