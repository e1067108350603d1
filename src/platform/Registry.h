#pragma once
// The settings store: keys of named, typed values under two roots, the way the Windows registry
// keeps them. `RegistryStore` is the storage behind it (a file store on this platform, a memory
// store in tests); `Registry` is the key-at-a-time access the wizard uses, with its reading rules.
// Failures raise ERegistryException. Neither class is safe to share between threads.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plat {

class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const std::string& message) : std::runtime_error(message) {}
};

// A store file that does not parse. Its message names the file and the line; the file is left
// as it is, so that the user can mend it, and no change is written until then.
class ERegistryFileDamaged : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

enum class RegRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegRootName(RegRoot root);

// The registry's type numbers, so that stored files and tools keep their meaning. Any other
// number is kept as it is, with its bytes.
enum class RegType : std::uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  DWord = 4,
  DWordBigEndian = 5,
  Link = 6,
  MultiString = 7,
  ResourceList = 8,
  FullResourceDescriptor = 9,
  ResourceRequirementsList = 10,
  QWord = 11,
};

// One value. Text types keep their text (Windows-1252) in `text`; a DWord keeps `number` (or,
// when it is not four bytes long, its bytes); every other type keeps its raw bytes in `bytes`,
// a MultiString its UTF-16LE items each ended by a zero and the whole by one more.
struct RegValue {
  RegType type = RegType::None;
  std::string text;
  std::uint32_t number = 0;
  std::string bytes;

  static RegValue String(std::string value) { return {RegType::String, std::move(value), 0, {}}; }
  static RegValue ExpandString(std::string value) {
    return {RegType::ExpandString, std::move(value), 0, {}};
  }
  static RegValue DWord(std::uint32_t value) { return {RegType::DWord, {}, value, {}}; }
  static RegValue Bytes(RegType type, std::string bytes) { return {type, {}, 0, std::move(bytes)}; }
  bool operator==(const RegValue&) const = default;
};

using RegNamedValue = std::pair<std::string, RegValue>;

// Key paths are written with backslashes, relative to the root; leading and trailing
// backslashes are ignored and names are matched without regard to ASCII letter case.
std::string NormalizeKeyPath(const std::string& path);
bool SameRegName(const std::string& a, const std::string& b);

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;

  virtual bool KeyExists(RegRoot root, const std::string& path) = 0;
  // Whether this user may change the key (the full access the wizard opens keys with).
  virtual bool MayChange(RegRoot root, const std::string& path) = 0;
  virtual void CreateKey(RegRoot root, const std::string& path) = 0;
  // Removes the key with its subkeys; false when it did not exist.
  virtual bool DeleteKey(RegRoot root, const std::string& path) = 0;
  // The direct subkeys' names.
  virtual std::vector<std::string> SubKeys(RegRoot root, const std::string& path) = 0;
  virtual std::vector<RegNamedValue> Values(RegRoot root, const std::string& path) = 0;
  virtual std::optional<RegValue> ReadValue(RegRoot root, const std::string& path,
                                            const std::string& name) = 0;
  // Creates the key when it is missing.
  virtual void WriteValue(RegRoot root, const std::string& path, const std::string& name,
                          const RegValue& value) = 0;
  // False when there was no such value.
  virtual bool DeleteValue(RegRoot root, const std::string& path, const std::string& name) = 0;
};

// One open key at a time, with the typed reading rules the wizard relies on: a text read accepts
// String and ExpandString (unexpanded) and ends at the first zero byte, an absent text reads
// empty; an integer read needs a DWord; a boolean is an integer, non-zero being true. Every other
// read of an absent or differently typed value fails. With no key open every text reads empty
// and every integer read fails.
class Registry {
 public:
  explicit Registry(RegistryStore& store) : store_(store) {}  // the store is not owned

  RegRoot RootKey() const { return root_; }
  // Also closes the open key.
  void SetRootKey(RegRoot root);

  // Opens a key with full access. A path starting with a backslash is taken from the root,
  // any other from the open key. Returns false when the key is missing (and not to be created)
  // or when this user may not change it.
  bool OpenKey(const std::string& path, bool canCreate);
  void CloseKey();
  bool KeyOpen() const { return open_; }
  const std::string& CurrentPath() const { return path_; }

  bool ValueExists(const std::string& name);
  std::string ReadString(const std::string& name);
  std::int32_t ReadInteger(const std::string& name);
  bool ReadBool(const std::string& name) { return ReadInteger(name) != 0; }
  void WriteString(const std::string& name, const std::string& text);
  void WriteExpandString(const std::string& name, const std::string& text);
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  bool DeleteValue(const std::string& name);

 private:
  void Write(const std::string& name, const RegValue& value);

  RegistryStore& store_;
  RegRoot root_ = RegRoot::CurrentUser;
  bool open_ = false;
  std::string path_;
};

}  // namespace plat
