#pragma once
// Log-in sessions and the slowing of failed log-ins. Both keep their state in memory only and
// take the time from a clock the owner gives (tests move it on); both are thread-safe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vela {

using TClock = std::function<std::chrono::steady_clock::time_point()>;

struct TSession {
  std::string Key;        // the cookie's value: 128 random bits in hexadecimal
  std::string FormToken;  // what every form of the session carries back
  std::int32_t UserId = 0;
  std::string UserName;
  bool MustChangePassword = false;
  std::chrono::minutes Timeout{20};
  std::chrono::steady_clock::time_point LastSeen;
};

class TSessionTable {
 public:
  explicit TSessionTable(TClock clock) : clock_(std::move(clock)) {}

  // A new session for the account; its time-out in minutes, 0 or less meaning 20.
  TSession Begin(std::int32_t userId, const std::string& userName, bool mustChangePassword,
                 std::int32_t timeoutMinutes);
  // The live session with that key, which counts as a request now; none when there is none or
  // it has been idle for longer than its time-out (it then ends).
  std::optional<TSession> Touch(const std::string& key);
  void SetMustChangePassword(const std::string& key, bool value);
  void End(const std::string& key);

 private:
  TClock clock_;
  std::mutex lock_;
  std::map<std::string, TSession> sessions_;
};

// After kFreeFailures failed log-ins from one address, each further attempt waits for a time
// that doubles with every failure (one second, two, four, ... at most five minutes); attempts
// meanwhile are refused without being checked. A success forgets the address.
class TLoginThrottle {
 public:
  static constexpr int kFreeFailures = 5;

  explicit TLoginThrottle(TClock clock) : clock_(std::move(clock)) {}

  // Seconds until an attempt from the address is checked again; 0 when it may be now.
  std::int64_t WaitSeconds(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    std::chrono::steady_clock::time_point nextAllowed;
    std::chrono::steady_clock::time_point lastFailure;
  };
  void Forget(std::chrono::steady_clock::time_point now);

  TClock clock_;
  std::mutex lock_;
  std::map<std::string, Record> records_;
};

// Whether two texts are equal, in a time that depends only on their lengths' maximum.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace vela
