#pragma once
// The settings store of the platform the program runs on: the Windows registry itself on
// Windows (WinRegistry.cpp), the files of FileRegistryStore elsewhere.

#include <memory>

#include "platform/Registry.h"

namespace plat {

std::unique_ptr<RegistryStore> MakeSystemRegistryStore();

}  // namespace plat
