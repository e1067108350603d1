#include "platform/IniFile.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/CodePage.h"

namespace plat {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Slot(const std::string& section, const std::string& key) {
  return Lower(section) + '\n' + Lower(key);
}

// The file as Windows-1252 text: a UTF-16LE or UTF-8 file is known by its byte-order mark,
// any other is in the ANSI code page.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const std::string text = bytes.str();
  if (text.starts_with("\xFF\xFE")) return Utf16LeToCp1252(std::string_view(text).substr(2));
  if (text.starts_with("\xEF\xBB\xBF")) return Utf8ToCp1252(std::string_view(text).substr(3));
  return text;
}

// A value in matching double or single quotes loses them.
std::string Unquoted(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

IniFile::IniFile(const std::string& path) {
  std::istringstream lines(FileText(path));
  std::set<std::string> sections;
  std::string section;
  bool reading = true;  // false in a repeated section, which the profile functions never reach
  std::string line;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      section = Trim(line.substr(1, line.find(']') - 1));
      reading = sections.insert(Lower(section)).second;
      continue;
    }
    const auto equals = line.find('=');
    if (!reading || equals == std::string::npos) continue;
    // The first occurrence of a key wins, as with the Windows profile functions.
    values_.emplace(Slot(section, Trim(line.substr(0, equals))),
                    Unquoted(Trim(line.substr(equals + 1))));
  }
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const auto found = values_.find(Slot(section, key));
  return found == values_.end() ? defaultValue : found->second;
}

}  // namespace plat
