#include "platform/RegTool.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/RegFile.h"

namespace plat {
namespace {

constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct KeyName {
  RegRoot root;
  std::string path;  // Windows-1252
  std::string Full() const {
    return std::string(RegRootName(root)) + (path.empty() ? "" : "\\" + path);
  }
};

KeyName ParseKey(const std::string& argument) {
  const std::string text = Utf8ToCp1252(argument);
  const std::size_t slash = text.find('\\');
  const std::string root = Upper(text.substr(0, slash));
  KeyName key{RegRoot::CurrentUser,
              slash == std::string::npos ? "" : NormalizeKeyPath(text.substr(slash))};
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    key.root = RegRoot::LocalMachine;
  } else if (root != "HKCU" && root != "HKEY_CURRENT_USER") {
    throw UsageError("Invalid key name.");
  }
  return key;
}

// The switches of one command: "/v NAME", "/ve", "/t TYPE", "/d DATA", "/f", ...
class Switches {
 public:
  Switches(const std::vector<std::string>& arguments, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
    for (std::size_t i = first; i < arguments.size(); ++i) {
      const std::string name = Upper(arguments[i]);
      if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
        if (i + 1 >= arguments.size())
          throw UsageError("Invalid syntax: " + arguments[i] + " needs a value.");
        if (values_.count(name))
          throw UsageError("Invalid syntax: " + arguments[i] + " given twice.");
        values_[name] = arguments[++i];
      } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        flags_.push_back(name);
      } else {
        throw UsageError("Invalid syntax: unknown argument '" + arguments[i] + "'.");
      }
    }
  }
  bool Has(const std::string& name) const {
    return values_.count(name) || std::find(flags_.begin(), flags_.end(), name) != flags_.end();
  }
  std::optional<std::string> Value(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> flags_;
};

// The value a command names: /v NAME or /ve (the default value); none when neither is given.
std::optional<std::string> ValueName(const Switches& switches) {
  if (switches.Has("/V") && switches.Has("/VE"))
    throw UsageError("Invalid syntax: /v and /ve together.");
  if (switches.Has("/VE")) return std::string();
  if (std::optional<std::string> name = switches.Value("/V")) return Utf8ToCp1252(*name);
  return std::nullopt;
}

std::string TypeName(RegType type) {
  switch (type) {
    case RegType::None:
      return "REG_NONE";
    case RegType::String:
      return "REG_SZ";
    case RegType::ExpandString:
      return "REG_EXPAND_SZ";
    case RegType::Binary:
      return "REG_BINARY";
    case RegType::DWord:
      return "REG_DWORD";
    case RegType::DWordBigEndian:
      return "REG_DWORD_BIG_ENDIAN";
    case RegType::Link:
      return "REG_LINK";
    case RegType::MultiString:
      return "REG_MULTI_SZ";
    case RegType::ResourceList:
      return "REG_RESOURCE_LIST";
    case RegType::FullResourceDescriptor:
      return "REG_FULL_RESOURCE_DESCRIPTOR";
    case RegType::ResourceRequirementsList:
      return "REG_RESOURCE_REQUIREMENTS_LIST";
    case RegType::QWord:
      return "REG_QWORD";
  }
  return "REG_" + std::to_string(static_cast<std::uint32_t>(type));
}

std::string DataText(const RegValue& value) {
  char number[16];
  switch (value.type) {
    case RegType::String:
    case RegType::ExpandString:
      return Cp1252ToUtf8(value.text);
    case RegType::DWord:
      std::snprintf(number, sizeof number, "0x%x", value.number);
      return number;
    default: {
      std::string hex;
      for (char byte : value.bytes) {
        std::snprintf(number, sizeof number, "%02X", static_cast<unsigned char>(byte));
        hex += number;
      }
      return hex;
    }
  }
}

bool Confirm(const std::string& question, std::istream& in, std::ostream& out) {
  out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(in, answer)) return false;
  answer = Upper(answer);
  return answer == "Y" || answer == "YES";
}

class Tool {
 public:
  Tool(const std::string& program, RegistryStore& store, std::istream& in, std::ostream& out)
      : program_(program), store_(store), in_(in), out_(out) {}

  int Run(const std::vector<std::string>& arguments) {
    const std::string command = Upper(arguments[0]);
    if (command == "/?" || command == "-H" || command == "--HELP") return Usage();
    if (arguments.size() < 2) throw UsageError("Invalid syntax.");
    if (command == "QUERY")
      return Query(ParseKey(arguments[1]), Switches(arguments, 2, {"/V"}, {"/VE", "/S"}));
    if (command == "ADD")
      return Add(ParseKey(arguments[1]), Switches(arguments, 2, {"/V", "/T", "/D"}, {"/VE", "/F"}));
    if (command == "DELETE")
      return Delete(ParseKey(arguments[1]), Switches(arguments, 2, {"/V"}, {"/VE", "/VA", "/F"}));
    if (command == "EXPORT") {
      if (arguments.size() < 3) throw UsageError("Invalid syntax: export needs a key and a file.");
      return Export(ParseKey(arguments[1]), arguments[2], Switches(arguments, 3, {}, {"/Y"}));
    }
    if (command == "IMPORT") {
      Switches(arguments, 2, {}, {});
      return Import(arguments[1]);
    }
    throw UsageError("Invalid syntax: unknown operation '" + arguments[0] + "'.");
  }

  int Usage() {
    out_ << "Usage: " << program_ << " OPERATION [arguments]\n"
         << "Works on the settings store (HKLM = HKEY_LOCAL_MACHINE, HKCU = HKEY_CURRENT_USER).\n\n"
         << "  query  KEY [/v NAME | /ve] [/s]\n"
         << "  add    KEY [/v NAME | /ve] [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA] [/f]\n"
         << "  delete KEY [/v NAME | /ve | /va] [/f]\n"
         << "  export KEY FILE [/y]\n"
         << "  import FILE\n\n"
         << "/v NAME the value NAME, /ve the default value, /va every value of the key, /s every\n"
         << "subkey too, /t the type (REG_SZ when not given), /d the data (a REG_DWORD in decimal\n"
         << "or with 0x in hexadecimal), /f and /y without asking.\n"
         << "Exit code 0 on success, 1 on failure.\n";
    return 0;
  }

 private:
  void RequireKey(const KeyName& key) {
    if (!store_.KeyExists(key.root, key.path)) throw std::runtime_error(kNotFound);
  }

  void PrintValue(const std::string& name, const RegValue& value) {
    out_ << "    " << (name.empty() ? "(Default)" : Cp1252ToUtf8(name)) << "    "
         << TypeName(value.type) << "    " << DataText(value) << "\n";
  }

  void PrintKey(const KeyName& key, bool recurse) {
    out_ << "\n" << Cp1252ToUtf8(key.Full()) << "\n";
    for (const auto& [name, value] : store_.Values(key.root, key.path)) PrintValue(name, value);
    std::vector<std::string> subKeys = store_.SubKeys(key.root, key.path);
    if (recurse) {
      for (const std::string& sub : subKeys) {
        PrintKey({key.root, key.path.empty() ? sub : key.path + "\\" + sub}, true);
      }
      return;
    }
    if (!subKeys.empty()) out_ << "\n";
    for (const std::string& sub : subKeys) out_ << Cp1252ToUtf8(key.Full() + "\\" + sub) << "\n";
  }

  int Query(const KeyName& key, const Switches& switches) {
    RequireKey(key);
    if (std::optional<std::string> name = ValueName(switches)) {
      for (const auto& [storedName, value] : store_.Values(key.root, key.path)) {
        if (!SameRegName(storedName, *name)) continue;
        out_ << "\n" << Cp1252ToUtf8(key.Full()) << "\n";
        PrintValue(storedName, value);
        out_ << "\n";
        return 0;
      }
      throw std::runtime_error(kNotFound);
    }
    PrintKey(key, switches.Has("/S"));
    out_ << "\n";
    return 0;
  }

  static RegValue MakeValue(const std::string& type, const std::string& data) {
    if (type == "REG_SZ") return RegValue::String(Utf8ToCp1252(data));
    if (type == "REG_EXPAND_SZ") return RegValue::ExpandString(Utf8ToCp1252(data));
    if (type != "REG_DWORD") {
      throw UsageError("Unsupported type " + type + " (REG_SZ, REG_EXPAND_SZ and REG_DWORD are).");
    }
    const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    const std::string digits = hex ? data.substr(2) : data;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
      throw std::runtime_error("ERROR: Invalid data '" + data +
                               "': a REG_DWORD is a number from 0 to 4294967295.");
    }
    const unsigned long long number = std::stoull(digits, nullptr, hex ? 16 : 10);
    if (number > 0xFFFFFFFFull) {
      throw std::runtime_error("ERROR: Invalid data '" + data +
                               "': a REG_DWORD is a number from 0 to 4294967295.");
    }
    return RegValue::DWord(static_cast<std::uint32_t>(number));
  }

  int Add(const KeyName& key, const Switches& switches) {
    std::optional<std::string> name = ValueName(switches);
    const std::string type = Upper(switches.Value("/T").value_or("REG_SZ"));
    const std::string data = switches.Value("/D").value_or(type == "REG_DWORD" ? "0" : "");
    if (!name) {
      if (switches.Has("/T") || switches.Has("/D"))
        throw UsageError("Invalid syntax: /t and /d need /v or /ve.");
      store_.CreateKey(key.root, key.path);
      out_ << kDone << "\n";
      return 0;
    }
    const RegValue value = MakeValue(type, data);
    if (!switches.Has("/F") && store_.KeyExists(key.root, key.path) &&
        store_.ReadValue(key.root, key.path, *name)) {
      if (!Confirm("Value " + (name->empty() ? std::string("(Default)") : Cp1252ToUtf8(*name)) +
                       " exists, overwrite",
                   in_, out_)) {
        out_ << "The operation was cancelled.\n";
        return 1;
      }
    }
    store_.WriteValue(key.root, key.path, *name, value);
    out_ << kDone << "\n";
    return 0;
  }

  int Delete(const KeyName& key, const Switches& switches) {
    RequireKey(key);
    std::optional<std::string> name = ValueName(switches);
    const bool allValues = switches.Has("/VA");
    if (name && allValues) throw UsageError("Invalid syntax: /va with /v or /ve.");
    std::string question;
    if (name) {
      if (!store_.ReadValue(key.root, key.path, *name)) throw std::runtime_error(kNotFound);
      question = "Delete the registry value " +
                 (name->empty() ? std::string("(Default)") : Cp1252ToUtf8(*name));
    } else if (allValues) {
      question = "Delete all values under the registry key " + Cp1252ToUtf8(key.Full());
    } else {
      if (key.path.empty()) throw UsageError("Invalid syntax: a root key cannot be deleted.");
      question = "Delete the registry key " + Cp1252ToUtf8(key.Full());
    }
    if (!switches.Has("/F") && !Confirm(question, in_, out_)) {
      out_ << "The operation was cancelled.\n";
      return 1;
    }
    if (name) {
      store_.DeleteValue(key.root, key.path, *name);
    } else if (allValues) {
      for (const auto& [valueName, value] : store_.Values(key.root, key.path)) {
        store_.DeleteValue(key.root, key.path, valueName);
      }
    } else {
      store_.DeleteKey(key.root, key.path);
    }
    out_ << kDone << "\n";
    return 0;
  }

  void Collect(const KeyName& key, RegHive& hive) {
    hive.CreateKey(key.path);
    for (const auto& [name, value] : store_.Values(key.root, key.path))
      hive.WriteValue(key.path, name, value);
    for (const std::string& sub : store_.SubKeys(key.root, key.path)) {
      Collect({key.root, key.path.empty() ? sub : key.path + "\\" + sub}, hive);
    }
  }

  int Export(const KeyName& key, const std::string& file, const Switches& switches) {
    RequireKey(key);
    if (!switches.Has("/Y") && std::ifstream(file).good() &&
        !Confirm("File " + file + " already exists. Overwrite", in_, out_)) {
      out_ << "The operation was cancelled.\n";
      return 1;
    }
    RegHive hive;
    Collect(key, hive);
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output << EncodeRegFileText(FormatRegText(key.root, hive));
    output.close();
    if (!output) throw std::runtime_error("ERROR: Cannot write " + file + ".");
    out_ << kDone << "\n";
    return 0;
  }

  int Import(const std::string& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) throw std::runtime_error("ERROR: Cannot open " + file + ".");
    std::stringstream bytes;
    bytes << input.rdbuf();
    // The whole file is read and checked before anything is changed.
    const std::vector<RegFileSection> sections =
        ParseRegText(DecodeRegFileBytes(bytes.str()), file);
    for (const RegFileSection& section : sections) {
      if (section.remove) {
        if (!section.path.empty()) store_.DeleteKey(section.root, section.path);
        continue;
      }
      store_.CreateKey(section.root, section.path);
      for (const RegFileEntry& entry : section.entries) {
        if (entry.value) {
          store_.WriteValue(section.root, section.path, entry.name, *entry.value);
        } else {
          store_.DeleteValue(section.root, section.path, entry.name);
        }
      }
    }
    out_ << kDone << "\n";
    return 0;
  }

  std::string program_;
  RegistryStore& store_;
  std::istream& in_;
  std::ostream& out_;
};

}  // namespace

int RunRegTool(const std::string& programName, const std::vector<std::string>& arguments,
               RegistryStore& store, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    if (arguments.empty()) throw UsageError("Invalid syntax.");
    return Tool(programName, store, in, out).Run(arguments);
  } catch (const UsageError& error) {
    err << "ERROR: " << error.what() << "\nType \"" << programName << " /?\" for usage.\n";
  } catch (const std::exception& error) {
    const std::string message = error.what();
    err << (message.starts_with("ERROR: ") ? message : "ERROR: " + Cp1252ToUtf8(message)) << "\n";
  }
  return 1;
}

}  // namespace plat
