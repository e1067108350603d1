/*
 * Backs the system registry with files; store and machine settings path both come from
 * DefaultRegistryLocation.
 */
#include "platform/FileRegistry.h"
#include "platform/SystemRegistry.h"

namespace plat {

std::unique_ptr<RegistryStore> MakeSystemRegistryStore() {
  return std::make_unique<FileRegistryStore>(DefaultRegistryLocation());
}

std::string SystemMachineSettingsFile() { return DefaultRegistryLocation().machineFile; }

}  // namespace plat
