#pragma once
// The keys and values of one registry root held in memory, and their text form: the Windows
// registry export format, so that a root kept as a file reads and edits like an exported one and
// Windows' own tools read and write it. Text in and out of these functions is Windows-1252.
// Files are written as regedit writes them ("Windows Registry Editor Version 5.00", UTF-16LE
// with a byte-order mark, CRLF line ends); read are those, UTF-8 ones with or without a mark, and
// "REGEDIT4" files in the ANSI code page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace plat {

struct RegKeyData {
  std::string path;  // normalised, as first created
  std::vector<RegNamedValue> values;
};

// The keys of one root; a key exists when it or one of its subkeys has been created.
class RegHive {
 public:
  bool KeyExists(const std::string& path) const;
  void CreateKey(const std::string& path);
  bool DeleteKey(const std::string& path);
  std::vector<std::string> SubKeys(const std::string& path) const;
  std::vector<RegNamedValue> Values(const std::string& path) const;
  std::optional<RegValue> ReadValue(const std::string& path, const std::string& name) const;
  void WriteValue(const std::string& path, const std::string& name, const RegValue& value);
  bool DeleteValue(const std::string& path, const std::string& name);
  const std::vector<RegKeyData>& Keys() const { return keys_; }

 private:
  RegKeyData* Find(const std::string& path);
  const RegKeyData* Find(const std::string& path) const;

  std::vector<RegKeyData> keys_;
};

// One line "name"=value of a file; no value means "name"=- (delete the value).
struct RegFileEntry {
  std::string name;
  std::optional<RegValue> value;
};

// One [key] section; `remove` for [-key].
struct RegFileSection {
  RegRoot root = RegRoot::CurrentUser;
  std::string path;
  bool remove = false;
  std::vector<RegFileEntry> entries;
};

// Parses the export format. `sourceName` names the file in error messages, which give the line.
std::vector<RegFileSection> ParseRegText(std::string_view text, const std::string& sourceName);

// The export text of one root's keys, in their order, with the header line.
std::string FormatRegText(RegRoot root, const RegHive& hive);
// The export text of a single key (for tools that export one key).
std::string FormatRegSection(RegRoot root, const RegKeyData& key);

// Builds a root's keys from a parsed file that must hold only that root.
RegHive HiveFromSections(RegRoot root, const std::vector<RegFileSection>& sections,
                         const std::string& sourceName);

// File bytes to Windows-1252 text (lines ended by "\n") and back.
std::string DecodeRegFileBytes(std::string_view bytes);
std::string EncodeRegFileText(std::string_view text);

// Windows-1252 text as UTF-16LE bytes (no terminator added); Utf16LeToCp1252 is the way back.
std::string Utf16LeBytes(std::string_view text);

// A MultiString of the items, and the items of one (the terminating zeros left out).
RegValue MultiStringValue(const std::vector<std::string>& items);
std::vector<std::string> MultiStringItems(const RegValue& value);

}  // namespace plat
