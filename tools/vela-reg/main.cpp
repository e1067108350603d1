// vela-reg: the settings store on the command line, with the syntax of Windows' "reg" command.
// The store's files are where the wizard and the server find them; VELA_REGISTRY_DIR moves them.
#include <iostream>
#include <string>
#include <vector>

#include "platform/FileRegistry.h"
#include "platform/RegTool.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "vela-reg " << VELA_VERSION << '\n';
    return 0;
  }
  plat::FileRegistryStore store(plat::DefaultRegistryLocation());
  return plat::RunRegTool("vela-reg", arguments, store, std::cin, std::cout, std::cerr);
}
