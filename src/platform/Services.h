#pragma once
// The platform services a model works with, handed over as one bundle. The bundle owns none
// of them; whoever builds it (the program entry, a test) keeps them alive for the model's life.

#include "platform/Process.h"
#include "platform/Registry.h"

namespace plat {

struct Services {
  RegistryStore* registry = nullptr;
  Process* process = nullptr;
};

}  // namespace plat
