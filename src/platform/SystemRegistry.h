#pragma once
// The settings store of the platform the program runs on: the Windows registry itself on
// Windows (WinRegistry.cpp), the files of FileRegistryStore elsewhere.

#include <memory>
#include <string>

#include "platform/Registry.h"

namespace plat {

std::unique_ptr<RegistryStore> MakeSystemRegistryStore();
// The file whose changes show that the per-machine settings may have changed; empty where the
// store is no file of its own (the Windows registry), so that a reader asks the store each time.
std::string SystemMachineSettingsFile();

}  // namespace plat
