/*
 * Converts registry export files to keys and values held in memory and back. Reading goes from
 * DecodeRegFileBytes (bytes to Windows-1252 text) through ParseRegText (text to sections) to
 * HiveFromSections, which replays the sections in file order into a RegHive; writing goes through
 * FormatRegText and then EncodeRegFileText. A RegHive is a flat list of full key paths, so parents
 * and subkeys are worked out by comparing paths. Parsing ends at the first malformed line with
 * ERegistryFileDamaged, and no partial result is returned.
 */
#include "platform/RegFile.h"

#include <algorithm>
#include <cstdio>

#include "platform/CodePage.h"

namespace plat {
namespace {

// The first line that is neither blank nor a comment must equal one of these two exactly;
// FormatRegText writes this one.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kAnsiHeader = "REGEDIT4";
// A hex value's line is broken once it reaches this many characters, as regedit does.
constexpr std::size_t kHexLineWidth = 77;

// The string data of hex(1), hex(2) and hex(7) is UTF-16LE in version 5 files and in the ANSI
// code page in REGEDIT4 files.
enum class FileVersion { Ansi4, Unicode5 };

// True when path lies below prefix at any depth. The test for the backslash keeps siblings apart:
// "A" covers "A\B" but neither "AB\C" nor "A" itself. An empty prefix stands for the root and
// matches every path.
bool IsPrefixPath(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return true;
  return path.size() > prefix.size() && path[prefix.size()] == '\\' &&
         SameRegName(prefix, path.substr(0, prefix.size()));
}

// Because this never returns, callers may use a std::optional right after the test that leads
// here.
[[noreturn]] void Malformed(const std::string& source, std::size_t line, const std::string& what) {
  throw ERegistryFileDamaged("The registry file " + source + " is damaged at line " +
                             std::to_string(line) + ": " + what);
}

// Dropping "\r" here removes what is left of a CRLF line end after LogicalLines has split at "\n".
// The result points into the given text, which must outlive it.
std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A name or text in double quotes with the escapes both peers read; line ends and zeros only
// occur in names (a text holding them is written as hex(1)).
std::string Quote(const std::string& text) {
  // Unquote undoes each of these escapes, so the name a\b is written as "a\\b" and reads back
  // unchanged.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
      case '"':
        out += '\\';
        out += c;
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out + '"';
}

// Reads a quoted text at text[pos] (pos at the opening quote); pos ends after the closing quote.
// Besides "\\" and "\"" the escapes "\n", "\r" and "\0" that Wine writes are understood; any
// other backslash stands for itself, as in a hand-written path.
std::optional<std::string> Unquote(std::string_view text, std::size_t& pos) {
  // Nothing is returned both when the opening quote is missing and when the text ends before a
  // closing one.
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    // For a known escape pos moves on to the second character, so the loop's own step passes both.
    // A backslash before any other character is added as it is, and that character is read in the
    // next turn.
    if (c == '\\' && pos + 1 < text.size()) {
      switch (text[pos + 1]) {
        case '\\':
        case '"':
          c = text[++pos];
          break;
        case 'n':
          c = '\n', ++pos;
          break;
        case 'r':
          c = '\r', ++pos;
          break;
        case '0':
          c = '\0', ++pos;
          break;
        default:
          break;
      }
    }
    out += c;
  }
  return std::nullopt;
}

// A text as its string data: in the file's encoding, with the terminating zero.
std::string StringData(const std::string& text) {
  // Two zero bytes make one UTF-16 zero: "a" becomes 61 00 00 00.
  return Utf16LeBytes(text) + std::string(2, '\0');
}

// String data of the file's encoding as text, without the terminating zero.
std::string TextOfStringData(std::string_view bytes, FileVersion version) {
  std::string text = version == FileVersion::Unicode5 ? Utf16LeToCp1252(bytes) : std::string(bytes);
  // Just one zero is dropped; data that was written without a terminator keeps all its characters.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Writes the bytes as comma-separated pairs of digits and breaks long lines with a backslash. With
// the prefix "x"=hex: the count starts at 8 and grows by 3 a byte, so it reaches 77 after the 23rd
// byte and the line breaks there.
std::string HexValue(const std::string& prefix, const std::string& bytes) {
  std::string out = prefix;
  std::size_t lineLength = prefix.size();
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    out += digits;
    // The last byte gets neither a comma nor a line break; a trailing backslash would make
    // LogicalLines join the next line of the file to this value.
    if (i + 1 == bytes.size()) break;
    out += ',';
    lineLength += 3;
    if (lineLength >= kHexLineWidth) {
      out += "\\\n  ";
      // The two blanks of the new line count too, so a continuation line holds 25 bytes (2 + 25 *
      // 3 = 77).
      lineLength = 2;
    }
  }
  return out;
}

// Control characters other than a tab keep a text out of the quoted form, since a line end in it
// would split the value's line.
bool NeedsHexText(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; });
}

std::string HexPrefix(RegType type) {
  // Type 7 gives "hex(7):". The number is hexadecimal, as ParseValue reads it.
  char number[16];
  std::snprintf(number, sizeof number, "%x", static_cast<std::uint32_t>(type));
  return std::string("hex(") + number + "):";
}

std::string FormatValue(const std::string& name, const RegValue& value) {
  // The default value has an empty name and is written as @ without quotes.
  std::string line = name.empty() ? "@=" : Quote(name) + "=";
  char number[16];
  switch (value.type) {
    case RegType::String:
      if (!NeedsHexText(value.text)) return line + Quote(value.text);
      return HexValue(line + HexPrefix(value.type), StringData(value.text));
    // A quoted text reads back as a plain String, so this type is written in hex even when every
    // character is printable.
    case RegType::ExpandString:
      return HexValue(line + HexPrefix(value.type), StringData(value.text));
    case RegType::DWord:
      // ParseValue fills a DWord's bytes only when the data is not four bytes long. Writing them
      // raw keeps such a value unchanged over a round trip.
      if (!value.bytes.empty()) return HexValue(line + HexPrefix(value.type), value.bytes);
      std::snprintf(number, sizeof number, "%08x", value.number);
      return line + "dword:" + number;
    case RegType::Binary:
      return HexValue(line + "hex:", value.bytes);
    // The other types keep their number in the prefix and their bytes as held; those of a
    // MultiString are UTF-16LE, which suits the version 5 header.
    default:
      return HexValue(line + HexPrefix(value.type), value.bytes);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes bare digits only, without sign or "0x". The callers allow at most 8 digits, so the number
// cannot overflow its 32 bits.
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

// Bytes as "xx,xx,..."; a comma at the very end is tolerated, as regedit does.
std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  std::string_view rest = Trim(text);
  // Empty text gives no bytes and is valid. "01," leaves nothing after its comma and ends the
  // loop, while "01,,02" is refused because its middle item is empty.
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view item = Trim(rest.substr(0, comma));
    std::optional<std::uint32_t> byte = ParseHexNumber(item, 2);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
    if (comma == std::string_view::npos) break;
    rest = Trim(rest.substr(comma + 1));
  }
  return bytes;
}

// Tells the forms apart by how the text starts: a quote, "dword:" or "hex". The text must already
// be trimmed, and nothing is returned when it is malformed.
std::optional<RegValue> ParseValue(std::string_view text, FileVersion version) {
  if (text.starts_with('"')) {
    std::size_t pos = 0;
    std::optional<std::string> value = Unquote(text, pos);
    // Only blanks may follow the closing quote.
    if (!value || !Trim(text.substr(pos)).empty()) return std::nullopt;
    return RegValue::String(*value);
  }
  if (text.starts_with("dword:")) {
    std::optional<std::uint32_t> number = ParseHexNumber(Trim(text.substr(6)), 8);
    if (!number) return std::nullopt;
    return RegValue::DWord(*number);
  }
  if (!text.starts_with("hex")) return std::nullopt;
  // Plain "hex:" means Binary; a number in parentheses replaces this type.
  std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view kind = text.substr(3, colon - 3);
  if (!kind.empty()) {
    // The shortest valid form is "(7)", three characters, so the substr below always has a digit's
    // place to read.
    if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return std::nullopt;
    std::optional<std::uint32_t> number = ParseHexNumber(kind.substr(1, kind.size() - 2), 8);
    if (!number) return std::nullopt;
    type = *number;
  }
  std::optional<std::string> bytes = ParseHexBytes(text.substr(colon + 1));
  if (!bytes) return std::nullopt;
  RegValue value = RegValue::Bytes(static_cast<RegType>(type), {});
  switch (value.type) {
    case RegType::String:
    case RegType::ExpandString:
      value.text = TextOfStringData(*bytes, version);
      break;
    case RegType::MultiString:
      // Values are held as UTF-16LE whatever the file's version, so the single-byte text of a
      // REGEDIT4 file is widened: 61 00 00 becomes 61 00 00 00 00 00.
      value.bytes = version == FileVersion::Unicode5 ? *bytes : Utf16LeBytes(*bytes);
      break;
    case RegType::DWord:
      // Data of any other length has no number, so its bytes are kept for FormatValue to write
      // back.
      if (bytes->size() != 4) {
        value.bytes = *bytes;
        break;
      }
      // The first byte is the least significant, so the loop runs from the last: 01,00,00,00 gives
      // 1.
      for (int i = 3; i >= 0; --i)
        value.number = (value.number << 8) | static_cast<unsigned char>((*bytes)[i]);
      break;
    default:
      value.bytes = *bytes;
  }
  return value;
}

// Files must spell the root in full, in any letter case; short forms such as HKLM are not accepted
// here.
std::optional<RegRoot> RootOfName(std::string_view name) {
  if (SameRegName(std::string(name), "HKEY_LOCAL_MACHINE")) return RegRoot::LocalMachine;
  if (SameRegName(std::string(name), "HKEY_CURRENT_USER")) return RegRoot::CurrentUser;
  return std::nullopt;
}

// Splits the text into lines, joining a hex value's continuation lines (ending in "\").
std::vector<std::pair<std::size_t, std::string>> LogicalLines(std::string_view text) {
  // Each text is stored with the number of its first physical line, which error messages then give
  // even for a value spread over several lines.
  std::vector<std::pair<std::size_t, std::string>> lines;
  std::size_t number = 0;
  bool continued = false;
  std::size_t pos = 0;
  // Text ending in "\n" yields one more, empty line, and empty text yields a single one;
  // ParseRegText skips both.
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

// Finds keys with an entry of their own, not parents that exist only through a subkey. The pointer
// is valid until keys_ next grows or shrinks.
RegKeyData* RegHive::Find(const std::string& path) {
  auto found = std::find_if(keys_.begin(), keys_.end(),
                            [&](const RegKeyData& key) { return SameRegName(key.path, path); });
  return found == keys_.end() ? nullptr : &*found;
}

const RegKeyData* RegHive::Find(const std::string& path) const {
  // The other Find changes nothing, so casting const away here does not modify the hive.
  return const_cast<RegHive*>(this)->Find(path);
}

bool RegHive::KeyExists(const std::string& path) const {
  std::string key = NormalizeKeyPath(path);
  // The root exists even in an empty hive, and "A" exists as soon as "A\B" has been created.
  return key.empty() || std::any_of(keys_.begin(), keys_.end(), [&](const RegKeyData& data) {
           return SameRegName(data.path, key) || IsPrefixPath(key, data.path);
         });
}

void RegHive::CreateKey(const std::string& path) {
  std::string key = NormalizeKeyPath(path);
  // A line end or other control character would break the key's "[...]" line in the file.
  if (std::any_of(key.begin(), key.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    throw ERegistryException("Invalid key name '" + key + "'");
  // An existing key is left alone with its values. A new one goes to the end, so the list stays in
  // order of creation, and a parent implied so far gets its own entry.
  if (!key.empty() && !Find(key)) keys_.push_back({key, {}});
}

bool RegHive::DeleteKey(const std::string& path) {
  std::string key = NormalizeKeyPath(path);
  // The root cannot be deleted; its keys stay and the result is false.
  if (key.empty()) return false;
  auto removed = std::remove_if(keys_.begin(), keys_.end(), [&](const RegKeyData& data) {
    return SameRegName(data.path, key) || IsPrefixPath(key, data.path);
  });
  // This must be settled before erase, which invalidates the iterator.
  bool any = removed != keys_.end();
  keys_.erase(removed, keys_.end());
  return any;
}

std::vector<std::string> RegHive::SubKeys(const std::string& path) const {
  std::string key = NormalizeKeyPath(path);
  std::vector<std::string> names;
  for (const RegKeyData& data : keys_) {
    if (!IsPrefixPath(key, data.path)) continue;
    // For key "A" and path "A\B\C" the rest is "B\C" and the name "B". Every deeper path yields
    // the same name again, so a name is added just once, with the spelling met first.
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
  // A missing key, or one that exists only through its subkeys, gives an empty list just like a
  // key without values.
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
  // Looked up after CreateKey, which may move the entries in memory. CreateKey adds no entry for
  // an empty path, so a value aimed at the root ends in the exception.
  RegKeyData* key = Find(NormalizeKeyPath(path));
  if (!key) throw ERegistryException("Failed to set data for '" + name + "'");
  for (auto& [valueName, stored] : key->values) {
    if (SameRegName(valueName, name)) {
      // An overwritten value keeps its place and the spelling of its name; only the data and type
      // change.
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
  FileVersion version = FileVersion::Unicode5;
  for (const auto& [number, line] : LogicalLines(text)) {
    // Runs before the header test, so comments and blank lines may stand above the header.
    if (line.empty() || line.starts_with(';')) continue;
    if (!headerSeen) {
      // The version affects only how string data in hex is read later on.
      if (line == kAnsiHeader) {
        version = FileVersion::Ansi4;
      } else if (line != kHeader) {
        Malformed(sourceName, number,
                  "not a registry file (no \"" + std::string(kHeader) + "\" line)");
      }
      headerSeen = true;
      continue;
    }
    if (line.starts_with('[')) {
      if (!line.ends_with(']')) Malformed(sourceName, number, "unterminated key name");
      RegFileSection section;
      std::string name = line.substr(1, line.size() - 2);
      // [-key] asks for the key's removal. The dash goes before the root is looked up, since it is
      // not part of the root's name.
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
    // A section that removes its key cannot hold values, so a value line after it is refused like
    // one before the first key.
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
    // A bare dash leaves entry.value empty, which means deletion. The text "-" still has its
    // quotes at this point and is not mistaken for it.
    if (rest != "-") {
      entry.value = ParseValue(rest, version);
      if (!entry.value) Malformed(sourceName, number, "malformed value of \"" + entry.name + "\"");
    }
    sections.back().entries.push_back(std::move(entry));
  }
  // Reached when the file has nothing but blank lines and comments.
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
    // One section of another root refuses the whole file, since the exception discards the hive
    // built so far.
    if (section.root != root) {
      throw ERegistryFileDamaged("The registry file " + sourceName + " holds keys of " +
                                 RegRootName(section.root) + " instead of " + RegRootName(root));
    }
    if (section.remove) {
      // Removal reaches only keys created earlier in the file; a later section may create the same
      // key again.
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
  // The marks are tested first because they settle the encoding; each is cut off so that it does
  // not become part of the header line.
  if (bytes.starts_with("\xFF\xFE")) return Utf16LeToCp1252(bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf8ToCp1252(bytes.substr(3));
  // Without a mark: REGEDIT4 files are ANSI; others are UTF-8 when they read as such (files of
  // earlier versions of this store) and ANSI otherwise, as Windows reads them.
  if (bytes.starts_with(kAnsiHeader) || !IsUtf8(bytes)) return std::string(bytes);
  return Utf8ToCp1252(bytes);
}

std::string EncodeRegFileText(std::string_view text) {
  std::string crlf;
  for (char c : text) {
    // The text must have bare "\n" ends. "a\n" becomes FF FE 61 00 0D 00 0A 00.
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return "\xFF\xFE" + Utf16LeBytes(crlf);
}

std::string Utf16LeBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // The low byte goes first: the euro sign, 0x80 in Windows-1252, is U+20AC and gives AC 20.
  for (char16_t unit : Cp1252ToUtf16(text)) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

RegValue MultiStringValue(const std::vector<std::string>& items) {
  std::string text;
  // Each item ends with a zero and one more ends the list: "a" and "b" give a, 0, b, 0, 0, ten
  // bytes in UTF-16LE. An empty list is a single zero.
  for (const std::string& item : items) text += item + '\0';
  return RegValue::Bytes(RegType::MultiString, Utf16LeBytes(text + '\0'));
}

std::vector<std::string> MultiStringItems(const RegValue& value) {
  std::string text = Utf16LeToCp1252(value.bytes);
  // The list ends with an empty item; a value written without it still ends its last item.
  if (text.ends_with(std::string(2, '\0'))) {
    // Removes the last item's zero and the list's own, so the zeros that remain are separators
    // between items.
    text.resize(text.size() - 2);
  } else if (text.ends_with('\0')) {
    text.pop_back();
  }
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t start = 0;
  for (;;) {
    std::size_t zero = text.find('\0', start);
    // After the last separator zero is npos, and substr then takes everything to the end.
    items.push_back(text.substr(start, zero - start));
    if (zero == std::string::npos) return items;
    start = zero + 1;
  }
}

}  // namespace plat
