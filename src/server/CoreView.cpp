/*
 * Loads the accounts and shares of the core database into a snapshot and hands it out through a
 * shared pointer. When the file changed, a new snapshot replaces the old one, and a caller still
 * holding the old one can go on reading it without a lock. The public methods take lock_ before
 * they call Refresh, which expects it held; a std::mutex cannot be locked twice by one thread, so
 * they must not call each other.
 */
#include "server/CoreView.h"

#include "coredb/dbcore.h"

namespace vela {
namespace {

std::shared_ptr<TCoreSnapshot> ReadSnapshot() {
  auto snapshot = std::make_shared<TCoreSnapshot>();
  VelaDbCore core;  // creates the file when it is missing, as the wizard does
  {
    auto users = core.GetUserList();
    for (; !users->Eof(); users->Next()) {
      TAccount account;
      account.UserId = users->UserId();
      account.UserName = users->UserName();
      account.Password = users->Password();
      account.AdminLevel = users->AdminLevel();
      account.ChangePassword = users->ChangePassword();
      account.SessionTimeout = users->SessionTimeout();
      snapshot->Accounts.push_back(std::move(account));
    }
  }
  // The ids are gathered first, so the list is released before GetShareById uses the same core.
  std::vector<std::int32_t> shareIds;
  {
    auto shares = core.GetShareList();
    for (; !shares->Eof(); shares->Next()) shareIds.push_back(shares->ShareId());
  }
  for (const std::int32_t shareId : shareIds) {
    const auto share = core.GetShareById(shareId);
    if (!share) continue;
    TShareRow row{share->ShareId,   share->ShareName,   share->SharePath,
                  share->ShareMask, share->UseShareAcl, {}};
    // std::stoi throws when an id is not a number; that ends the whole read, and Refresh keeps the
    // previous snapshot.
    for (const auto& id : share->UserIds) row.UserIds.insert(std::stoi(id));
    snapshot->Shares.push_back(std::move(row));
  }
  return snapshot;
}

}  // namespace

// The pointer leads into Accounts, so it is valid only while the caller holds the snapshot.
const TAccount* TCoreSnapshot::Account(std::int32_t userId) const {
  for (const auto& account : Accounts) {
    if (account.UserId == userId) return &account;
  }
  return nullptr;
}

const TShareRow* TCoreSnapshot::Share(std::int32_t shareId) const {
  for (const auto& share : Shares) {
    if (share.ShareId == shareId) return &share;
  }
  return nullptr;
}

bool TCoreSnapshot::MaySee(const TAccount& account, const TShareRow& share) {
  return account.AdminLevel > 0 || !share.UseShareAcl || share.UserIds.contains(account.UserId);
}

TCoreView::TCoreView() : watch_(kCoreDbFileName), snapshot_(std::make_shared<TCoreSnapshot>()) {}

std::shared_ptr<const TCoreSnapshot> TCoreView::Refresh() { return Refresh(watch_.Look()); }

std::shared_ptr<const TCoreSnapshot> TCoreView::Refresh(const TFileWatch::Stamp& now) {
  if (!watch_.Changed(now)) return snapshot_;
  try {
    // The stamp is recorded before the read, so a write during the read shows up as a change at
    // the next request.
    watch_.Reading(now);
    snapshot_ = ReadSnapshot();
    lastError_.clear();
  } catch (const std::exception& error) {
    // Keep serving the last good snapshot; the next request tries again.
    lastError_ = error.what();
    watch_.Forget();
  }
  return snapshot_;
}

std::shared_ptr<const TCoreSnapshot> TCoreView::Snapshot() {
  const TFileWatch::Stamp now = watch_.Look();  // the file system's answer needs no lock
  std::lock_guard guard(lock_);
  return Refresh(now);
}

std::string TCoreView::LastError() {
  std::lock_guard guard(lock_);
  return lastError_;
}

std::optional<TAccount> TCoreView::FindLogin(const std::string& userName) {
  std::lock_guard guard(lock_);
  std::int32_t userId = 0;
  {
    // The block ends this core before Refresh may open its own.
    VelaDbCore core;
    userId = core.GetUserId(userName);
  }
  if (userId == 0) return std::nullopt;
  const auto snapshot = Refresh();
  const TAccount* account = snapshot->Account(userId);
  if (account == nullptr) return std::nullopt;
  // Returned as a copy, which does not depend on the snapshot staying alive.
  return *account;
}

bool TCoreView::SetLastLogin(std::int32_t userId, double lastLogin) {
  std::lock_guard guard(lock_);
  VelaDbCore core;
  return core.SetUserLastLogin(userId, lastLogin);
}

bool TCoreView::SetChosenPassword(std::int32_t userId, const std::string& password) {
  std::lock_guard guard(lock_);
  VelaDbCore core;
  return core.SetChosenPassword(userId, password);
}

}  // namespace vela
