#pragma once
// The server's view of the core database "velacore.db" in the current directory: a snapshot of
// the accounts, the shares and the share access, read again through VelaDbCore whenever the file
// changed (so a change the wizard makes applies to the next request), and the few changes the
// server itself makes. The engine loads each table under the file's write lock, so a snapshot
// never shows half of another program's change to a table. Thread-safe: every use of the core
// database is serialised, as VelaDbCore wants one object per thread at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/FileWatch.h"

namespace vela {

struct TAccount {
  std::int32_t UserId = 0;
  std::string UserName;  // Windows-1252, as stored
  std::string Password;  // as entered
  std::int32_t AdminLevel = 0;
  bool ChangePassword = false;
  std::int32_t SessionTimeout = 0;  // minutes; 0 or less means the default
};

struct TShareRow {
  std::int32_t ShareId = 0;
  std::string ShareName;
  std::string SharePath;
  std::string ShareMask;
  bool UseShareAcl = false;
  std::set<std::int32_t> UserIds;
};

struct TCoreSnapshot {
  std::vector<TAccount> Accounts;
  std::vector<TShareRow> Shares;  // in share-id order

  const TAccount* Account(std::int32_t userId) const;
  const TShareRow* Share(std::int32_t shareId) const;
  // Administrators see every share; others a share without an access list, or one whose list
  // names them.
  static bool MaySee(const TAccount& account, const TShareRow& share);
};

class TCoreView {
 public:
  TCoreView();

  // The latest snapshot; when the file cannot be read, the last good one (empty at first), and
  // the error is in LastError.
  std::shared_ptr<const TCoreSnapshot> Snapshot();
  std::string LastError();

  // The account with that login name, found through the unique login-name index as the
  // database matches it; none when no account has the name.
  std::optional<TAccount> FindLogin(const std::string& userName);
  bool SetLastLogin(std::int32_t userId, double lastLogin);
  bool SetChosenPassword(std::int32_t userId, const std::string& password);

 private:
  std::shared_ptr<const TCoreSnapshot> Refresh();
  std::shared_ptr<const TCoreSnapshot> Refresh(const TFileWatch::Stamp& now);

  std::mutex lock_;
  TFileWatch watch_;
  std::shared_ptr<const TCoreSnapshot> snapshot_;
  std::string lastError_;
};

}  // namespace vela
