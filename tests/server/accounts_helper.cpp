// Second process of the server's load test: in the folder given as its argument, adds accounts
// "load0", "load1", ... through VelaDbCore and removes every odd one again right after, until its
// standard input ends. Then prints the names it kept, one a line, and exits 0 (1 on an error).

#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "coredb/dbcore.h"

namespace {

bool InputEnded() {
  pollfd entry{0, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  char byte;
  return ::read(0, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || ::chdir(argv[1]) != 0) {
    std::cerr << "usage: accounts_helper FOLDER\n";
    return 2;
  }
  std::vector<std::string> kept;
  try {
    for (int number = 0; !InputEnded(); ++number) {
      const std::string name = "load" + std::to_string(number);
      vela::VelaDbCore core;
      core.AddUser(name, "pw", "", false, true, false, false, false, false, 20, "");
      if (number % 2 == 1) {
        core.GetUserByName(name)->Delete();
      } else {
        kept.push_back(name);
      }
    }
  } catch (const std::exception& error) {
    std::cerr << "accounts_helper: " << error.what() << '\n';
    return 1;
  }
  for (const auto& name : kept) std::cout << name << '\n';
  return 0;
}
