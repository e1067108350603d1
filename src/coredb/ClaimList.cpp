#include "coredb/ClaimList.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace vela {

namespace {

// ClaimLock guards ClaimList; it is held for one pass over the list and never while sleeping.
std::mutex ClaimLock;
std::vector<std::string> ClaimList;

// Only A to Z change: the claim must not depend on the user's locale.
std::string LowerCaseAscii(std::string_view name) {
  std::string lowered(name);
  for (char& character : lowered) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return lowered;
}

bool TryClaim(const std::string& name) {
  const std::lock_guard<std::mutex> guard(ClaimLock);
  if (std::find(ClaimList.begin(), ClaimList.end(), name) != ClaimList.end()) return false;
  ClaimList.push_back(name);
  return true;
}

}  // namespace

void ClaimDatabaseName(std::string_view name) {
  const std::string lowered = LowerCaseAscii(name);
  while (!TryClaim(lowered)) std::this_thread::sleep_for(kClaimPollInterval);
}

void ReleaseDatabaseName(std::string_view name) {
  const std::string lowered = LowerCaseAscii(name);
  const std::lock_guard<std::mutex> guard(ClaimLock);
  const auto found = std::find(ClaimList.begin(), ClaimList.end(), lowered);
  if (found != ClaimList.end()) ClaimList.erase(found);
}

std::vector<std::string> ClaimedDatabaseNames() {
  const std::lock_guard<std::mutex> guard(ClaimLock);
  return ClaimList;
}

}  // namespace vela
