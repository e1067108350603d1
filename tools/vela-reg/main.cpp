// vela-reg: the settings store on the command line, with the syntax of Windows' "reg" command.
// The store is the one the wizard and the server use: the registry itself on Windows, elsewhere
// the files that VELA_REGISTRY_DIR may move.
#include <iostream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/RegTool.h"
#include "platform/SystemRegistry.h"

int main(int argc, char* argv[]) {
  plat::SetBinaryStandardOutput();
  const std::vector<std::string> arguments = plat::Utf8Arguments(argc, argv);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "vela-reg " << VELA_VERSION << '\n';
    return 0;
  }
  const std::unique_ptr<plat::RegistryStore> store = plat::MakeSystemRegistryStore();
  return plat::RunRegTool("vela-reg", arguments, *store, std::cin, std::cout, std::cerr);
}
