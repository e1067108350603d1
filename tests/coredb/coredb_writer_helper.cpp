// Second process of the concurrent-writer test: works on velacore.db in the folder given as its
// first argument, with the account prefix given as its second.

#include <unistd.h>

#include <iostream>

#include "coredb/support/ConcurrentWriter.h"

int main(int argc, char** argv) {
  if (argc != 3 || ::chdir(argv[1]) != 0) {
    std::cerr << "usage: coredb_writer_helper FOLDER PREFIX\n";
    return 2;
  }
  const std::string problem = vela::test::WriteAccountsConcurrently(argv[2]);
  if (!problem.empty()) std::cerr << problem << '\n';
  return problem.empty() ? 0 : 1;
}
