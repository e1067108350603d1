#pragma once
// The process-wide claim list of database file names: at most one VelaDbCore of this process
// uses a given file at a time. Safe on any thread. It does not guard against other processes;
// the engine's file lock does that.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// How long a waiting claim sleeps before it looks at the list again.
inline constexpr std::chrono::milliseconds kClaimPollInterval{100};

// Waits, without limit, until no one in this process holds the name, then holds it. Names that
// differ only in the case of the letters A to Z are the same name. A thread that already holds
// the name waits forever, so a thread holds one claim per name at a time.
void ClaimDatabaseName(std::string_view name);

// Gives the name back; a name that is not held is ignored.
void ReleaseDatabaseName(std::string_view name);

// A copy of the claimed names, lower-cased, in the order they were claimed.
std::vector<std::string> ClaimedDatabaseNames();

}  // namespace vela
