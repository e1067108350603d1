#pragma once
// Read-only access to an installation's configuration file in the familiar INI form:
// "[section]" lines, "key=value" lines, ";" or "#" comment lines. Section and key names match
// without regard to letter case; blanks around names and values are dropped.

#include <map>
#include <string>

namespace plat {

class IniFile {
 public:
  // A missing or unreadable file is an empty configuration: every read gives its default.
  explicit IniFile(const std::string& path);

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

 private:
  std::map<std::string, std::string> values_;  // "section\nkey" in lower case -> value
};

}  // namespace plat
