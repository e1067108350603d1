#pragma once
// The platform services a model works with, handed over as one bundle. The bundle owns none
// of them; whoever builds it (the program entry, a test) keeps them alive for the model's life.
// The registry and the process are always given. A network service left out is one that is not
// available: the lookup finds no address, a request fails, the shell opens nothing.

#include "platform/Http.h"
#include "platform/Network.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"

namespace plat {

struct Services {
  RegistryStore* registry = nullptr;
  Process* process = nullptr;
  HostResolver* resolver = nullptr;
  HttpClient* http = nullptr;
  Shell* shell = nullptr;
};

}  // namespace plat
