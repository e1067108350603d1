#include "platform/RegFile.h"

#include <algorithm>
#include <cstdio>

#include "platform/CodePage.h"

namespace plat {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::size_t kHexLineWidth = 76;

bool IsPrefixPath(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return true;
  return path.size() > prefix.size() && path[prefix.size()] == '\\' &&
         SameRegName(prefix, path.substr(0, prefix.size()));
}

[[noreturn]] void Malformed(const std::string& source, std::size_t line, const std::string& what) {
  throw ERegistryException(source + ": line " + std::to_string(line) + ": " + what);
}

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// Reads a quoted text at text[pos] (pos at the opening quote); pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < text.size()) c = text[++pos];
    out += c;
  }
  return std::nullopt;
}

std::string Utf16Bytes(const std::string& text) {
  std::string bytes;
  for (char16_t unit : Cp1252ToUtf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes + std::string(2, '\0');
}

std::string TextOfUtf16(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit =
        static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = static_cast<unsigned char>(bytes[i + 2]) |
                     (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    text += CodePointToCp1252(unit);
  }
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::string HexValue(const std::string& prefix, const std::string& bytes) {
  std::string out = prefix;
  std::size_t lineStart = 0;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out += ',';
      if (out.size() - lineStart > kHexLineWidth) {
        out += "\\\n  ";
        lineStart = out.size() - 2;
      }
    }
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    out += digits;
  }
  return out;
}

bool NeedsHexText(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

std::string FormatValue(const std::string& name, const RegValue& value) {
  std::string line = name.empty() ? "@=" : Quote(name) + "=";
  char number[16];
  switch (value.type) {
    case RegType::String:
      if (!NeedsHexText(value.text)) return line + Quote(value.text);
      return HexValue(line + "hex(1):", Utf16Bytes(value.text));
    case RegType::ExpandString:
      return HexValue(line + "hex(2):", Utf16Bytes(value.text));
    case RegType::DWord:
      std::snprintf(number, sizeof number, "%08x", value.number);
      return line + "dword:" + number;
    case RegType::Binary:
      return HexValue(line + "hex:", value.bytes);
    default:
      return HexValue(line + "hex(" + std::to_string(static_cast<std::uint32_t>(value.type)) + "):",
                      value.bytes);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  std::string_view rest = Trim(text);
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = Trim(rest.substr(0, comma));
    std::optional<std::uint32_t> byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
    if (comma == std::string_view::npos) break;
    rest = Trim(rest.substr(comma + 1));
    if (rest.empty()) return std::nullopt;
  }
  return bytes;
}

std::optional<RegValue> ParseValue(std::string_view text) {
  if (text.starts_with('"')) {
    std::size_t pos = 0;
    std::optional<std::string> value = Unquote(text, pos);
    if (!value || !Trim(text.substr(pos)).empty()) return std::nullopt;
    return RegValue::String(*value);
  }
  if (text.starts_with("dword:")) {
    std::optional<std::uint32_t> number = ParseHexNumber(Trim(text.substr(6)), 8);
    if (!number) return std::nullopt;
    return RegValue::DWord(*number);
  }
  if (!text.starts_with("hex")) return std::nullopt;
  std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view kind = text.substr(3, colon - 3);
  if (!kind.empty()) {
    if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return std::nullopt;
    std::optional<std::uint32_t> number = ParseHexNumber(kind.substr(1, kind.size() - 2), 8);
    if (!number) return std::nullopt;
    type = *number;
  }
  std::optional<std::string> bytes = ParseHexBytes(text.substr(colon + 1));
  if (!bytes) return std::nullopt;
  RegValue value;
  value.type = static_cast<RegType>(type);
  if (value.type == RegType::String || value.type == RegType::ExpandString) {
    value.text = TextOfUtf16(*bytes);
  } else if (value.type == RegType::DWord && bytes->size() == 4) {
    for (int i = 3; i >= 0; --i)
      value.number = (value.number << 8) | static_cast<unsigned char>((*bytes)[i]);
  } else {
    value.bytes = *bytes;
  }
  return value;
}

std::optional<RegRoot> RootOfName(std::string_view name) {
  if (SameRegName(std::string(name), "HKEY_LOCAL_MACHINE")) return RegRoot::LocalMachine;
  if (SameRegName(std::string(name), "HKEY_CURRENT_USER")) return RegRoot::CurrentUser;
  return std::nullopt;
}

// Splits the text into lines, joining a hex value's continuation lines (ending in "\").
std::vector<std::pair<std::size_t, std::string>> LogicalLines(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::size_t number = 0;
  bool continued = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    ++number;
    if (continued) {
      lines.back().second += line;
    } else {
      lines.emplace_back(number, std::string(line));
    }
    std::string& current = lines.back().second;
    continued = current.ends_with('\\') && current.find("=hex") != std::string::npos;
    if (continued) current.pop_back();
    pos = end + 1;
  }
  return lines;
}

}  // namespace

RegKeyData* RegHive::Find(const std::string& path) {
  auto found = std::find_if(keys_.begin(), keys_.end(),
                            [&](const RegKeyData& key) { return SameRegName(key.path, path); });
  return found == keys_.end() ? nullptr : &*found;
}

const RegKeyData* RegHive::Find(const std::string& path) const {
  return const_cast<RegHive*>(this)->Find(path);
}

bool RegHive::KeyExists(const std::string& path) const {
  std::string key = NormalizeKeyPath(path);
  return key.empty() || std::any_of(keys_.begin(), keys_.end(), [&](const RegKeyData& data) {
           return SameRegName(data.path, key) || IsPrefixPath(key, data.path);
         });
}

void RegHive::CreateKey(const std::string& path) {
  std::string key = NormalizeKeyPath(path);
  if (!key.empty() && !Find(key)) keys_.push_back({key, {}});
}

bool RegHive::DeleteKey(const std::string& path) {
  std::string key = NormalizeKeyPath(path);
  if (key.empty()) return false;
  auto removed = std::remove_if(keys_.begin(), keys_.end(), [&](const RegKeyData& data) {
    return SameRegName(data.path, key) || IsPrefixPath(key, data.path);
  });
  bool any = removed != keys_.end();
  keys_.erase(removed, keys_.end());
  return any;
}

std::vector<std::string> RegHive::SubKeys(const std::string& path) const {
  std::string key = NormalizeKeyPath(path);
  std::vector<std::string> names;
  for (const RegKeyData& data : keys_) {
    if (!IsPrefixPath(key, data.path)) continue;
    std::string rest = data.path.substr(key.empty() ? 0 : key.size() + 1);
    std::string name = rest.substr(0, rest.find('\\'));
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& known) { return SameRegName(known, name); })) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<RegNamedValue> RegHive::Values(const std::string& path) const {
  const RegKeyData* key = Find(NormalizeKeyPath(path));
  return key ? key->values : std::vector<RegNamedValue>{};
}

std::optional<RegValue> RegHive::ReadValue(const std::string& path, const std::string& name) const {
  const RegKeyData* key = Find(NormalizeKeyPath(path));
  if (!key) return std::nullopt;
  for (const auto& [valueName, value] : key->values) {
    if (SameRegName(valueName, name)) return value;
  }
  return std::nullopt;
}

void RegHive::WriteValue(const std::string& path, const std::string& name, const RegValue& value) {
  CreateKey(path);
  RegKeyData* key = Find(NormalizeKeyPath(path));
  if (!key) throw ERegistryException("Failed to set data for '" + name + "'");
  for (auto& [valueName, stored] : key->values) {
    if (SameRegName(valueName, name)) {
      stored = value;
      return;
    }
  }
  key->values.emplace_back(name, value);
}

bool RegHive::DeleteValue(const std::string& path, const std::string& name) {
  RegKeyData* key = Find(NormalizeKeyPath(path));
  if (!key) return false;
  auto found =
      std::find_if(key->values.begin(), key->values.end(),
                   [&](const RegNamedValue& value) { return SameRegName(value.first, name); });
  if (found == key->values.end()) return false;
  key->values.erase(found);
  return true;
}

std::vector<RegFileSection> ParseRegText(std::string_view text, const std::string& sourceName) {
  std::vector<RegFileSection> sections;
  bool headerSeen = false;
  for (const auto& [number, line] : LogicalLines(text)) {
    if (line.empty() || line.starts_with(';')) continue;
    if (!headerSeen) {
      if (line != kHeader)
        Malformed(sourceName, number,
                  "not a registry file (no \"" + std::string(kHeader) + "\" line)");
      headerSeen = true;
      continue;
    }
    if (line.starts_with('[')) {
      if (!line.ends_with(']')) Malformed(sourceName, number, "unterminated key name");
      RegFileSection section;
      std::string name = line.substr(1, line.size() - 2);
      if (name.starts_with('-')) {
        section.remove = true;
        name.erase(0, 1);
      }
      std::size_t slash = name.find('\\');
      std::optional<RegRoot> root = RootOfName(name.substr(0, slash));
      if (!root) Malformed(sourceName, number, "unknown root key in [" + name + "]");
      section.root = *root;
      section.path =
          slash == std::string::npos ? std::string() : NormalizeKeyPath(name.substr(slash));
      sections.push_back(std::move(section));
      continue;
    }
    if (sections.empty() || sections.back().remove) {
      Malformed(sourceName, number, "value outside a key");
    }
    RegFileEntry entry;
    std::size_t pos = 0;
    if (line.starts_with('@')) {
      pos = 1;
    } else {
      std::optional<std::string> name = Unquote(line, pos);
      if (!name) Malformed(sourceName, number, "malformed value name");
      entry.name = *name;
    }
    std::string_view rest = Trim(std::string_view(line).substr(pos));
    if (!rest.starts_with('=')) Malformed(sourceName, number, "'=' expected after the value name");
    rest = Trim(rest.substr(1));
    if (rest != "-") {
      entry.value = ParseValue(rest);
      if (!entry.value) Malformed(sourceName, number, "malformed value of \"" + entry.name + "\"");
    }
    sections.back().entries.push_back(std::move(entry));
  }
  if (!headerSeen) Malformed(sourceName, 1, "not a registry file (empty)");
  return sections;
}

std::string FormatRegSection(RegRoot root, const RegKeyData& key) {
  std::string text = "[" + std::string(RegRootName(root)) + "\\" + key.path + "]\n";
  for (const auto& [name, value] : key.values) text += FormatValue(name, value) + "\n";
  return text + "\n";
}

std::string FormatRegText(RegRoot root, const RegHive& hive) {
  std::string text = std::string(kHeader) + "\n\n";
  for (const RegKeyData& key : hive.Keys()) text += FormatRegSection(root, key);
  return text;
}

RegHive HiveFromSections(RegRoot root, const std::vector<RegFileSection>& sections,
                         const std::string& sourceName) {
  RegHive hive;
  for (const RegFileSection& section : sections) {
    if (section.root != root) {
      throw ERegistryException(sourceName + ": holds keys of " + RegRootName(section.root) +
                               " instead of " + RegRootName(root));
    }
    if (section.remove) {
      hive.DeleteKey(section.path);
      continue;
    }
    hive.CreateKey(section.path);
    for (const RegFileEntry& entry : section.entries) {
      if (entry.value) {
        hive.WriteValue(section.path, entry.name, *entry.value);
      } else {
        hive.DeleteValue(section.path, entry.name);
      }
    }
  }
  return hive;
}

std::string DecodeRegFileBytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return TextOfUtf16(bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return Utf8ToCp1252(bytes);
}

std::string EncodeRegFileText(std::string_view text) { return Cp1252ToUtf8(text); }

}  // namespace plat
