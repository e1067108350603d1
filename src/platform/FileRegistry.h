#pragma once
// The registry store of this platform. Each root is one file in the registry export format;
// every read takes the file as it is now (the server may have changed it), and every change
// rewrites it atomically (temporary file, flush, rename) while holding an exclusive lock on a
// lock file beside it, so readers never see half a file and concurrent writers, in this process
// or another, never lose each other's values.
//
// The per-user start-up key "Software\Microsoft\Windows\CurrentVersion\Run" is the desktop's
// autostart folder instead: its value "name" exists exactly when "name.desktop" does, and the
// value's text is that file's Exec line, so the desktop starts the program at login.

#include <string>
#include <utility>

#include "platform/RegFile.h"
#include "platform/Registry.h"

namespace plat {

// File-system paths of the store.
struct RegistryLocation {
  std::string machineFile;   // HKEY_LOCAL_MACHINE
  std::string userFile;      // HKEY_CURRENT_USER
  std::string autostartDir;  // the start-up key
};

// The environment variable that puts the whole store (both roots and the autostart folder)
// into one folder, for tests and demonstrations.
inline constexpr const char* kRegistryDirVariable = "VELA_REGISTRY_DIR";

// With VELA_REGISTRY_DIR set: "<dir>/HKEY_LOCAL_MACHINE.reg", "<dir>/HKEY_CURRENT_USER.reg" and
// "<dir>/autostart". Otherwise "/etc/brookfern/HKEY_LOCAL_MACHINE.reg" (only an administrator
// may change it), "$XDG_CONFIG_HOME/brookfern/HKEY_CURRENT_USER.reg" and
// "$XDG_CONFIG_HOME/autostart" ($XDG_CONFIG_HOME defaulting to "$HOME/.config").
RegistryLocation DefaultRegistryLocation();

// The start-up key's path.
inline constexpr const char* kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class FileRegistryStore : public RegistryStore {
 public:
  explicit FileRegistryStore(RegistryLocation location) : location_(std::move(location)) {}

  const RegistryLocation& Location() const { return location_; }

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

  // The root's keys as its file holds them now.
  RegHive ReadHive(RegRoot root);

 private:
  template <typename Change>
  auto Update(RegRoot root, Change change);
  const std::string& FileOf(RegRoot root) const;

  RegistryLocation location_;
};

}  // namespace plat
