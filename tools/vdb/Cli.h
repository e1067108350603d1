#pragma once
// Command-line parsing of the vdb tool: each command declares its positional arguments and its
// options, and the parser turns the words after the command name into both or raises a usage
// error. Options may stand anywhere after the command; "--" ends them.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vdb::tool {

// A command line that does not fit the command; exit code 2.
class EUsageError : public std::runtime_error {
 public:
  explicit EUsageError(const std::string& message) : std::runtime_error(message) {}
};

struct TOptionSpec {
  enum TArity : int { kFlag = 0, kOne = 1, kTwo = 2, kSeveral = -1 };
  std::string Name;  // with its leading "--"
  TArity Arity = kFlag;
  std::string Help;  // one line; the value names come first ("NAME  what it does")
  // kSeveral: the values end at the next word beginning "--", and also at the next word holding
  // "=" when this is set.
  bool StopAtAssignment = false;
};

class TArguments {
 public:
  std::vector<std::string> Positional;

  bool Has(const std::string& option) const { return options_.count(option) != 0; }
  // The values of every occurrence of the option, in order.
  const std::vector<std::string>& Values(const std::string& option) const;
  // The last value of a one-value option, or nothing.
  std::optional<std::string> Value(const std::string& option) const;

  void Add(const std::string& option, std::vector<std::string> values);

 private:
  std::map<std::string, std::vector<std::string>> options_;
};

struct TCommandSpec {
  std::string Name;
  std::string Synopsis;     // after "vdb NAME "
  std::string Description;  // a few lines
  int MinPositional = 0;
  int MaxPositional = 0;  // -1: no limit
  std::vector<TOptionSpec> Options;
  std::function<int(const TArguments&)> Run;
};

// The options every command takes: --password and --help.
std::vector<TOptionSpec> CommonOptions();

// Parses the words after the command name; raises EUsageError.
TArguments ParseArguments(const TCommandSpec& command, const std::vector<std::string>& words);

std::string CommandHelp(const TCommandSpec& command);
std::string ToolHelp(const std::vector<TCommandSpec>& commands);

}  // namespace vdb::tool
