#pragma once
// The work both processes of the concurrent-writer test do on one velacore.db in the current
// directory: for each round, add an account of their own, save it with a changed e-mail address,
// and try to add an account whose name both processes use (only one of the two may succeed).

#include <string>

namespace vela::test {

inline constexpr int kConcurrentRounds = 40;

// Returns an empty text on success, else what went wrong.
std::string WriteAccountsConcurrently(const std::string& prefix);

}  // namespace vela::test
