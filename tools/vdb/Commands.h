#pragma once
// The commands of the vdb tool. Each is a thin front end over the engine's public classes: the
// database and its file object for files, tables and indexes, the table cursor for rows. Text
// leaves and enters the database in its Windows-1252 code page and the terminal in UTF-8.
// Failures of the engine pass through with their own messages.

#include <vector>

#include "Cli.h"

namespace vdb::tool {

std::vector<TCommandSpec> Commands();

}  // namespace vdb::tool
