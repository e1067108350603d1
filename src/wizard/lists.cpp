// The share, user and administrator pages of the wizard window: filling their lists from the
// core database at show time, and their add, edit and remove buttons.
#include <memory>

#include "coredb/dbcore.h"
#include "wizard/main.h"

namespace vela {
namespace {

void EnableEditAndRemove(const TListViewState& list, TControlState& edit, TControlState& remove) {
  const bool selected = list.Selected() != nullptr;
  edit.Enabled = selected;
  remove.Enabled = selected;
}

}  // namespace

TForm1::~TForm1() = default;

VelaDbCore& TForm1::ShowTimeCore() {
  if (!showTimeCore_) showTimeCore_ = std::make_unique<VelaDbCore>();
  return *showTimeCore_;
}

void TForm1::FillShareList() {
  const auto shares = ShowTimeCore().GetShareList();
  for (; !shares->Eof(); shares->Next()) {
    ListView1.Append(
        {shares->ShareName(), {shares->SharePath(), shares->ShareMask()}, shares->ShareId()});
  }
}

void TForm1::FillAccountList(TListViewState& list, bool administrators) {
  const auto accounts = ShowTimeCore().GetUserList();
  for (; !accounts->Eof(); accounts->Next()) {
    const std::int32_t level = accounts->AdminLevel();
    // A negative level is neither a user nor an administrator.
    if (administrators ? level <= 0 : level != 0) continue;
    list.Append({accounts->UserName(),
                 {accounts->Password(), accounts->EmailAddress()},
                 accounts->UserId()});
  }
}

void TForm1::FillUserList() { FillAccountList(ListView2, false); }

void TForm1::FillAdminList() { FillAccountList(ListView3, true); }

void TForm1::ReleaseCoreDatabase() { showTimeCore_.reset(); }

void TForm1::EditSelected(const TListViewState& list, const std::function<void(int)>& edit) {
  if (const TListRow* row = list.Selected(); row != nullptr && editors_ != nullptr) {
    edit(row->Data);
  }
}

void TForm1::RemoveSelected(TListViewState& list, const std::string& question,
                            const std::function<void(VelaDbCore&, const TListRow&)>& erase) {
  const TListRow* row = list.Selected();
  if (row == nullptr) return;
  if (dialogs_.MessageBox(question + "\"" + row->Caption + "\"?", "Confirm", kMbOkCancel) !=
      kIdOk) {
    return;
  }
  // Made only after the answer, so that no claim is held while the box waits for the user.
  VelaDbCore core;
  erase(core, *row);
  list.Remove(list.ItemIndex);
}

void TForm1::ButtonAddShareClick() {
  if (editors_ != nullptr) editors_->ShowShareEditor(0);
}

void TForm1::ButtonEditShareClick() {
  EditSelected(ListView1, [this](int shareId) { editors_->ShowShareEditor(shareId); });
}

void TForm1::ButtonRemoveShareClick() {
  RemoveSelected(ListView1, "Delete Share ", [](VelaDbCore& core, const TListRow& row) {
    // A row whose share is gone is only taken out of the list.
    if (const auto share = core.GetShareById(row.Data)) share->Delete();
  });
}

void TForm1::ButtonAddUserClick() {
  if (editors_ != nullptr) editors_->ShowAccountEditor(0, false);
}

void TForm1::ButtonEditUserClick() {
  EditSelected(ListView2, [this](int accountId) { editors_->ShowAccountEditor(accountId, false); });
}

void TForm1::ButtonAddAdminClick() {
  if (editors_ != nullptr) editors_->ShowAccountEditor(0, true);
}

void TForm1::ButtonEditAdminClick() {
  EditSelected(ListView3, [this](int accountId) { editors_->ShowAccountEditor(accountId, true); });
}

namespace {

// Accounts are removed by their login name; a name that no account has deletes nothing.
void DeleteAccount(VelaDbCore& core, const TListRow& row) {
  if (const auto account = core.GetUserByName(row.Caption)) account->Delete();
}

}  // namespace

void TForm1::ButtonRemoveUserClick() { RemoveSelected(ListView2, "Delete User ", DeleteAccount); }

void TForm1::ButtonRemoveAdminClick() {
  RemoveSelected(ListView3, "Delete Administrator ", DeleteAccount);
}

void TForm1::ListView1MouseUp() {
  EnableEditAndRemove(ListView1, ButtonEditShare, ButtonRemoveShare);
}

void TForm1::ListView2MouseUp() {
  EnableEditAndRemove(ListView2, ButtonEditUser, ButtonRemoveUser);
}

void TForm1::ListView3MouseUp() {
  EnableEditAndRemove(ListView3, ButtonEditAdmin, ButtonRemoveAdmin);
}

}  // namespace vela
