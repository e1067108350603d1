#pragma once
// Read-only access to an installation's configuration file in the familiar INI form, read as
// Windows' profile functions read it: "[section]" lines, "key=value" lines, ";" or "#" comment
// lines. Section and key names match without regard to letter case; blanks around names and
// values and a value's surrounding double or single quotes are dropped; of a repeated section
// the first counts, of a repeated key the first. The text is Windows-1252: a file with a UTF-8
// or UTF-16LE byte-order mark is converted, any other is taken as it is.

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
