/*
 * Turns the words after a command name into positional arguments and option values, and builds the
 * help texts from the same command specifications. The parser walks the words once, looks each
 * option up in the command's list and then in the common one, and takes as many following words as
 * its arity asks. Positional counts are checked only after the last word, so a call for help
 * succeeds with arguments missing. Whatever does not fit raises EUsageError, and nothing is
 * printed here.
 */
#include "Cli.h"

#include <algorithm>

namespace vdb::tool {

namespace {

// A bare "--" is not an option word, so callers that must stop at it test for it separately.
bool IsOptionWord(const std::string& word) { return word.size() > 2 && word.starts_with("--"); }

// The command's own options come first, so one of them would hide a common option of the same
// name. The pointer refers into the command or into the static list, so it holds as long as the
// command does.
const TOptionSpec* FindOption(const TCommandSpec& command, const std::string& name) {
  for (const auto& option : command.Options) {
    if (option.Name == name) return &option;
  }
  static const std::vector<TOptionSpec> kCommon = CommonOptions();
  for (const auto& option : kCommon) {
    if (option.Name == name) return &option;
  }
  return nullptr;
}

std::string OptionLines(const std::vector<TOptionSpec>& options) {
  std::string text;
  for (const auto& option : options) {
    std::string head = "  " + option.Name;
    const std::string help = option.Help;
    const auto split = help.find("  ");
    // The first double space parts the value names from the description: "NAME  use that index"
    // prints NAME beside the option and the rest from column 28. A flag's help is never split.
    if (option.Arity != TOptionSpec::kFlag && split != std::string::npos) {
      head += " " + help.substr(0, split);
      text += head + std::string(head.size() < 28 ? 28 - head.size() : 1, ' ') +
              help.substr(split + 2) + "\n";
    } else {
      text += head + std::string(head.size() < 28 ? 28 - head.size() : 1, ' ') + help + "\n";
    }
  }
  return text;
}

}  // namespace

const std::vector<std::string>& TArguments::Values(const std::string& option) const {
  // The static empty list lets an absent option return a reference that stays valid.
  static const std::vector<std::string> kNone;
  const auto found = options_.find(option);
  return found == options_.end() ? kNone : found->second;
}

std::optional<std::string> TArguments::Value(const std::string& option) const {
  const auto& values = Values(option);
  if (values.empty()) return std::nullopt;
  return values.back();
}

void TArguments::Add(const std::string& option, std::vector<std::string> values) {
  // The entry is made even when no values come, which is how Has sees a flag.
  auto& stored = options_[option];
  stored.insert(stored.end(), std::make_move_iterator(values.begin()),
                std::make_move_iterator(values.end()));
}

std::vector<TOptionSpec> CommonOptions() {
  return {
      {"--password", TOptionSpec::kOne, "P  the password of an encrypted database"},
      {"--help", TOptionSpec::kFlag, "show this help"},
  };
}

TArguments ParseArguments(const TCommandSpec& command, const std::vector<std::string>& words) {
  TArguments arguments;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (optionsEnded || !word.starts_with("--")) {
      arguments.Positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> inlineValue;
    // Only the first "=" splits: "--filter=A=1" gives the option --filter the value "A=1".
    if (const auto equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      inlineValue = word.substr(equals + 1);
    }
    const TOptionSpec* option = FindOption(command, name);
    if (option == nullptr) throw EUsageError("unknown option " + name);
    if (option->Name == "--help") {
      arguments.Add("--help", {});
      return arguments;  // the rest does not matter
    }
    std::vector<std::string> values;
    if (inlineValue) {
      if (option->Arity != TOptionSpec::kOne && option->Arity != TOptionSpec::kSeveral) {
        throw EUsageError("option " + name + " takes no value after \"=\"");
      }
      values.push_back(*inlineValue);
    } else if (option->Arity == TOptionSpec::kSeveral) {
      // With StopAtAssignment, "--key 5 Name=x" takes 5 and leaves Name=x to be read as a
      // positional argument.
      while (i + 1 < words.size() && !IsOptionWord(words[i + 1]) && words[i + 1] != "--" &&
             !(option->StopAtAssignment && words[i + 1].find('=') != std::string::npos)) {
        values.push_back(words[++i]);
      }
      if (values.empty()) throw EUsageError("option " + name + " needs a value");
    } else {
      // The words are taken as they stand, even those beginning with "--"; a flag takes none.
      for (int n = 0; n < option->Arity; ++n) {
        if (i + 1 >= words.size()) {
          throw EUsageError("option " + name +
                            (option->Arity == 1 ? " needs a value" : " needs two values"));
        }
        values.push_back(words[++i]);
      }
    }
    // Only flags are refused when repeated; the values of other options add up, and Value then
    // returns the last.
    if (option->Arity == TOptionSpec::kFlag && arguments.Has(name)) {
      throw EUsageError("option " + name + " given twice");
    }
    arguments.Add(option->Name, std::move(values));
  }
  const int count = static_cast<int>(arguments.Positional.size());
  if (count < command.MinPositional) throw EUsageError("missing arguments");
  if (command.MaxPositional >= 0 && count > command.MaxPositional) {
    throw EUsageError("unexpected argument '" + arguments.Positional[command.MaxPositional] + "'");
  }
  return arguments;
}

std::string CommandHelp(const TCommandSpec& command) {
  std::string text =
      "Usage: vdb " + command.Name + " " + command.Synopsis + "\n\n" + command.Description + "\n";
  std::vector<TOptionSpec> options = command.Options;
  const auto common = CommonOptions();
  options.insert(options.end(), common.begin(), common.end());
  text += "\nOptions:\n" + OptionLines(options);
  return text;
}

std::string ToolHelp(const std::vector<TCommandSpec>& commands) {
  std::string text =
      "Usage: vdb COMMAND FILE [ARGUMENTS] [OPTIONS]\n\n"
      "Inspects, checks and changes database files.\n\nCommands:\n";
  std::size_t width = 0;
  for (const auto& command : commands) width = std::max(width, command.Name.size());
  for (const auto& command : commands) {
    text += "  " + command.Name + std::string(width - command.Name.size() + 2, ' ') +
            command.Description.substr(0, command.Description.find('\n')) + "\n";
  }
  text +=
      "\n\"vdb COMMAND --help\" describes a command, \"vdb --version\" shows the version.\n"
      "Exit codes: 0 success, 1 database error, 2 usage error.\n";
  return text;
}

}  // namespace vdb::tool
