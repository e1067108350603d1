#pragma once
// Reading rows of velacore.db through the independent format walker, for checks that must not
// rest on the engine under test.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "coredb/support/FormatWalker.h"

namespace vela::test {

// The live rows of "usershareacl" as (share id, account id) pairs.
std::set<std::pair<std::int64_t, std::int64_t>> AccessRows(const std::string& path = "velacore.db");

// The live record of "users" with that login name; fails the walk when there is none.
WalkedRecord UserRow(const std::string& userName, const std::string& path = "velacore.db");

// The named table of the walked file.
const WalkedTable& TableNamed(const WalkedDatabase& database, const std::string& name);

}  // namespace vela::test
