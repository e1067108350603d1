/*
 * Serves registry calls from two hives in memory, one for the local machine and one for any other
 * root. Reads go straight to the hive, while changes pass through Writable first, so a read-only
 * root throws before its hive is touched.
 */
#include "platform/MemoryRegistry.h"

namespace plat {

// Returns a reference, so the caller changes the stored hive itself; what only fills the error
// message.
MemoryRegistryStore::RootData& MemoryRegistryStore::Writable(RegRoot root,
                                                             const std::string& what) {
  RootData& data = Root(root);
  if (data.readOnly) throw ERegistryException("Failed to set data for '" + what + "'");
  return data;
}

bool MemoryRegistryStore::KeyExists(RegRoot root, const std::string& path) {
  return Root(root).hive.KeyExists(path);
}

// The path is ignored because read-only applies to a whole root.
bool MemoryRegistryStore::MayChange(RegRoot root, const std::string&) {
  return !Root(root).readOnly;
}

void MemoryRegistryStore::CreateKey(RegRoot root, const std::string& path) {
  Writable(root, path).hive.CreateKey(path);
}

// On a read-only root this throws even for an absent key, as the check precedes the lookup.
bool MemoryRegistryStore::DeleteKey(RegRoot root, const std::string& path) {
  return Writable(root, path).hive.DeleteKey(path);
}

std::vector<std::string> MemoryRegistryStore::SubKeys(RegRoot root, const std::string& path) {
  return Root(root).hive.SubKeys(path);
}

std::vector<RegNamedValue> MemoryRegistryStore::Values(RegRoot root, const std::string& path) {
  return Root(root).hive.Values(path);
}

std::optional<RegValue> MemoryRegistryStore::ReadValue(RegRoot root, const std::string& path,
                                                       const std::string& name) {
  return Root(root).hive.ReadValue(path, name);
}

void MemoryRegistryStore::WriteValue(RegRoot root, const std::string& path, const std::string& name,
                                     const RegValue& value) {
  // Passes the value's name, so the error names the value rather than its key.
  Writable(root, name).hive.WriteValue(path, name, value);
}

bool MemoryRegistryStore::DeleteValue(RegRoot root, const std::string& path,
                                      const std::string& name) {
  return Writable(root, name).hive.DeleteValue(path, name);
}

}  // namespace plat
