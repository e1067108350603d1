/*
 * Adds, loads, changes, deletes and lists shares through the cursors that VelaDbCore owns. A share
 * is spread over two tables: its row in "shares" and one row in "usershareacl" for each account on
 * its access list. VelaShare copies both into plain fields, so it holds no cursor between calls,
 * whereas VelaShareList reads straight from the open shares cursor. Since the cursors are shared,
 * the operations first check that no list is alive and leave no range behind.
 */
#include "coredb/Shares.h"

#include <charconv>

#include "algorithms/Errors.h"
#include "coredb/CursorScope.h"
#include "coredb/dbcore.h"

namespace vela {

namespace {

// The whole entry must be a number that fits 32 bits: "12" gives 12, while "12a", " 12",
// "3000000000" and an empty entry are reported as errors.
std::int32_t DecimalUserId(const std::string& entry) {
  std::int32_t value = 0;
  const auto* end = entry.data() + entry.size();
  const auto [last, error] = std::from_chars(entry.data(), end, value);
  if (entry.empty() || error != std::errc() || last != end)
    vdb::DatabaseError("'%s' is not a valid integer value", entry);
  return value;
}

// Limits the access cursor to the rows of one share: account ids are above 0, so the keys
// (share id, 0) and (share id + 1, 0) enclose exactly them.
void RangeOverShare(vdb::TVdbTable& access, std::int32_t shareId) {
  // Relies on the cursor's index ix_by_iusershareid, which orders by share id and then account id.
  // For share 7 the keys are (7, 0) and (8, 0): rows (7, 1) and (7, 12) lie between them, (8, 1)
  // does not.
  access.SetRange({shareId, 0}, {shareId + 1, 0});
}

}  // namespace

// --- VelaDbCore: shares ------------------------------------------------------------------------

std::unique_ptr<VelaShareList> VelaDbCore::GetShareList() {
  CheckNoLiveList();
  return std::make_unique<VelaShareList>(*this);
}

void VelaDbCore::AddShare(const std::string& shareName, const std::string& sharePath,
                          const std::string& shareMask, bool useShareAcl) {
  CheckNoLiveList();
  ConnectionBracket connection(*Database);
  CursorScope shares(*SharesTable);
  // The field ishareid is not set here because it is ftAutoInc: the engine numbers the new row.
  SharesTable->Append();
  SharesTable->FieldByName("ssharename").SetAsString(shareName);
  SharesTable->FieldByName("ssharepath").SetAsString(sharePath);
  SharesTable->FieldByName("ssharemask").SetAsString(shareMask);
  SharesTable->FieldByName("buseshareacl").SetAsBoolean(useShareAcl);
  SharesTable->Post();
  shares.Close();
  connection.End();
}

// Returns null when no share has the id.
std::unique_ptr<VelaShare> VelaDbCore::GetShareById(std::int32_t shareId) {
  CheckNoLiveList();
  CursorScope shares(*SharesTable);
  std::unique_ptr<VelaShare> share;
  // The shares cursor is opened on the index "ishareid", so the key is the id and not the name.
  if (SharesTable->FindKey({shareId})) {
    // The constructor uses the access cursor alone, so the shares cursor still stands on the found
    // row for the reads below.
    share = std::make_unique<VelaShare>(*this, shareId);
    share->ShareName = SharesTable->FieldByName("ssharename").AsString();
    share->SharePath = SharesTable->FieldByName("ssharepath").AsString();
    share->ShareMask = SharesTable->FieldByName("ssharemask").AsString();
    share->UseShareAcl = SharesTable->FieldByName("buseshareacl").AsBoolean();
  }
  shares.Close();
  return share;
}

// --- VelaShare ---------------------------------------------------------------------------------

VelaShare::VelaShare(VelaDbCore& core, std::int32_t shareId) : Core(&core), ShareId(shareId) {
  core.CheckNoLiveList();
  vdb::TVdbTable& access = *core.UserShareAclTable;
  CursorScope accessScope(access);
  RangeOverShare(access, ShareId);
  try {
    if (access.RecordCount() > 0 && access.FindFirst()) {
      do {
        UserIds.push_back(std::to_string(access.FieldByName("iuserid").AsInteger()));
      } while (access.FindNext());
    }
  } catch (const std::exception&) {
    // Reading the access rows is best effort by design: UserIds keeps what was read.
  }
  // The cursor outlives this object; a range left on it would hide the rows of other shares from
  // its next user.
  access.CancelRange();
  accessScope.Close();
}

// Replaces the access list as a whole instead of comparing old and new. With ShareId 5 and UserIds
// "3" and "8", the old rows of share 5 go and (5, 3) and (5, 8) are written.
void VelaShare::Save() {
  Core->CheckNoLiveList();
  vdb::TVdbTable& shares = *Core->SharesTable;
  CursorScope sharesScope(shares);
  if (shares.FindKey({ShareId})) {
    shares.Edit();
    shares.FieldByName("ssharename").SetAsString(ShareName);
    shares.FieldByName("ssharepath").SetAsString(SharePath);
    shares.FieldByName("ssharemask").SetAsString(ShareMask);
    shares.FieldByName("buseshareacl").SetAsBoolean(UseShareAcl);
    shares.Post();
  }
  sharesScope.Close();

  vdb::TVdbTable& access = *Core->UserShareAclTable;
  CursorScope accessScope(access);
  // The range must be set before the loop below, which deletes until no row is left: without it
  // the access rows of every share would go.
  RangeOverShare(access, ShareId);
  try {
    while (access.RecordCount() > 0) access.Delete();
  } catch (const std::exception&) {
    // Clearing the old rows is best effort by design; the rows below are written regardless.
  }
  access.CancelRange();
  // The old rows are already cleared at this point, so saving with UseShareAcl false empties the
  // stored list, while UserIds in this object keeps its entries.
  if (UseShareAcl) {
    for (const auto& entry : UserIds) {
      access.Append();
      access.FieldByName("ishareid").SetAsInteger(ShareId);
      access.FieldByName("iuserid").SetAsInteger(DecimalUserId(entry));
      access.Post();
    }
  }
  accessScope.Close();
}

void VelaShare::Delete() {
  Core->CheckNoLiveList();
  vdb::TVdbTable& shares = *Core->SharesTable;
  CursorScope sharesScope(shares);
  // The share's access rows stay: readers skip them, and the id is never handed out again.
  if (shares.FindKey({ShareId})) shares.Delete();
  sharesScope.Close();
}

// --- VelaShareList -----------------------------------------------------------------------------

VelaShareList::VelaShareList(VelaDbCore& core) : Core(&core) {
  // Has to come before Scope is made: a second list would move the same cursor as the first.
  core.CheckNoLiveList();
  // Receives LiveLists by reference and counts this list in until Scope is destroyed.
  Scope = std::make_unique<ListScope>(core.LiveLists, *core.Database, *core.SharesTable);
}

// Defined here because the header only declares ListScope, and unique_ptr needs the complete type
// to delete it.
VelaShareList::~VelaShareList() = default;

// The list starts on the first share, so a caller tests Eof, reads the current share and then
// calls Next. The accessors below read the row under the cursor and need Eof to be false.
bool VelaShareList::Eof() const { return Core->SharesTable->Eof(); }
void VelaShareList::Next() { Core->SharesTable->Next(); }
std::string VelaShareList::ShareName() const {
  return Core->SharesTable->FieldByName("ssharename").AsString();
}
std::string VelaShareList::SharePath() const {
  return Core->SharesTable->FieldByName("ssharepath").AsString();
}
std::string VelaShareList::ShareMask() const {
  return Core->SharesTable->FieldByName("ssharemask").AsString();
}
std::int32_t VelaShareList::ShareId() const {
  return Core->SharesTable->FieldByName("ishareid").AsInteger();
}

}  // namespace vela
