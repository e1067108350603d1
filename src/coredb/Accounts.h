#pragma once
// The account objects of the core database: VelaUser, a snapshot of one row of "users" with the
// names of the shares the account may see, and VelaUserList, a walk over all accounts in
// login-name order. Both are made through a VelaDbCore (coredb/dbcore.h), keep a pointer to it
// that they do not own, and are destroyed before it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vela {

class VelaDbCore;
class ListScope;

class VelaUser {
 public:
  // An account found by login name or id. When none has it the fields stay empty and UserId is
  // 0 (CreateByName keeps the given name in UserName); Save and Delete then change nothing.
  static std::unique_ptr<VelaUser> CreateByName(VelaDbCore& core, const std::string& userName);
  static std::unique_ptr<VelaUser> CreateById(VelaDbCore& core, std::int32_t userId);

  // Only the two functions above make one.
  class Key {
    friend class VelaUser;
    Key() = default;
  };
  VelaUser(Key, VelaDbCore& core);

  // Writes the fields to the row with UserId (a changed UserName renames the account) and
  // rewrites the account's share access from Shares. "isessiontimeout" is left as it is.
  void Save();
  // Removes the account's share access rows and its row; the fields stay as they are.
  void Delete();

  // Fields in the order of the design; callers change them and then call Save.
  VelaDbCore* Core;  // not owned
  std::string UserName;
  std::vector<std::string> Shares;  // share names in share-id order
  std::int32_t UserId = 0;
  std::string Password;
  std::string EmailAddress;
  std::int32_t AdminLevel = 0;
  std::int32_t MediaShowsLevel = 0;
  bool ChangePassword = false;
  double LastLogin = 0;  // the engine's date-time: days since 1899-12-30
  bool LogActivity = false;
  bool EmailOnLogin = false;

 private:
  void Load();
};

// Keeps the users cursor of its VelaDbCore open from construction to destruction, positioned
// on the current account.
class VelaUserList {
 public:
  explicit VelaUserList(VelaDbCore& core);
  ~VelaUserList();
  VelaUserList(const VelaUserList&) = delete;
  VelaUserList& operator=(const VelaUserList&) = delete;

  bool Eof() const;
  void Next();
  std::string UserName() const;
  std::string Password() const;
  std::string EmailAddress() const;
  std::int32_t AdminLevel() const;
  std::int32_t UserId() const;
  // For the server, which reads the whole account table at once.
  bool ChangePassword() const;
  std::int32_t SessionTimeout() const;

  VelaDbCore* Core;  // not owned

 private:
  std::unique_ptr<ListScope> Scope;
};

}  // namespace vela
