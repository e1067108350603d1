/*
 * Builds the engine objects for the core database, creates the file when it is missing and changes
 * single account fields. The constructor goes from claim to session, database, cursors and file,
 * each step needing the ones before it, and the destructor takes them down in the opposite
 * direction. Between operations the cursors exist but are closed; an operation opens what it needs
 * through the scope guards, edits one row and closes again.
 */
#include "coredb/dbcore.h"

#include <filesystem>

#include "algorithms/Errors.h"
#include "coredb/ClaimList.h"
#include "coredb/CursorScope.h"
#include "coredb/Schema.h"
#include "coredb/SetupIni.h"
#include "platform/Process.h"

namespace vela {

namespace {

// The cursor finds its database by session and database name, not by pointer, so both must be set
// on the database beforehand. It is returned closed; CursorScope opens it later.
std::unique_ptr<vdb::TVdbTable> MakeCursor(const vdb::TVdbDatabase& database, const char* tableName,
                                           const char* indexName) {
  auto table = std::make_unique<vdb::TVdbTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());  // empties TableName and IndexName: first
  table->SetTableName(tableName);
  table->SetIndexName(indexName);
  return table;
}

}  // namespace

// The claim comes before any look at the file, so two threads cannot both find it missing and both
// create it.
VelaDbCore::VelaDbCore(ClaimTag) : DbFileName(kCoreDbFileName) { ClaimDatabaseName(DbFileName); }

// The claim is taken by the delegated constructor, so a failure from here on runs the
// destructor, which frees what was made and releases the claim at once.
VelaDbCore::VelaDbCore() : VelaDbCore(ClaimTag{}) {
  Session = std::make_unique<vdb::TVdbSession>(nullptr);
  // Each thread gets its own session: the engine refuses two sessions of one name.
  Session->SetSessionName("sn" + std::to_string(plat::CurrentThreadId()));

  Database = std::make_unique<vdb::TVdbDatabase>(nullptr);
  Database->SetSessionName(Session->SessionName());
  Database->SetDatabaseName(DbFileName);

  // The index chosen here decides what FindKey expects: a login name for UsersTable, an id for
  // SharesTable, share id and account id for UserShareAclTable.
  UsersTable = MakeCursor(*Database, "users", "ix_by_username");
  MediaShowsTable = MakeCursor(*Database, "mediashows", "ix_by_ownertitle");
  MediaItemsTable = MakeCursor(*Database, "mediaitems", "ix_by_imediaitems");
  NoticesTable = MakeCursor(*Database, "notices", "inoticeid");
  SharesTable = MakeCursor(*Database, "shares", "ishareid");
  UserShareAclTable = MakeCursor(*Database, "usershareacl", "ix_by_iusershareid");
  FoldersTable = MakeCursor(*Database, "folders", "ix_by_foldername");
  FileNamesTable = MakeCursor(*Database, "filenames", "ix_by_filename");
  UserLogTable = MakeCursor(*Database, "userlog", "ix_by_dt");
  ViewLogTable = MakeCursor(*Database, "viewlog", "ix_by_dt");
  BrowseLogTable = MakeCursor(*Database, "browselog", "ix_by_dt");
  DownloadLogTable = MakeCursor(*Database, "downloadlog", "ix_by_dt");

  // Comes last because a new file gets its first account through UsersTable.
  EnsureDatabase();
}

// Cursors go before the database and the database before the session they refer to. After a
// constructor that failed halfway some pointers are still null, which reset accepts. The claim is
// released last, so a waiting thread goes on only when this object has let go of the file.
VelaDbCore::~VelaDbCore() {
  FileNamesTable.reset();
  FoldersTable.reset();
  UserLogTable.reset();
  ViewLogTable.reset();
  BrowseLogTable.reset();
  DownloadLogTable.reset();
  UserShareAclTable.reset();
  UsersTable.reset();
  NoticesTable.reset();
  MediaShowsTable.reset();
  MediaItemsTable.reset();
  SharesTable.reset();
  Database.reset();
  Session.reset();
  ReleaseDatabaseName(DbFileName);
}

void VelaDbCore::EnsureDatabase() {
  // With an error code, exists does not throw; a failed query counts as missing, and the attempt
  // to create the file decides.
  std::error_code error;
  // An existing file is used as it is, even an empty or partial one: repairing is not ours.
  if (std::filesystem::exists(DbFileName, error)) return;
  if (!Database->CreateDatabase(DbFileName))
    vdb::DatabaseError("Cannot create file %s", DbFileName);

  ConnectionBracket connection(*Database);
  for (const auto& table : CoreSchema()) {
    Database->CreateTable(table.Name, FieldItems(table));
    Database->CreateIndex(table.Name, table.CreatedIndex.Name, table.CreatedIndex.Options,
                          table.CreatedIndex.KeyFields);
  }
  // Runs inside the same connection, after the loop has created "users" and its index.
  CreateFirstAdministrator();
  connection.End();
}

void VelaDbCore::CreateFirstAdministrator() {
  CursorScope users(*UsersTable);
  UsersTable->Append();
  UsersTable->FieldByName("susername").SetAsString(kFirstAdminUserName);
  UsersTable->FieldByName("spassword").SetAsString(InitialAdminPassword());
  UsersTable->FieldByName("semailaddress").SetAsString("");
  UsersTable->FieldByName("iadminlevel").SetAsInteger(kFirstAdminAdminLevel);
  UsersTable->FieldByName("imediashowslevel").SetAsInteger(kFirstAdminMediaShowsLevel);
  // Stays set until SetChosenPassword clears it.
  UsersTable->FieldByName("bchangepassword").SetAsBoolean(true);
  UsersTable->Post();
  users.Close();
}

// Compiles to an empty function when NDEBUG is defined. ListScope keeps the count it tests.
void VelaDbCore::CheckNoLiveList() const {
#ifndef NDEBUG
  // A bracketed operation would close the cursor that the list is still walking.
  if (LiveLists > 0)
    vdb::DatabaseError("VelaDbCore: an operation was called while a list object is alive");
#endif
}

// Leaves "bchangepassword" as it is, unlike SetChosenPassword.
bool VelaDbCore::SetUserPassword(const std::string& userName, const std::string& password) {
  CheckNoLiveList();
  ConnectionBracket connection(*Database);
  CursorScope users(*UsersTable);
  const bool found = UsersTable->FindKey({userName});
  if (found) {
    UsersTable->Edit();
    UsersTable->FieldByName("spassword").SetAsString(password);
    UsersTable->Post();
  }
  users.Close();
  connection.End();
  return found;
}

// Finds the account, then runs change between Edit and Post, so change should only set fields on
// the cursor it is given. If it throws, Post is skipped and the guards close the cursor and the
// connection. The template is defined in this source file, so its callers have to be here as well.
template <typename Change>
bool VelaDbCore::ChangeUserById(std::int32_t userId, Change change) {
  CheckNoLiveList();
  ConnectionBracket connection(*Database);
  CursorScope users(*UsersTable);
  // UsersTable is ordered by login name, so the search by id has to name the other index.
  const bool found = UsersTable->FindKeyInIndex("iuserid", {userId});
  if (found) {
    UsersTable->Edit();
    change(*UsersTable);
    UsersTable->Post();
  }
  users.Close();
  connection.End();
  return found;
}

bool VelaDbCore::SetUserLastLogin(std::int32_t userId, double lastLogin) {
  return ChangeUserById(userId, [&](vdb::TVdbTable& users) {
    users.FieldByName("dtlastlogin").SetAsDateTime(lastLogin);
  });
}

bool VelaDbCore::SetChosenPassword(std::int32_t userId, const std::string& password) {
  // Both fields go out with one Post, so the new password and the cleared flag are stored
  // together.
  return ChangeUserById(userId, [&](vdb::TVdbTable& users) {
    users.FieldByName("spassword").SetAsString(password);
    users.FieldByName("bchangepassword").SetAsBoolean(false);
  });
}

}  // namespace vela
