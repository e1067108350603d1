#include "platform/IniFile.h"

#include <fstream>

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

}  // namespace

IniFile::IniFile(const std::string& path) {
  std::ifstream file(path);
  std::string section;
  std::string line;
  while (std::getline(file, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The first occurrence of a key wins, as with the Windows profile functions.
    values_.emplace(Slot(section, Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
  }
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  const auto found = values_.find(Slot(section, key));
  return found == values_.end() ? defaultValue : found->second;
}

}  // namespace plat
