#pragma once
// VelaDbCore: the single object through which the wizard reaches the server's core database
// "velacore.db" in the current directory. Construction claims the file name for this process
// (waiting while another object holds it), builds one engine session, one database and twelve
// table cursors, and creates the file with the server's schema and first administrator when it
// is missing. Every operation opens the cursors it needs and closes them before it returns.
//
// One object per thread at a time, used only on the thread that made it. Objects returned by the
// operations belong to the caller and are destroyed before the VelaDbCore; a list object is
// walked and destroyed before any other operation on the same VelaDbCore (debug builds raise an
// EDatabaseError when that rule is broken). Engine failures pass through as vdb::EDatabaseError;
// look-ups that find nothing return 0, -1 or no object.

#include <cstdint>
#include <memory>
#include <string>

#include "coredb/Accounts.h"
#include "coredb/Shares.h"

namespace vdb {
class TVdbSession;
class TVdbDatabase;
class TVdbTable;
}  // namespace vdb

namespace vela {

inline constexpr const char* kCoreDbFileName = "velacore.db";

class VelaDbCore {
 public:
  VelaDbCore();
  ~VelaDbCore();
  VelaDbCore(const VelaDbCore&) = delete;
  VelaDbCore& operator=(const VelaDbCore&) = delete;

  // Accounts and share access.
  void AddUser(const std::string& userName, const std::string& password,
               const std::string& emailAddress, bool isAdministrator, bool mediaShowsValue1,
               bool mediaShowsValue2, bool changePassword, bool logActivity, bool emailOnLogin,
               std::int32_t sessionTimeout, const std::string& shareList);
  std::unique_ptr<VelaUserList> GetUserList();
  std::unique_ptr<VelaUser> GetUserByName(const std::string& userName);
  std::unique_ptr<VelaUser> GetUserById(std::int32_t userId);
  std::int32_t GetUserId(const std::string& userName);
  void SetUserShares(std::int32_t userId, const std::string& shareList);
  std::int32_t GetShareId(const std::string& shareName);

  // Shares.
  std::unique_ptr<VelaShareList> GetShareList();
  void AddShare(const std::string& shareName, const std::string& sharePath,
                const std::string& shareMask, bool useShareAcl);
  std::unique_ptr<VelaShare> GetShareById(std::int32_t shareId);

  // Changes only "spassword" of the account with that login name, leaving its share access as it
  // is; false when no account has the name. For administrators who locked themselves out.
  bool SetUserPassword(const std::string& userName, const std::string& password);

  // For the server, which changes single fields of the account with that id and nothing else (a
  // VelaUser's Save would also rewrite its share access). False when no account has the id.
  // The last log-in is the engine's date-time.
  bool SetUserLastLogin(std::int32_t userId, double lastLogin);
  // Sets "spassword" and clears "bchangepassword": the account chose a new password.
  bool SetChosenPassword(std::int32_t userId, const std::string& password);

 private:
  friend class VelaUser;
  friend class VelaUserList;
  friend class VelaShare;
  friend class VelaShareList;

  struct ClaimTag {};
  explicit VelaDbCore(ClaimTag);  // takes the claim; the public constructor builds the rest
  void EnsureDatabase();
  void CreateFirstAdministrator();
  void CheckNoLiveList() const;
  void GrantToOtherAccounts(std::int32_t shareId, std::int32_t userId);
  template <typename Change>
  bool ChangeUserById(std::int32_t userId, Change change);

  // Fields in the order of the design; the file name is resolved against the current directory.
  std::string DbFileName;
  std::unique_ptr<vdb::TVdbSession> Session;
  std::unique_ptr<vdb::TVdbDatabase> Database;
  std::unique_ptr<vdb::TVdbTable> UsersTable;
  std::unique_ptr<vdb::TVdbTable> NoticesTable;
  std::unique_ptr<vdb::TVdbTable> MediaShowsTable;
  std::unique_ptr<vdb::TVdbTable> MediaItemsTable;
  std::unique_ptr<vdb::TVdbTable> SharesTable;
  std::unique_ptr<vdb::TVdbTable> UserShareAclTable;
  std::unique_ptr<vdb::TVdbTable> FoldersTable;
  std::unique_ptr<vdb::TVdbTable> FileNamesTable;
  std::unique_ptr<vdb::TVdbTable> UserLogTable;
  std::unique_ptr<vdb::TVdbTable> ViewLogTable;
  std::unique_ptr<vdb::TVdbTable> BrowseLogTable;
  std::unique_ptr<vdb::TVdbTable> DownloadLogTable;

  int LiveLists = 0;  // list objects that keep one of the cursors open
};

}  // namespace vela
