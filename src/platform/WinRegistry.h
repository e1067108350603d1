#pragma once
// The settings store on the Windows registry: keys under HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER through RegCreateKeyExW, RegQueryValueExW, RegSetValueExW and
// RegDeleteValueW. Texts are converted between Windows-1252 and the registry's UTF-16. Every
// call goes to the registry, so changes by the server are seen at once. Failures raise
// ERegistryException.

#include "platform/Registry.h"

namespace plat {

class WinRegistryStore : public RegistryStore {
 public:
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
};

}  // namespace plat
