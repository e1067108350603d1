/*
 * Reads and changes the Windows registry for callers that name a root and a key path in code page
 * 1252 text. Paths are normalized and widened before each system call, and opened keys sit in a
 * TKey, so no handle outlives the method that opened it. ValueOf and DataOf translate between raw
 * registry data and RegValue in opposite directions and must stay in step. Keys that cannot be
 * opened for reading give empty results or false, while unexpected errors after that go through
 * Failure as ERegistryException.
 */
#include "platform/WinRegistry.h"

#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/SystemRegistry.h"
#include "platform/WinText.h"

namespace plat {
namespace {

// Every root other than LocalMachine ends up at the current user's.
HKEY RootHandle(RegRoot root) {
  return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::string KeyName(RegRoot root, const std::string& path) {
  return std::string(RegRootName(root)) + "\\" + NormalizeKeyPath(path);
}

[[noreturn]] void Failure(const std::string& what, RegRoot root, const std::string& path,
                          LSTATUS status) {
  throw ERegistryException(what + " " + KeyName(root, path) + ": system error " +
                           std::to_string(status));
}

// An open key, closed with its owner.
class TKey {
 public:
  TKey() = default;
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  ~TKey() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  // To be filled only once: a second open into the same object would overwrite the first handle,
  // which would then never be closed.
  HKEY* Out() { return &handle_; }
  HKEY Get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

// Hands the status back instead of throwing, because callers differ in what a missing key means to
// them. The access asked for matters: a key may open for reading and still refuse writing.
LSTATUS OpenKey(RegRoot root, const std::string& path, REGSAM access, TKey& key) {
  return RegOpenKeyExW(RootHandle(root), WideFromCp1252(NormalizeKeyPath(path)).c_str(), 0, access,
                       key.Out());
}

RegValue ValueOf(DWORD type, const std::vector<BYTE>& data) {
  RegValue value;
  value.type = static_cast<RegType>(type);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The division drops an odd last byte: 5 bytes make 2 characters, and the copy takes only
    // those 4 bytes.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    // The stored terminating zero is not part of the text; zeros inside it are kept.
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    value.text = Cp1252FromWide(text);
  } else if (type == REG_DWORD && data.size() == 4) {
    // The lowest byte comes first: 01 02 00 00 is 1 + 2 * 256 = 513.
    value.number =
        static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
        (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  } else {
    // A DWORD of another size is no number the readers can use: keep it as bytes.
    if (type == REG_DWORD) value.type = RegType::Binary;
    // Types without a case of their own keep their type number and their bytes unchanged, so
    // DataOf can write them back as they were.
    value.bytes.assign(data.begin(), data.end());
  }
  return value;
}

// The reverse of ValueOf. Texts get back the terminating zero that ValueOf removes, so "ab" takes
// 3 wide characters, 6 bytes.
std::vector<BYTE> DataOf(const RegValue& value) {
  std::vector<BYTE> data;
  if (value.type == RegType::String || value.type == RegType::ExpandString) {
    std::wstring text = WideFromCp1252(value.text);
    text.push_back(L'\0');
    data.resize(text.size() * sizeof(wchar_t));
    std::memcpy(data.data(), text.data(), data.size());
  } else if (value.type == RegType::DWord) {
    // Lowest byte first, as ValueOf reads it: 513 gives 01 02 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
      data.push_back(static_cast<BYTE>((value.number >> shift) & 0xFF));
    }
  } else {
    data.assign(value.bytes.begin(), value.bytes.end());
  }
  return data;
}

// The parent of a key path ("" for a key directly under the root).
std::string ParentPath(const std::string& path) {
  // "A\B\C" gives "A\B", then "A", then "", which stands for the root and ends the climb in
  // MayChange.
  const std::string normal = NormalizeKeyPath(path);
  const std::size_t slash = normal.rfind('\\');
  return slash == std::string::npos ? std::string() : normal.substr(0, slash);
}

}  // namespace

// True only for a key that opens for reading; one that denies it looks the same as a missing one.
bool WinRegistryStore::KeyExists(RegRoot root, const std::string& path) {
  TKey key;
  return OpenKey(root, path, KEY_READ, key) == ERROR_SUCCESS;
}

bool WinRegistryStore::MayChange(RegRoot root, const std::string& path) {
  // A missing key may be made where its nearest existing parent lets us add keys.
  std::string current = NormalizeKeyPath(path);
  // The path loses one part per round, so the loop normally ends at the root; the bound caps it in
  // any case.
  for (int depth = 0; depth < 512; ++depth) {
    // A fresh object for each round, since a TKey takes one handle only.
    TKey key;
    const LSTATUS status =
        OpenKey(root, current, depth == 0 ? KEY_ALL_ACCESS : KEY_CREATE_SUB_KEY, key);
    if (status == ERROR_SUCCESS) return true;
    // Only a missing key sends the search upwards. A key that exists but refuses the access
    // settles the answer, and so does a failure at the root itself.
    if (status != ERROR_FILE_NOT_FOUND || current.empty()) return false;
    current = ParentPath(current);
  }
  return false;
}

// Makes missing parents as well, and a key that already exists is no error. The handle is closed
// again on return.
void WinRegistryStore::CreateKey(RegRoot root, const std::string& path) {
  TKey key;
  const LSTATUS status =
      RegCreateKeyExW(RootHandle(root), WideFromCp1252(NormalizeKeyPath(path)).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) Failure("Cannot create key", root, path, status);
}

bool WinRegistryStore::DeleteKey(RegRoot root, const std::string& path) {
  // An empty path names the root itself, whose whole tree would be deleted below, so it is refused
  // first.
  if (NormalizeKeyPath(path).empty() || !KeyExists(root, path)) return false;
  const std::wstring wide = WideFromCp1252(NormalizeKeyPath(path));
  const LSTATUS status = RegDeleteTreeW(RootHandle(root), wide.c_str());
  if (status != ERROR_SUCCESS) Failure("Cannot delete key", root, path, status);
  // The tree call removes what lies below; the key itself may be left.
  RegDeleteKeyW(RootHandle(root), wide.c_str());
  return true;
}

std::vector<std::string> WinRegistryStore::SubKeys(RegRoot root, const std::string& path) {
  std::vector<std::string> names;
  TKey key;
  if (OpenKey(root, path, KEY_READ, key) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // Set anew in each round because the call replaces it with the length of the name it found.
    // Key names have at most 255 characters, so 256 leaves room for the zero.
    DWORD length = 256;
    const LSTATUS status =
        RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) Failure("Cannot list key", root, path, status);
    names.push_back(Cp1252FromWide(std::wstring_view(name, length)));
  }
  return names;
}

std::vector<RegNamedValue> WinRegistryStore::Values(RegRoot root, const std::string& path) {
  std::vector<RegNamedValue> values;
  TKey key;
  if (OpenKey(root, path, KEY_READ, key) != ERROR_SUCCESS) return values;
  DWORD maxName = 0;
  DWORD maxData = 0;
  RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &maxName, &maxData, nullptr, nullptr);
  for (DWORD index = 0;; ++index) {
    // The longest name is reported in characters without its zero, hence the extra one. The extra
    // data byte keeps the buffer from being empty when no value holds data.
    std::wstring name(maxName + 1, L'\0');
    std::vector<BYTE> data(maxData + 1);
    DWORD nameLength = maxName + 1;
    DWORD dataLength = maxData + 1;
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type,
                                         data.data(), &dataLength);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) Failure("Cannot list values of", root, path, status);
    // Cut to what this value really holds, since ValueOf takes the size of the vector as the
    // length of the data.
    data.resize(dataLength);
    values.emplace_back(Cp1252FromWide(std::wstring_view(name.data(), nameLength)),
                        ValueOf(type, data));
  }
  return values;
}

// Gives nothing when the key does not open or the value does not exist; other errors throw.
std::optional<RegValue> WinRegistryStore::ReadValue(RegRoot root, const std::string& path,
                                                    const std::string& name) {
  TKey key;
  if (OpenKey(root, path, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return std::nullopt;
  const std::wstring wideName = WideFromCp1252(name);
  std::vector<BYTE> data(256);
  // A value of 300 bytes fails the first call, which reports 300; the buffer grows to 302 and the
  // second call succeeds. The bound stops the loop if the value keeps growing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD type = 0;
    auto length = static_cast<DWORD>(data.size());
    const LSTATUS status =
        RegQueryValueExW(key.Get(), wideName.c_str(), nullptr, &type, data.data(), &length);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status == ERROR_MORE_DATA) {
      // Another program may grow the value between two calls: ask again with its new size.
      data.resize(static_cast<std::size_t>(length) + 2);
      continue;
    }
    if (status != ERROR_SUCCESS) Failure("Cannot read value '" + name + "' of", root, path, status);
    data.resize(length);
    return ValueOf(type, data);
  }
  // Reached only when all eight calls found more data than fits. Failure never returns, so no
  // result is needed here.
  Failure("Cannot read value '" + name + "' of", root, path, ERROR_MORE_DATA);
}

void WinRegistryStore::WriteValue(RegRoot root, const std::string& path, const std::string& name,
                                  const RegValue& value) {
  TKey key;
  // Creates the key if it is missing, so a caller need not call CreateKey first. Only the right to
  // set values is asked for.
  LSTATUS status =
      RegCreateKeyExW(RootHandle(root), WideFromCp1252(NormalizeKeyPath(path)).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) Failure("Cannot create key", root, path, status);
  const std::vector<BYTE> data = DataOf(value);
  status =
      RegSetValueExW(key.Get(), WideFromCp1252(name).c_str(), 0, static_cast<DWORD>(value.type),
                     data.data(), static_cast<DWORD>(data.size()));
  if (status != ERROR_SUCCESS) Failure("Cannot write value '" + name + "' of", root, path, status);
}

// Returns false when there was nothing to delete or the key does not open for writing, true once
// the value is gone.
bool WinRegistryStore::DeleteValue(RegRoot root, const std::string& path, const std::string& name) {
  TKey key;
  if (OpenKey(root, path, KEY_SET_VALUE, key) != ERROR_SUCCESS) return false;
  const LSTATUS status = RegDeleteValueW(key.Get(), WideFromCp1252(name).c_str());
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) Failure("Cannot delete value '" + name + "' of", root, path, status);
  return true;
}

std::unique_ptr<RegistryStore> MakeSystemRegistryStore() {
  // The store has no state of its own, so separate instances work on the same registry.
  return std::make_unique<WinRegistryStore>();
}

std::string SystemMachineSettingsFile() { return {}; }

}  // namespace plat
