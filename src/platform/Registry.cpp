/*
 * Keeps a cursor of root, path and open flag over the store and turns typed calls into store calls
 * on that key. OpenKey moves the cursor, and later calls use its path. No value is cached, so a
 * read asks the store again. Without an open key, writes throw, while deletes and existence checks
 * just return false.
 */
#include "platform/Registry.h"

#include <algorithm>

namespace plat {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

const char* RegRootName(RegRoot root) {
  return root == RegRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string NormalizeKeyPath(const std::string& path) {
  std::size_t first = path.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  // Cannot fail here, since a non-backslash was found above. "\A\B\" gives "A\B"; doubled
  // backslashes inside stay.
  std::size_t last = path.find_last_not_of('\\');
  return path.substr(first, last - first + 1);
}

bool SameRegName(const std::string& a, const std::string& b) {
  // The size test must come first, because std::equal reads b for the whole length of a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

void Registry::SetRootKey(RegRoot root) {
  CloseKey();
  root_ = root;
}

bool Registry::OpenKey(const std::string& path, bool canCreate) {
  std::string full = NormalizeKeyPath(path);
  // Tests the raw path, since normalizing has already stripped the leading backslash. With "A"
  // open, "B" opens "A\B" but "\B" opens "B".
  if (open_ && !path.starts_with('\\') && !path_.empty()) {
    full = full.empty() ? path_ : path_ + "\\" + full;
  }
  if (!store_.KeyExists(root_, full)) {
    if (!canCreate || !store_.MayChange(root_, full)) return false;
    store_.CreateKey(root_, full);
  }
  if (!store_.MayChange(root_, full)) return false;
  // Reached only on success, so a failed open leaves the previous key open.
  CloseKey();
  open_ = true;
  path_ = full;
  return true;
}

void Registry::CloseKey() {
  open_ = false;
  path_.clear();
}

bool Registry::ValueExists(const std::string& name) {
  return open_ && store_.ReadValue(root_, path_, name).has_value();
}

std::string Registry::ReadString(const std::string& name) {
  if (!open_) return {};
  std::optional<RegValue> value = store_.ReadValue(root_, path_, name);
  if (!value) return {};
  if (value->type != RegType::String && value->type != RegType::ExpandString) InvalidType(name);
  // Without a zero byte, find returns npos and substr keeps the whole text.
  return value->text.substr(0, value->text.find('\0'));
}

std::int32_t Registry::ReadInteger(const std::string& name) {
  std::optional<RegValue> value;
  if (open_) value = store_.ReadValue(root_, path_, name);
  if (!value || value->type != RegType::DWord) InvalidType(name);
  // Reverses the cast in WriteInteger: -1 is stored as 4294967295 and reads back as -1.
  return static_cast<std::int32_t>(value->number);
}

void Registry::WriteString(const std::string& name, const std::string& text) {
  Write(name, RegValue::String(text));
}

void Registry::WriteExpandString(const std::string& name, const std::string& text) {
  Write(name, RegValue::ExpandString(text));
}

void Registry::WriteInteger(const std::string& name, std::int32_t value) {
  Write(name, RegValue::DWord(static_cast<std::uint32_t>(value)));
}

bool Registry::DeleteValue(const std::string& name) {
  return open_ && store_.DeleteValue(root_, path_, name);
}

void Registry::Write(const std::string& name, const RegValue& value) {
  if (!open_) throw ERegistryException("Failed to set data for '" + name + "'");
  store_.WriteValue(root_, path_, name, value);
}

}  // namespace plat
