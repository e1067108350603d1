// vdb: inspect, check and change database files from the command line.
// Exit codes: 0 success, 1 database error (the engine's message on stderr), 2 usage error.

#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Render.h"
#include "platform/Process.h"

namespace {

using vdb::tool::TCommandSpec;

// The match is exact and case-sensitive; null means no match. The result points into the vector
// passed in, so it is valid only while that vector lives unchanged.
const TCommandSpec* FindCommand(const std::vector<TCommandSpec>& commands,
                                const std::string& name) {
  for (const auto& command : commands) {
    if (command.Name == name) return &command;
  }
  return nullptr;
}

// Returns the exit code so that callers can report and leave in one statement. An empty
// commandName gives "Try 'vdb --help'", while "x" gives "Try 'vdb x --help'".
int Usage(const std::string& message, const std::string& commandName) {
  std::cerr << "vdb: " << message << '\n'
            << "Try 'vdb " << (commandName.empty() ? "" : commandName + " ") << "--help'.\n";
  return 2;
}

int Run(const std::vector<std::string>& words) {
  const std::vector<TCommandSpec> commands = vdb::tool::Commands();
  // Must come before words[0] is read, and also keeps words.begin() + 1 below in range.
  if (words.empty()) {
    std::cerr << vdb::tool::ToolHelp(commands);
    return 2;
  }
  const std::string& name = words[0];
  if (name == "--version") {
    std::cout << "vdb " << VELA_VERSION << '\n';
    return 0;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    // Words after the second are ignored: "help a b" shows the help of a.
    if (words.size() > 1) {
      const TCommandSpec* command = FindCommand(commands, words[1]);
      if (command == nullptr) return Usage("unknown command '" + words[1] + "'", "");
      std::cout << vdb::tool::CommandHelp(*command);
    } else {
      std::cout << vdb::tool::ToolHelp(commands);
    }
    return 0;
  }
  const TCommandSpec* command = FindCommand(commands, name);
  if (command == nullptr) return Usage("unknown command '" + name + "'", "");
  try {
    const vdb::tool::TArguments arguments =
        vdb::tool::ParseArguments(*command, {words.begin() + 1, words.end()});
    // Reached only when parsing succeeded; a usage error thrown there goes to the handler below
    // instead.
    if (arguments.Has("--help")) {
      std::cout << vdb::tool::CommandHelp(*command);
      return 0;
    }
    return command->Run(arguments);
  } catch (const vdb::tool::EUsageError& error) {
    return Usage(error.what(), name);
  } catch (const std::exception& error) {
    // Pushes out what the command printed before failing, so that it precedes the message when
    // both streams share a terminal.
    std::cout.flush();
    std::cerr << vdb::tool::ToTerminal(error.what()) << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Set before Run, which may write to standard output at once.
  plat::SetBinaryStandardOutput();
  const int code = Run(plat::Utf8Arguments(argc, argv));
  std::cout.flush();
  return code;
}
