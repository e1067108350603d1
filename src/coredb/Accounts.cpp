/*
 * Maintains accounts and the rows that say which account may see which share. VelaDbCore adds
 * accounts and rewrites their access, VelaUser copies one account into fields and writes it back,
 * and VelaUserList reads accounts straight from the table cursor. They share the core's single
 * table objects, so moving a cursor in one place moves it for the others. For that reason the
 * operations that look up or change rows call CheckNoLiveList first, and the order of nested
 * lookups matters throughout.
 */
#include "coredb/Accounts.h"

#include <algorithm>
#include <set>

#include "coredb/CommaList.h"
#include "coredb/CursorScope.h"
#include "coredb/dbcore.h"
#include "platform/Collation.h"

namespace vela {

namespace {

// Reads the row the table's cursor is on, so the caller must have positioned it.
std::int32_t IntegerField(const vdb::TVdbTable& table, const char* name) {
  return table.FieldByName(name).AsInteger();
}

// An empty list matches nothing, so SetUserShares with an empty share list treats every open share
// as unlisted.
bool ListedIgnoringCase(const std::vector<std::string>& items, const std::string& name) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& item) {
    return plat::CompareText(item, name, true) == 0;
  });
}

}  // namespace

// --- VelaDbCore: accounts and share access ---------------------------------------------------

void VelaDbCore::AddUser(const std::string& userName, const std::string& password,
                         const std::string& emailAddress, bool isAdministrator,
                         bool mediaShowsValue1, bool mediaShowsValue2, bool changePassword,
                         bool logActivity, bool emailOnLogin, std::int32_t sessionTimeout,
                         const std::string& shareList) {
  CheckNoLiveList();
  CursorScope users(*UsersTable);
  UsersTable->Append();
  UsersTable->FieldByName("susername").SetAsString(userName);
  UsersTable->FieldByName("spassword").SetAsString(password);
  UsersTable->FieldByName("semailaddress").SetAsString(emailAddress);
  UsersTable->FieldByName("iadminlevel").SetAsInteger(isAdministrator ? 1 : 0);
  // The two flags are packed as bits: the first alone gives 1, the second alone 2, both 3.
  UsersTable->FieldByName("imediashowslevel")
      .SetAsInteger((mediaShowsValue1 ? 1 : 0) + (mediaShowsValue2 ? 2 : 0));
  UsersTable->FieldByName("bchangepassword").SetAsBoolean(changePassword);
  UsersTable->FieldByName("blogactivity").SetAsBoolean(logActivity);
  UsersTable->FieldByName("bemailonlogin").SetAsBoolean(emailOnLogin);
  UsersTable->FieldByName("isessiontimeout").SetAsInteger(sessionTimeout);
  UsersTable->Post();
  // Read back: the engine never hands out an id twice, so it need not be the row count.
  const std::int32_t userId = IntegerField(*UsersTable, "iuserid");
  // Comes after Post and the read-back because the access rows need the new id, and because this
  // call may move the UsersTable cursor off the new row.
  SetUserShares(userId, shareList);
  users.Close();
}

std::unique_ptr<VelaUserList> VelaDbCore::GetUserList() {
  CheckNoLiveList();
  return std::make_unique<VelaUserList>(*this);
}

std::unique_ptr<VelaUser> VelaDbCore::GetUserByName(const std::string& userName) {
  CheckNoLiveList();
  return VelaUser::CreateByName(*this, userName);
}

std::unique_ptr<VelaUser> VelaDbCore::GetUserById(std::int32_t userId) {
  CheckNoLiveList();
  return VelaUser::CreateById(*this, userId);
}

std::int32_t VelaDbCore::GetUserId(const std::string& userName) {
  CheckNoLiveList();
  ConnectionBracket connection(*Database);
  CursorScope users(*UsersTable);
  // 0 means no such account here, while GetShareId reports a miss as -1, so callers must not test
  // the two results alike.
  const std::int32_t userId =
      UsersTable->FindKey({userName}) ? IntegerField(*UsersTable, "iuserid") : 0;
  users.Close();
  connection.End();
  return userId;
}

// Replaces the account's access instead of adding to it. Take accounts 1, 2 and 3, an open share A
// and a limited share B: SetUserShares(2, "B") drops the old rows of 2, adds (B, 2), then adds (A,
// 1) and (A, 3) and marks A as limited.
void VelaDbCore::SetUserShares(std::int32_t userId, const std::string& shareList) {
  CheckNoLiveList();
  ConnectionBracket connection(*Database);
  CursorScope access(*UserShareAclTable);
  UserShareAclTable->First();
  while (!UserShareAclTable->Eof()) {
    // The cursor is advanced only past a row that is kept. After Delete the loop tests the current
    // row again, relying on the cursor then standing on the following row; an extra Next would
    // skip one.
    if (IntegerField(*UserShareAclTable, "iuserid") == userId)
      UserShareAclTable->Delete();
    else
      UserShareAclTable->Next();
  }

  const std::vector<std::string> items = ReadCommaList(shareList);
  std::set<std::int32_t> granted;
  for (const auto& item : items) {
    // GetShareId moves the SharesTable cursor, so the names are resolved before the walk over that
    // table begins further down.
    const std::int32_t shareId = GetShareId(item);
    // Unknown names are ignored, and a share listed twice, as in "Films,Films", gets one row
    // because the second insert into the set fails.
    if (shareId == -1 || !granted.insert(shareId).second) continue;
    UserShareAclTable->Append();
    UserShareAclTable->FieldByName("ishareid").SetAsInteger(shareId);
    UserShareAclTable->FieldByName("iuserid").SetAsInteger(userId);
    UserShareAclTable->Post();
  }

  // A share open to every account that is not listed becomes limited to all the others, so
  // that they keep seeing it while this account does not. Their rows come first: rows of an open
  // share count for nothing, so the others see the share at every step (the server reads
  // between them), and a failure halfway leaves it open rather than hidden from everyone.
  CursorScope shares(*SharesTable);
  SharesTable->First();
  while (!SharesTable->Eof()) {
    if (!SharesTable->FieldByName("buseshareacl").AsBoolean() &&
        !ListedIgnoringCase(items, SharesTable->FieldByName("ssharename").AsString())) {
      // This moves the cursors of the users and access tables but not of SharesTable, so the Edit
      // that follows still applies to the share just tested.
      GrantToOtherAccounts(IntegerField(*SharesTable, "ishareid"), userId);
      SharesTable->Edit();
      SharesTable->FieldByName("buseshareacl").SetAsBoolean(true);
      SharesTable->Post();
    }
    SharesTable->Next();
  }
  shares.Close();
  access.Close();
  connection.End();
}

// Expects UserShareAclTable to be open already; SetUserShares holds its cursor scope during the
// call. The cursor of UsersTable ends up past the last account.
void VelaDbCore::GrantToOtherAccounts(std::int32_t shareId, std::int32_t userId) {
  CursorScope users(*UsersTable);
  UsersTable->First();
  while (!UsersTable->Eof()) {
    const std::int32_t otherId = IntegerField(*UsersTable, "iuserid");
    // An account can already hold a row for a share that was open until now, and the key lookup
    // prevents a second one.
    if (otherId != userId && !UserShareAclTable->FindKey({shareId, otherId})) {
      UserShareAclTable->Append();
      UserShareAclTable->FieldByName("ishareid").SetAsInteger(shareId);
      UserShareAclTable->FieldByName("iuserid").SetAsInteger(otherId);
      UserShareAclTable->Post();
    }
    UsersTable->Next();
  }
  users.Close();
}

std::int32_t VelaDbCore::GetShareId(const std::string& shareName) {
  CheckNoLiveList();
  CursorScope shares(*SharesTable);
  // The lookup goes through the name index, since the table's own key is the share id, as the
  // FindKey call in VelaUser::Load shows.
  const std::int32_t shareId = SharesTable->FindKeyInIndex("ix_by_sharename", {shareName})
                                   ? IntegerField(*SharesTable, "ishareid")
                                   : -1;
  shares.Close();
  return shareId;
}

// --- VelaUser ----------------------------------------------------------------------------------

VelaUser::VelaUser(Key, VelaDbCore& core) : Core(&core) {}

std::unique_ptr<VelaUser> VelaUser::CreateByName(VelaDbCore& core, const std::string& userName) {
  core.CheckNoLiveList();
  auto user = std::make_unique<VelaUser>(Key{}, core);
  // Set before the lookup so that a miss still carries the name; on a hit Load overwrites it with
  // the stored one.
  user->UserName = userName;
  ConnectionBracket connection(*core.Database);
  CursorScope users(*core.UsersTable);
  if (core.UsersTable->FindKey({userName})) user->Load();
  users.Close();
  connection.End();
  return user;
}

std::unique_ptr<VelaUser> VelaUser::CreateById(VelaDbCore& core, std::int32_t userId) {
  core.CheckNoLiveList();
  auto user = std::make_unique<VelaUser>(Key{}, core);
  ConnectionBracket connection(*core.Database);
  CursorScope users(*core.UsersTable);
  // Load reads whatever row is current, so it may run only after a successful find.
  if (core.UsersTable->FindKeyInIndex("iuserid", {userId})) user->Load();
  users.Close();
  connection.End();
  return user;
}

// Needs UsersTable open on the account's row, and copies those fields before anything else because
// ending the connection below closes that cursor. Shares is appended to, not cleared, so this
// suits a newly made object and would duplicate names if run twice.
void VelaUser::Load() {
  const vdb::TVdbTable& users = *Core->UsersTable;
  UserName = users.FieldByName("susername").AsString();
  UserId = users.FieldByName("iuserid").AsInteger();
  Password = users.FieldByName("spassword").AsString();
  EmailAddress = users.FieldByName("semailaddress").AsString();
  AdminLevel = users.FieldByName("iadminlevel").AsInteger();
  MediaShowsLevel = users.FieldByName("imediashowslevel").AsInteger();
  ChangePassword = users.FieldByName("bchangepassword").AsBoolean();
  LastLogin = users.FieldByName("dtlastlogin").AsDateTime();
  LogActivity = users.FieldByName("blogactivity").AsBoolean();
  EmailOnLogin = users.FieldByName("bemailonlogin").AsBoolean();

  vdb::TVdbTable& access = *Core->UserShareAclTable;
  vdb::TVdbTable& shares = *Core->SharesTable;
  ConnectionBracket connection(*Core->Database);
  CursorScope accessScope(access);
  CursorScope sharesScope(shares);
  access.First();
  while (!access.Eof()) {
    // A row whose share was removed adds nothing.
    if (access.FieldByName("iuserid").AsInteger() == UserId &&
        shares.FindKey({access.FieldByName("ishareid").AsInteger()})) {
      Shares.push_back(shares.FieldByName("ssharename").AsString());
    }
    access.Next();
  }
  sharesScope.Close();
  accessScope.Close();
  connection.End();  // also closes the users cursor of the caller
}

void VelaUser::Save() {
  Core->CheckNoLiveList();
  vdb::TVdbTable& users = *Core->UsersTable;
  CursorScope usersScope(users);
  // The row is found by id because UserName may hold a new name that is not in the table yet. An
  // unknown id ends the call before anything is written, access rows included.
  if (!users.FindKeyInIndex("iuserid", {UserId})) {
    usersScope.Close();
    return;
  }
  users.Edit();
  users.FieldByName("susername").SetAsString(UserName);
  users.FieldByName("spassword").SetAsString(Password);
  users.FieldByName("semailaddress").SetAsString(EmailAddress);
  users.FieldByName("iadminlevel").SetAsInteger(AdminLevel);
  users.FieldByName("imediashowslevel").SetAsInteger(MediaShowsLevel);
  users.FieldByName("bchangepassword").SetAsBoolean(ChangePassword);
  users.FieldByName("dtlastlogin").SetAsDateTime(LastLogin);
  users.FieldByName("blogactivity").SetAsBoolean(LogActivity);
  users.FieldByName("bemailonlogin").SetAsBoolean(EmailOnLogin);
  users.Post();
  // The edited row is posted before this call, which may walk the same UsersTable in
  // GrantToOtherAccounts and so leave the row.
  Core->SetUserShares(UserId, WriteCommaList(Shares));
  usersScope.Close();
}

// Access rows go first, so a failure between the two steps leaves an account without access rows
// rather than rows that name a missing account.
void VelaUser::Delete() {
  Core->CheckNoLiveList();
  ConnectionBracket connection(*Core->Database);
  vdb::TVdbTable& access = *Core->UserShareAclTable;
  CursorScope accessScope(access);
  access.First();
  while (!access.Eof()) {
    if (access.FieldByName("iuserid").AsInteger() == UserId)
      access.Delete();
    else
      access.Next();
  }
  accessScope.Close();

  // Found by id, like Save: by name a changed or empty UserName would remove another account.
  vdb::TVdbTable& users = *Core->UsersTable;
  CursorScope usersScope(users);
  if (users.FindKeyInIndex("iuserid", {UserId})) users.Delete();
  usersScope.Close();
  connection.End();
}

// --- VelaUserList ------------------------------------------------------------------------------

VelaUserList::VelaUserList(VelaDbCore& core) : Core(&core) {
  // Runs before ListScope receives core.LiveLists, so the new list is checked against earlier ones
  // and not against itself.
  core.CheckNoLiveList();
  Scope = std::make_unique<ListScope>(core.LiveLists, *core.Database, *core.UsersTable);
}

// Defined here because the header only declares ListScope, and unique_ptr needs the complete type
// to destroy it.
VelaUserList::~VelaUserList() = default;

// The list stores no rows: the getters below read the cursor's current row at the moment of the
// call. Test Eof before reading, and copy out values that are needed after Next.
bool VelaUserList::Eof() const { return Core->UsersTable->Eof(); }
void VelaUserList::Next() { Core->UsersTable->Next(); }
std::string VelaUserList::UserName() const {
  return Core->UsersTable->FieldByName("susername").AsString();
}
std::string VelaUserList::Password() const {
  return Core->UsersTable->FieldByName("spassword").AsString();
}
std::string VelaUserList::EmailAddress() const {
  return Core->UsersTable->FieldByName("semailaddress").AsString();
}
std::int32_t VelaUserList::AdminLevel() const {
  return Core->UsersTable->FieldByName("iadminlevel").AsInteger();
}
std::int32_t VelaUserList::UserId() const {
  return Core->UsersTable->FieldByName("iuserid").AsInteger();
}
bool VelaUserList::ChangePassword() const {
  return Core->UsersTable->FieldByName("bchangepassword").AsBoolean();
}
// VelaUser has no field for this value, so the list is where it can be read.
std::int32_t VelaUserList::SessionTimeout() const {
  return Core->UsersTable->FieldByName("isessiontimeout").AsInteger();
}

}  // namespace vela
