/*
 * Runs one command in the style of reg against a RegistryStore. RunRegTool builds a Tool whose Run
 * parses the key and switches and hands them to one method per operation; failures travel as
 * exceptions, which RunRegTool turns into an error message and exit code 1. Arguments come in as
 * UTF-8, keys and values go to the store as Windows-1252, and output is converted back. Export
 * copies keys into a RegHive and writes that as a file, while import parses a whole file and
 * applies its sections to the store. Where a question is asked, it comes before the change it is
 * about.
 */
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

// Printed by the commands that change the store or write a file; a query prints just its results.
constexpr const char* kDone = "The operation completed successfully.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

// Marks mistakes in the command line itself, for which RunRegTool adds a hint at the usage text.
// Other failures are plain runtime errors without that hint.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Changes only the letters a to z, independent of the locale, so the bytes of other characters
// pass through in UTF-8 and Windows-1252 alike.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An empty path means the root itself; Full then leaves out the backslash.
struct KeyName {
  RegRoot root;
  std::string path;  // Windows-1252
  std::string Full() const {
    return std::string(RegRootName(root)) + (path.empty() ? "" : "\\" + path);
  }
};

KeyName ParseKey(const std::string& argument) {
  // Converted before it is split, since the path is kept in Windows-1252.
  const std::string text = Utf8ToCp1252(argument);
  const std::size_t slash = text.find('\\');
  // Without a backslash slash is npos and the whole text is the root. "hklm\Software" gives the
  // root HKLM and passes "\Software" to NormalizeKeyPath.
  const std::string root = Upper(text.substr(0, slash));
  KeyName key{RegRoot::CurrentUser,
              slash == std::string::npos ? "" : NormalizeKeyPath(text.substr(slash))};
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    // CurrentUser is preset above, so only this root needs setting; any name outside the four
    // spellings is refused.
    key.root = RegRoot::LocalMachine;
  } else if (root != "HKCU" && root != "HKEY_CURRENT_USER") {
    throw UsageError("Invalid key name.");
  }
  return key;
}

// A switch as "/NAME" in capitals, whether written "/name" or "-name" as reg accepts both.
std::string SwitchName(const std::string& argument) {
  // A lone "/" or "-" is too short to be a switch and stays as it is.
  if (argument.size() >= 2 && (argument[0] == '/' || argument[0] == '-'))
    return "/" + Upper(argument.substr(1));
  return argument;
}

// The switches of one command: "/v NAME", "/ve", "/t TYPE", "/d DATA", "/f", ...
class Switches {
 public:
  // The two lists say which switches the command knows, in capitals as SwitchName returns them:
  // those followed by a value and those standing alone. Anything else is refused, so no stray
  // argument is silently ignored.
  Switches(const std::vector<std::string>& arguments, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags) {
    for (std::size_t i = first; i < arguments.size(); ++i) {
      const std::string name = SwitchName(arguments[i]);
      if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
        if (i + 1 >= arguments.size())
          throw UsageError("Invalid syntax: " + arguments[i] + " needs a value.");
        if (values_.count(name))
          throw UsageError("Invalid syntax: " + arguments[i] + " given twice.");
        // The next argument is taken whatever it looks like, so "/d -5" stores "-5" and "/v /f"
        // names a value "/f".
        values_[name] = arguments[++i];
      } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        // A repeated flag does no harm, since Has asks only whether it is there.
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
  // An empty name means the default value, which differs from no name at all: with the latter a
  // command works on the key as a whole.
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
  // A type number without a name above is shown in decimal, so 100 gives "REG_100". Imported files
  // can bring such types, as "hex(...)" accepts any number.
  return "REG_" + std::to_string(static_cast<std::uint32_t>(type));
}

std::string HexText(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (char byte : bytes) {
    // Without the cast a byte of 0x80 or more could be sign-extended and print more than two
    // digits.
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
    hex += digits;
  }
  return hex;
}

// Bytes as a number, the first byte least significant unless `bigEndian`.
std::uint64_t NumberOfBytes(const std::string& bytes, bool bigEndian) {
  // The bytes 01 00 00 00 give 1, or 16777216 when `bigEndian`. At most 8 bytes fit; the callers
  // check for exactly 4 or 8.
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    number =
        (number << 8) | static_cast<unsigned char>(bytes[bigEndian ? i : bytes.size() - 1 - i]);
  }
  return number;
}

std::string NumberText(std::uint64_t number) {
  // Room for "0x", 16 digits and the terminating zero.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(number));
  return text;
}

// The data as reg shows it: texts as they are, numbers in hexadecimal with 0x, the items of a
// REG_MULTI_SZ joined by "\0", any other data as hexadecimal digits.
std::string DataText(const RegValue& value) {
  switch (value.type) {
    case RegType::String:
    case RegType::ExpandString:
      return Cp1252ToUtf8(value.text);
    case RegType::DWord:
      // Bytes are present when the data was not four bytes long and so has no number to show.
      return value.bytes.empty() ? NumberText(value.number) : HexText(value.bytes);
    case RegType::DWordBigEndian:
      // A length that does not suit the type is shown as plain digits, so malformed data is still
      // visible.
      return value.bytes.size() == 4 ? NumberText(NumberOfBytes(value.bytes, true))
                                     : HexText(value.bytes);
    case RegType::QWord:
      return value.bytes.size() == 8 ? NumberText(NumberOfBytes(value.bytes, false))
                                     : HexText(value.bytes);
    case RegType::MultiString: {
      std::string text;
      // The separator is a visible backslash and a 0, two characters, so "a" and "b" show as a\0b;
      // Add splits at the same two characters by default.
      for (const std::string& item : MultiStringItems(value))
        text += (text.empty() ? "" : "\\0") + Cp1252ToUtf8(item);
      return text;
    }
    default:
      return HexText(value.bytes);
  }
}

bool Confirm(const std::string& question, std::istream& in, std::ostream& out) {
  out << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // The end of the input counts as No, so a script that gives no answer changes nothing.
  if (!std::getline(in, answer)) return false;
  answer = Upper(answer);
  return answer == "Y" || answer == "YES";
}

// Carries out one command. The methods return the exit code, 1 only when the user declines a
// question, and throw on every other failure. The store and streams are held by reference and must
// outlive the object.
class Tool {
 public:
  Tool(const std::string& program, RegistryStore& store, std::istream& in, std::ostream& out)
      : program_(program), store_(store), in_(in), out_(out) {}

  int Run(const std::vector<std::string>& arguments) {
    // The list must not be empty; RunRegTool refuses that before calling.
    const std::string command = Upper(arguments[0]);
    if (command == "/?" || command == "-?" || command == "-H" || command == "--HELP")
      return Usage();
    // Comes before the key is parsed, as "/?" would otherwise be refused as an invalid key name.
    if (arguments.size() == 2 && SwitchName(arguments[1]) == "/?") return Help(command);
    if (arguments.size() < 2) throw UsageError("Invalid syntax.");
    // The switches differ by command: /s is a flag here but takes a separator in "add".
    if (command == "QUERY")
      return Query(ParseKey(arguments[1]), Switches(arguments, 2, {"/V"}, {"/VE", "/S"}));
    if (command == "ADD") {
      return Add(ParseKey(arguments[1]),
                 Switches(arguments, 2, {"/V", "/T", "/S", "/D"}, {"/VE", "/F"}));
    }
    if (command == "DELETE")
      return Delete(ParseKey(arguments[1]), Switches(arguments, 2, {"/V"}, {"/VE", "/VA", "/F"}));
    if (command == "EXPORT") {
      if (arguments.size() < 3) throw UsageError("Invalid syntax: export needs a key and a file.");
      return Export(ParseKey(arguments[1]), arguments[2], Switches(arguments, 3, {}, {"/Y"}));
    }
    if (command == "IMPORT") {
      // Built only for its checks: with both lists empty, any argument after the file raises a
      // UsageError.
      Switches(arguments, 2, {}, {});
      return Import(arguments[1]);
    }
    throw UsageError("Invalid syntax: unknown operation '" + arguments[0] + "'.");
  }

  int Usage() {
    out_ << "Usage: " << program_ << " OPERATION [arguments]\n"
         << "Works on the settings store of this computer. It has two roots, by design: HKLM\n"
         << "(HKEY_LOCAL_MACHINE) and HKCU (HKEY_CURRENT_USER); the other roots of the Windows\n"
         << "registry (HKCR, HKU, HKCC) do not exist here. Switches start with / or -.\n\n"
         // Two spaces after the longest name too, so that help2man makes each line its own item.
         << "  query   KEY [/v NAME | /ve] [/s]\n"
         << "  add     KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
         << "  delete  KEY [/v NAME | /ve | /va] [/f]\n"
         << "  export  KEY FILE [/y]\n"
         << "  import  FILE\n\n"
         << "\"" << program_ << " OPERATION /?\" describes one operation.\n"
         << "Exit code 0 on success, 1 on failure.\n";
    return 0;
  }

  // Expects the command in capitals, as Run passes it. An unknown one is an error here too.
  int Help(const std::string& command) {
    const std::string keyHelp =
        "  KEY  ROOT\\PATH, ROOT being HKLM or HKCU (the store's two roots, by design).\n";
    if (command == "QUERY") {
      out_ << program_ << " query KEY [/v NAME | /ve] [/s]\n\n"
           << "Shows the values of a key (the default value first) and its subkeys.\n\n"
           << keyHelp << "  /v   only the value NAME (letter case does not matter)\n"
           << "  /ve  only the default value; \"(value not set)\" when there is none\n"
           << "  /s   every subkey too, with its values\n";
    } else if (command == "ADD") {
      out_ << program_ << " add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n\n"
           << "Creates a key, or sets a value (the default value when neither /v nor /ve is\n"
           << "given but /t or /d is).\n\n"
           << keyHelp << "  /v   the value NAME\n  /ve  the default value\n"
           << "  /t   REG_SZ (when not given), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
           << "       REG_DWORD_LITTLE_ENDIAN, REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY or\n"
           << "       REG_NONE\n"
           << "  /s   the character between the items of a REG_MULTI_SZ (\\0 when not given)\n"
           << "  /d   the data: a number in decimal or with 0x in hexadecimal for REG_DWORD and\n"
           << "       REG_QWORD, hexadecimal digits for REG_BINARY, text for the others\n"
           << "  /f   overwrite an existing value without asking\n";
    } else if (command == "DELETE") {
      out_ << program_ << " delete KEY [/v NAME | /ve | /va] [/f]\n\n"
           << "Deletes a key with its subkeys, or values of it.\n\n"
           << keyHelp << "  /v   the value NAME\n  /ve  the default value\n"
           << "  /va  every value of the key\n  /f   without asking\n";
    } else if (command == "EXPORT") {
      out_ << program_ << " export KEY FILE [/y]\n\n"
           << "Writes the key with its subkeys into FILE, as regedit exports it (\"Windows\n"
           << "Registry Editor Version 5.00\", UTF-16LE).\n\n"
           << keyHelp << "  /y   overwrite FILE without asking\n";
    } else if (command == "IMPORT") {
      out_ << program_ << " import FILE\n\n"
           << "Reads a file exported by regedit or reg (version 5 or REGEDIT4) into the store.\n"
           << "Keys of roots other than HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are refused.\n";
    } else {
      throw UsageError("Invalid syntax: unknown operation '" + command + "'.");
    }
    return 0;
  }

 private:
  // Stops a command on a missing key before it prints, asks or writes anything.
  void RequireKey(const KeyName& key) {
    if (!store_.KeyExists(key.root, key.path)) throw std::runtime_error(kNotFound);
  }

  void PrintValue(const std::string& name, const RegValue& value) {
    out_ << "    " << Shown(name) << "    " << TypeName(value.type) << "    " << DataText(value)
         << "\n";
  }

  void PrintKey(const KeyName& key, bool recurse) {
    out_ << "\n" << Cp1252ToUtf8(key.Full()) << "\n";
    std::vector<RegNamedValue> values = store_.Values(key.root, key.path);
    // Moves the default value to the front; being stable, it leaves the others in the store's
    // order.
    std::stable_partition(values.begin(), values.end(),
                          [](const RegNamedValue& value) { return value.first.empty(); });
    for (const auto& [name, value] : values) PrintValue(name, value);
    std::vector<std::string> subKeys = store_.SubKeys(key.root, key.path);
    if (recurse) {
      for (const std::string& sub : subKeys) {
        // Below a root the path is the bare subkey name, without a leading backslash. Each level
        // prints its own heading, so the list of subkeys further down is needed only without
        // recursion.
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
      // Prints the name as it is stored, which may differ in letter case from the one asked for.
      for (const auto& [storedName, value] : store_.Values(key.root, key.path)) {
        if (!SameRegName(storedName, *name)) continue;
        out_ << "\n" << Cp1252ToUtf8(key.Full()) << "\n";
        PrintValue(storedName, value);
        out_ << "\n";
        return 0;
      }
      // An unset default value is not a failure: the key exists, so a placeholder line is shown
      // with exit code 0. A missing named value ends in the error instead.
      if (name->empty()) {
        out_ << "\n"
             << Cp1252ToUtf8(key.Full()) << "\n    (Default)    REG_SZ    (value not set)\n\n";
        return 0;
      }
      throw std::runtime_error(kNotFound);
    }
    PrintKey(key, switches.Has("/S"));
    out_ << "\n";
    return 0;
  }

  // The text starts with "ERROR: ", so RunRegTool prints it without a conversion; data is still
  // the UTF-8 argument as typed.
  [[noreturn]] static void InvalidData(const std::string& data, const std::string& what) {
    throw std::runtime_error("ERROR: Invalid data '" + data + "': " + what);
  }

  // A number in decimal, or in hexadecimal after 0x, up to `maximum`.
  static std::uint64_t Number(const std::string& data, std::uint64_t maximum,
                              const std::string& what) {
    // "0x" with nothing after it counts as decimal and is then refused for its x.
    const bool hex = data.size() > 2 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
    const std::string digits = hex ? data.substr(2) : data;
    // 16 hexadecimal or 20 decimal digits are enough for the largest 64-bit number; longer input
    // is refused even if it only has leading zeros.
    if (digits.empty() || digits.size() > (hex ? 16u : 20u) ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
      InvalidData(data, what);
    }
    std::uint64_t number = 0;
    for (char digit : digits) {
      // Setting bit 0x20 turns a capital into its small letter, so F and f both give 15.
      const std::uint64_t value =
          static_cast<std::uint64_t>(digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10);
      // Tested before multiplying, as an overflow would wrap unnoticed. With a maximum of
      // 4294967295, the last digit of 4294967296 compares 429496729 with (4294967295 - 6) / 10 =
      // 429496728 and is refused; a last digit of 5 gives 429496729 and passes.
      if (number > (maximum - value) / (hex ? 16 : 10)) InvalidData(data, what);
      number = number * (hex ? 16 : 10) + value;
    }
    return number;
  }

  // 258 (0x102) in 4 bytes gives 02 01 00 00.
  static std::string LittleEndian(std::uint64_t number, std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((number >> (8 * i)) & 0xFF);
    return bytes;
  }

  // Turns the text of /d into a value of the type, which must be in capitals. Bad data raises a
  // runtime error, an unknown type a UsageError.
  static RegValue MakeValue(const std::string& type, const std::string& data,
                            const std::string& separator) {
    constexpr const char* kDWordRange = "a REG_DWORD is a number from 0 to 4294967295.";
    if (type == "REG_SZ") return RegValue::String(Utf8ToCp1252(data));
    if (type == "REG_EXPAND_SZ") return RegValue::ExpandString(Utf8ToCp1252(data));
    if (type == "REG_DWORD" || type == "REG_DWORD_LITTLE_ENDIAN")
      return RegValue::DWord(static_cast<std::uint32_t>(Number(data, 0xFFFFFFFFu, kDWordRange)));
    if (type == "REG_DWORD_BIG_ENDIAN") {
      // Number has checked the range, so four bytes hold it; reversed, 1 becomes 00 00 00 01.
      std::string bytes = LittleEndian(Number(data, 0xFFFFFFFFu, kDWordRange), 4);
      std::reverse(bytes.begin(), bytes.end());
      return RegValue::Bytes(RegType::DWordBigEndian, bytes);
    }
    if (type == "REG_QWORD") {
      return RegValue::Bytes(
          RegType::QWord,
          LittleEndian(Number(data, UINT64_MAX, "a REG_QWORD is a number from 0 to 2^64-1."), 8));
    }
    if (type == "REG_BINARY") {
      if (data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        InvalidData(data, "a REG_BINARY is written in hexadecimal digits.");
      // An odd count of digits has an implied leading zero, as reg reads it.
      const std::string digits = (data.size() % 2 ? "0" : "") + data;
      // Each pair of digits is one byte: "ABC" is padded to "0ABC" and gives 0A BC. Empty data
      // gives an empty value. The digits were checked above, so stoi cannot fail.
      std::string bytes;
      for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
      return RegValue::Bytes(RegType::Binary, bytes);
    }
    if (type == "REG_MULTI_SZ") {
      std::vector<std::string> items;
      std::string text = Utf8ToCp1252(data);
      const std::string split = Utf8ToCp1252(separator);
      // "a\0b" with the separator \0 gives "a" and "b". A separator at the very end is accepted,
      // because start then equals the size, while one at the beginning or two in a row leave an
      // empty item and are refused. Empty data gives an empty list.
      for (std::size_t start = 0; start < text.size();) {
        // At the last item find returns npos, which min turns into the end of the text.
        std::size_t end = std::min(text.find(split, start), text.size());
        if (end == start) InvalidData(data, "an item of a REG_MULTI_SZ is empty.");
        items.push_back(text.substr(start, end - start));
        start = end == text.size() ? end : end + split.size();
      }
      return MultiStringValue(items);
    }
    // Stored as UTF-16LE text with its terminating zero: "A" gives 41 00 00 00.
    if (type == "REG_NONE")
      return RegValue::Bytes(RegType::None, Utf16LeBytes(Utf8ToCp1252(data) + '\0'));
    throw UsageError("Invalid type " + type + ".");
  }

  // The name of the value of that name as stored, or nothing.
  std::optional<std::string> StoredName(const KeyName& key, const std::string& name) {
    // A key that does not exist yet has no value to overwrite, so Add goes on without a question.
    if (!store_.KeyExists(key.root, key.path)) return std::nullopt;
    for (const auto& [storedName, value] : store_.Values(key.root, key.path)) {
      if (SameRegName(storedName, name)) return storedName;
    }
    return std::nullopt;
  }

  static std::string Shown(const std::string& name) {
    return name.empty() ? std::string("(Default)") : Cp1252ToUtf8(name);
  }

  int Add(const KeyName& key, const Switches& switches) {
    std::optional<std::string> name = ValueName(switches);
    // Data or a type without a value name set the default value, as with reg.
    if (!name && (switches.Has("/T") || switches.Has("/D"))) name = std::string();
    // With neither a value name nor data the command only creates the key, and /f has no effect.
    if (!name) {
      if (switches.Has("/S")) throw UsageError("Invalid syntax: /s needs a REG_MULTI_SZ.");
      store_.CreateKey(key.root, key.path);
      out_ << kDone << "\n";
      return 0;
    }
    const std::string type = Upper(switches.Value("/T").value_or("REG_SZ"));
    const std::optional<std::string> separator = switches.Value("/S");
    if (separator && type != "REG_MULTI_SZ")
      throw UsageError("Invalid syntax: /s is for REG_MULTI_SZ only.");
    if (separator && separator->empty()) throw UsageError("Invalid syntax: /s needs a separator.");
    // Numbers default to 0 because Number refuses empty text. The prefix covers all three
    // REG_DWORD names; a made-up one is refused by MakeValue.
    const bool number = type.starts_with("REG_DWORD") || type == "REG_QWORD";
    // Built before the question, so invalid data is reported without asking to overwrite first.
    const RegValue value = MakeValue(type, switches.Value("/D").value_or(number ? "0" : ""),
                                     separator.value_or("\\0"));
    if (!switches.Has("/F")) {
      if (std::optional<std::string> stored = StoredName(key, *name)) {
        if (!Confirm("Value " + Shown(*stored) + " exists, overwrite", in_, out_)) {
          out_ << "The operation was cancelled.\n";
          return 1;
        }
      }
    }
    store_.WriteValue(key.root, key.path, *name, value);
    out_ << kDone << "\n";
    return 0;
  }

  int Delete(const KeyName& key, const Switches& switches) {
    // Runs before the switches are combined, so a missing key is reported first.
    RequireKey(key);
    std::optional<std::string> name = ValueName(switches);
    const bool allValues = switches.Has("/VA");
    if (name && allValues) throw UsageError("Invalid syntax: /va with /v or /ve.");
    std::string question;
    if (name) {
      // Looked up even with /f: deleting a value that is not there is an error, and the question
      // shows the stored spelling.
      std::optional<std::string> stored = StoredName(key, *name);
      if (!stored) throw std::runtime_error(kNotFound);
      question = "Delete the registry value " + Shown(*stored);
    } else if (allValues) {
      question = "Delete all values under the registry key " + Cp1252ToUtf8(key.Full());
    } else {
      // The root itself stays, even with /f; only its values or subkeys can be deleted.
      if (key.path.empty()) throw UsageError("Invalid syntax: a root key cannot be deleted.");
      question = "Delete the registry key " + Cp1252ToUtf8(key.Full());
    }
    // With /f the question is skipped and no input is read.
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
    // Creating the key first keeps keys without values in the export and puts each parent's
    // section above those of its subkeys.
    hive.CreateKey(key.path);
    for (const auto& [name, value] : store_.Values(key.root, key.path))
      hive.WriteValue(key.path, name, value);
    for (const std::string& sub : store_.SubKeys(key.root, key.path)) {
      Collect({key.root, key.path.empty() ? sub : key.path + "\\" + sub}, hive);
    }
  }

  int Export(const KeyName& key, const std::string& file, const Switches& switches) {
    RequireKey(key);
    // A file that can be opened for reading counts as existing; /y skips that test and the
    // question.
    if (!switches.Has("/Y") && std::ifstream(file).good() &&
        !Confirm("File " + file + " already exists. Overwrite", in_, out_)) {
      out_ << "The operation was cancelled.\n";
      return 1;
    }
    RegHive hive;
    // Everything is read from the store before the file is opened, so an error while reading
    // leaves an existing file as it was.
    Collect(key, hive);
    // Binary mode keeps the line ends and UTF-16 bytes exactly as EncodeRegFileText made them.
    std::ofstream output(file, std::ios::binary | std::ios::trunc);
    output << EncodeRegFileText(FormatRegText(key.root, hive));
    // Closing writes out what is still buffered, so the test after it also catches a full disk or
    // a failed open.
    output.close();
    if (!output) throw std::runtime_error("ERROR: Cannot write " + file + ".");
    out_ << kDone << "\n";
    return 0;
  }

  int Import(const std::string& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) throw std::runtime_error("ERROR: Cannot open " + file + ".");
    std::stringstream bytes;
    // An empty file adds nothing, and ParseRegText then refuses the empty text.
    bytes << input.rdbuf();
    // The whole file is read and checked before anything is changed.
    const std::vector<RegFileSection> sections =
        ParseRegText(DecodeRegFileBytes(bytes.str()), file);
    // Sections are applied in file order, so of two settings for the same value the later one
    // wins.
    for (const RegFileSection& section : sections) {
      if (section.remove) {
        // A removal that names only a root is passed over, as a root cannot be deleted.
        if (!section.path.empty()) store_.DeleteKey(section.root, section.path);
        continue;
      }
      store_.CreateKey(section.root, section.path);
      for (const RegFileEntry& entry : section.entries) {
        if (entry.value) {
          store_.WriteValue(section.root, section.path, entry.name, *entry.value);
        } else {
          // An entry without data, written as "name"=-, deletes that value.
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
    // Run reads the first argument without a check, so an empty list is refused here.
    if (arguments.empty()) throw UsageError("Invalid syntax.");
    return Tool(programName, store, in, out).Run(arguments);
  } catch (const UsageError& error) {
    // UsageError derives from std::runtime_error, so its handler must stay ahead of the general
    // one or the usage hint would be lost.
    err << "ERROR: " << error.what() << "\nType \"" << programName << " /?\" for usage.\n";
  } catch (const std::exception& error) {
    const std::string message = error.what();
    // Messages built in Tool already have the prefix and pass unchanged; others are converted from
    // Windows-1252 and get it here.
    err << (message.starts_with("ERROR: ") ? message : "ERROR: " + Cp1252ToUtf8(message)) << "\n";
  }
  // Reached only after an exception, as a finished command has returned its own code.
  return 1;
}

}  // namespace plat
