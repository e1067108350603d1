#pragma once
// The command-line front end of the settings store, with the syntax of the Windows "reg"
// command: query, add, delete, export and import. Arguments and output are UTF-8; the store's
// text is Windows-1252. Returns the exit code: 0 on success, 1 on any failure or a refused
// confirmation, with the reason on `err`.

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace plat {

// `arguments` excludes the program name; `programName` appears in the usage text. Questions
// ("Yes/No") are answered from `in` unless /f (or /y for export) is given.
int RunRegTool(const std::string& programName, const std::vector<std::string>& arguments,
               RegistryStore& store, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace plat
