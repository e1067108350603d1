#pragma once
// A registry store held in memory, for tests and for programs that must not touch the
// machine's settings. A root can be made read-only to stand for a key the user may not change.

#include "platform/RegFile.h"
#include "platform/Registry.h"

namespace plat {

class MemoryRegistryStore : public RegistryStore {
 public:
  void SetReadOnly(RegRoot root, bool readOnly) { Root(root).readOnly = readOnly; }
  RegHive& Hive(RegRoot root) { return Root(root).hive; }

  bool KeyExists(RegRoot root, const std::string& path) override;
  bool MayChange(RegRoot root, const std::string& path) override;
  void CreateKey(RegRoot root, const std::string& path) override;
  bool DeleteKey(RegRoot root, const std::string& path) override;
  std::vector<std::string> SubKeys(RegRoot root, const std::string& path) override;
  std::vector<RegNamedValue> Values(RegRoot root, const std::string& path) override;
  std::optional<RegValue> ReadValue(RegRoot root, const std::string& path,
                                    const std::string& name) override;
  void WriteValue(RegRoot root, const std::string& path, const std::string& name,
                  const RegValue& value) override;
  bool DeleteValue(RegRoot root, const std::string& path, const std::string& name) override;

 private:
  struct RootData {
    RegHive hive;
    bool readOnly = false;
  };
  RootData& Root(RegRoot root) { return root == RegRoot::LocalMachine ? machine_ : user_; }
  RootData& Writable(RegRoot root, const std::string& what);

  RootData machine_;
  RootData user_;
};

}  // namespace plat
