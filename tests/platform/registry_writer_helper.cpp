// Writes COUNT values "PREFIX<i>" into one key of the file store in FOLDER, one write each.
// Usage: registry_writer_helper FOLDER PREFIX COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/FileRegistry.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string folder = argv[1];
  plat::FileRegistryStore store({folder + "/HKEY_LOCAL_MACHINE.reg",
                                 folder + "/HKEY_CURRENT_USER.reg", folder + "/autostart"});
  int count = std::atoi(argv[3]);
  try {
    for (int i = 0; i < count; ++i) {
      store.WriteValue(plat::RegRoot::LocalMachine, "Software\\Shared", argv[2] + std::to_string(i),
                       plat::RegValue::DWord(static_cast<std::uint32_t>(i)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
