// Prepares the program folder of the browser test: velacore.db with the account "visitor"
// (password "opensesame") and the share "Holiday" of the media folder, open to every account,
// showing pictures, videos and WebM files.

#include <unistd.h>

#include <iostream>

#include "coredb/dbcore.h"

int main(int argc, char** argv) {
  if (argc != 3 || ::chdir(argv[1]) != 0) {
    std::cerr << "usage: browser_setup_helper FOLDER MEDIA_FOLDER\n";
    return 2;
  }
  try {
    vela::VelaDbCore core;
    core.AddUser("visitor", "opensesame", "", false, true, false, false, false, false, 20, "");
    core.AddShare("Holiday", argv[2], ":picture,:video,*.webm", false);
  } catch (const std::exception& error) {
    std::cerr << "browser_setup_helper: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
