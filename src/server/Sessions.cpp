/*
 * Keeps two tables in memory, sessions by key and failed log-ins by client address, each behind
 * its own mutex and timed by the clock it was given. A log-in asks WaitSeconds first, then reports
 * Failed or Succeeded, and after a success Begin makes the session that Touch finds and renews on
 * later requests. Callers get copies of a session, so a change must go through the table to last.
 */
#include "server/Sessions.h"

#include <algorithm>

#include "platform/Random.h"

namespace vela {
namespace {

constexpr std::size_t kKeyBytes = 16;  // 128 bits
constexpr std::int32_t kDefaultTimeoutMinutes = 20;
constexpr std::int64_t kLongestWaitSeconds = 300;
constexpr std::size_t kRememberedAddresses = 10000;
constexpr auto kForgetAfter = std::chrono::hours(1);

}  // namespace

TSession TSessionTable::Begin(std::int32_t userId, const std::string& userName,
                              bool mustChangePassword, std::int32_t timeoutMinutes) {
  TSession session;
  session.Key = plat::RandomHex(kKeyBytes);
  session.FormToken = plat::RandomHex(kKeyBytes);
  session.UserId = userId;
  session.UserName = userName;
  session.MustChangePassword = mustChangePassword;
  session.Timeout =
      std::chrono::minutes(timeoutMinutes > 0 ? timeoutMinutes : kDefaultTimeoutMinutes);
  session.LastSeen = clock_();
  std::lock_guard guard(lock_);
  sessions_[session.Key] = session;
  return session;
}

std::optional<TSession> TSessionTable::Touch(const std::string& key) {
  const auto now = clock_();
  std::lock_guard guard(lock_);
  // Ended sessions are dropped as they are met, and all at once when the table grows.
  if (sessions_.size() > 1000) {
    std::erase_if(sessions_, [&](const auto& entry) {
      return now - entry.second.LastSeen > entry.second.Timeout;
    });
  }
  const auto found = sessions_.find(key);
  if (found == sessions_.end()) return std::nullopt;
  if (now - found->second.LastSeen > found->second.Timeout) {
    sessions_.erase(found);
    return std::nullopt;
  }
  // Each request moves the end on, so the time-out measures idle time and not the age of the
  // log-in.
  found->second.LastSeen = now;
  return found->second;
}

void TSessionTable::SetMustChangePassword(const std::string& key, bool value) {
  std::lock_guard guard(lock_);
  const auto found = sessions_.find(key);
  if (found != sessions_.end()) found->second.MustChangePassword = value;
}

void TSessionTable::End(const std::string& key) {
  std::lock_guard guard(lock_);
  sessions_.erase(key);
}

std::int64_t TLoginThrottle::WaitSeconds(const std::string& address) {
  const auto now = clock_();
  std::lock_guard guard(lock_);
  const auto found = records_.find(address);
  if (found == records_.end() || found->second.nextAllowed <= now) return 0;
  const auto left = found->second.nextAllowed - now;
  // Rounded up and at least 1, so a client that waits as told is not too early: 1.2 seconds left
  // are reported as 2.
  return std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
}

void TLoginThrottle::Failed(const std::string& address) {
  const auto now = clock_();
  std::lock_guard guard(lock_);
  // The sweep runs only when the table is full, and before the reference below is taken, because
  // it may erase that very record.
  if (records_.size() >= kRememberedAddresses) Forget(now);
  Record& record = records_[address];
  ++record.failures;
  record.lastFailure = now;
  if (record.failures >= kFreeFailures) {
    // The fifth failure gives 1 second, the sixth 2, the thirteenth 256; the fourteenth would give
    // 512 and is cut to 300. The limit of 16 keeps the shift in range however high the count
    // climbs.
    const int doublings = std::min(record.failures - kFreeFailures, 16);
    const std::int64_t wait =
        std::min<std::int64_t>(std::int64_t{1} << doublings, kLongestWaitSeconds);
    record.nextAllowed = now + std::chrono::seconds(wait);
  }
}

void TLoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard guard(lock_);
  records_.erase(address);
}

void TLoginThrottle::Forget(std::chrono::steady_clock::time_point now) {
  std::erase_if(records_,
                [&](const auto& entry) { return now - entry.second.lastFailure > kForgetAfter; });
  // Under a flood of addresses, keep the table bounded even at the cost of forgetting some.
  if (records_.size() >= kRememberedAddresses) records_.clear();
}

bool SameSecret(const std::string& a, const std::string& b) {
  const std::size_t length = std::max(a.size(), b.size());
  // A difference in length is noted here but does not end the loop early. Without it a text and
  // the same text with a NUL byte added would count as equal, as the shorter one is read as zeros.
  unsigned difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

}  // namespace vela
