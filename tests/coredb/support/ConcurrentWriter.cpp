/*
 * Plays one of the two writers and reports a failure as text, exceptions included. Every step
 * opens a VelaDbCore of its own and closes it at the end of its block, so the other process can
 * get in between and the account has to be found again by name.
 */
#include "coredb/support/ConcurrentWriter.h"

#include <exception>

#include "algorithms/Errors.h"
#include "coredb/dbcore.h"

namespace vela::test {

std::string WriteAccountsConcurrently(const std::string& prefix) {
  try {
    for (int round = 0; round < kConcurrentRounds; ++round) {
      const std::string own = prefix + std::to_string(round);
      const std::string both = "both" + std::to_string(round);
      {
        VelaDbCore core;
        core.AddUser(own, "pw", "", false, true, false, false, false, false, 20, "");
      }
      {
        VelaDbCore core;
        auto user = core.GetUserByName(own);
        if (user->UserId == 0) return "own account " + own + " not found after adding it";
        user->EmailAddress = own + "@saved";
        user->Save();
      }
      try {
        VelaDbCore core;
        core.AddUser(both, "pw", prefix, false, true, false, false, false, false, 20, "");
      } catch (const vdb::EDatabaseError& error) {
        // The process that comes second gets exactly this refusal; another database error ends the
        // run.
        if (std::string(error.what()) != "Invalid unique field value '" + both + "'")
          return std::string("unexpected error: ") + error.what();
      }
    }
  } catch (const std::exception& error) {
    return std::string("failed: ") + error.what();
  }
  return {};
}

}  // namespace vela::test
