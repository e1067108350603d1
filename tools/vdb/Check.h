#pragma once
// The integrity check of a database file. It opens the file through the engine's file object,
// reads every structure with the engine's format code and verifies what the engine relies on:
// the directory and table headers (counts, field types and sizes, names, key field numbers),
// record-tab and index-tab chains and their lengths, fixed parts and blob areas inside the file,
// compressed or encrypted blob values that decode, every index chain visiting each live record
// once and in key order under the current collation, unique indexes without equal keys, and the
// AutoInc counter not below any stored value. Each problem is one line of text; the check never
// trusts a count or an offset it has not range-checked, so a damaged file gives problems, not a
// crash.
//
// The check holds the file's write lock while it reads (unless the file is read-only), so that
// no writer changes the file under it.

#include <optional>
#include <string>
#include <vector>

namespace vdb::tool {

class TProgress;

// Every problem found, one line each; none for a sound file. A file that is no database, or
// whose structures cannot be opened, gives the engine's message as its one problem. Raises the
// engine's errors when the file cannot be opened at all, for a missing or wrong password
// ("Access denied"), and when the write lock cannot be had. The progress is optional.
std::vector<std::string> CheckDatabase(const std::string& fileName,
                                       const std::optional<std::string>& password,
                                       TProgress* progress);

}  // namespace vdb::tool
