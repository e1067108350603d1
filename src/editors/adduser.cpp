/*
 * Carries one account through its dialog. ShowAccountEditor lists the current shares, checks those
 * that belong to the account, waits in RunModal, and on OK writes the account before it touches
 * the wizard window's list, so a write that throws leaves the rows as they were. The checked lines
 * travel as comma list text from ShareNamesText, which AddUser takes directly and an edit turns
 * back into names.
 */
#include "editors/adduser.h"

#include <memory>

#include "coredb/CommaList.h"
#include "coredb/dbcore.h"
#include "platform/Collation.h"
#include "wizard/main.h"

namespace vela {
namespace {

// What every account written here has; 2 on top of it allows public media shows.
constexpr std::int32_t kMediaShowsPrivate = 1;
constexpr std::int32_t kMediaShowsPublic = 3;
constexpr std::int32_t kNewSessionTimeout = 20;

}  // namespace

int TCheckListBoxState::IndexOf(const std::string& text) const {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (plat::CompareText(Items[i].Text, text, true) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> TCheckListBoxState::CheckedTexts() const {
  std::vector<std::string> texts;
  for (const Item& item : Items) {
    if (item.Checked) texts.push_back(item.Text);
  }
  return texts;
}

TForm3::TForm3(TForm1& form1) : form1_(form1) {
  cbPublicMediaShows.Caption = "Create public media shows";
}

void TForm3::ShowAccountEditor(int accountId, bool administrator) {
  const bool adding = accountId < 1;
  Caption = std::string(adding ? "Add " : "Edit ") + (administrator ? "Administrator" : "User");
  // Held across the modal wait; the wizard window takes no input meanwhile.
  auto core = std::make_unique<VelaDbCore>();

  // The editor is reused, so the lines and check marks of the last showing go first.
  cklbShares.Clear();
  {
    const auto shares = core->GetShareList();
    for (; !shares->Eof(); shares->Next()) cklbShares.Add(shares->ShareName());
  }  // the list is gone before the next operation

  std::unique_ptr<VelaUser> account;
  if (adding) {
    EditUserLogin.Text.clear();
    EditUserPassword.Text.clear();
    EditUserEmail.Text.clear();
    cbPublicMediaShows.Checked = true;
    if (administrator) {
      // A new administrator starts with every share checked, a new user with none, since Add
      // leaves lines unchecked.
      for (auto& item : cklbShares.Items) item.Checked = true;
    }
  } else {
    // An account removed meanwhile comes back empty, and saving it changes nothing.
    account = core->GetUserById(accountId);
    EditUserLogin.Text = account->UserName;
    EditUserPassword.Text = account->Password;
    EditUserEmail.Text = account->EmailAddress;
    cbPublicMediaShows.Checked = account->MediaShowsLevel > kMediaShowsPrivate;
    // Names of shares that are gone match no line and are skipped.
    for (const std::string& name : account->Shares) {
      if (const int index = cklbShares.IndexOf(name); index >= 0) {
        cklbShares.Items[index].Checked = true;
      }
    }
  }
  if (RunModal() != kMrOk) return;

  const std::string shareNames = ShareNamesText();
  // For an existing account the flag picks only the caption and the list; it is not written to the
  // account.
  TListViewState& list = administrator ? form1_.ListView3 : form1_.ListView2;
  if (adding) {
    core->AddUser(EditUserLogin.Text, EditUserPassword.Text, EditUserEmail.Text, administrator,
                  true, cbPublicMediaShows.Checked, false, false, false, kNewSessionTimeout,
                  shareNames);
    list.Append({EditUserLogin.Text,
                 {EditUserPassword.Text, EditUserEmail.Text},
                 core->GetUserId(EditUserLogin.Text)});
  } else {
    account->UserName = EditUserLogin.Text;
    account->Password = EditUserPassword.Text;
    account->EmailAddress = EditUserEmail.Text;
    // Only 1 or 3 is stored here: a loaded level of 2 shows as checked and becomes 3 on saving.
    account->MediaShowsLevel = cbPublicMediaShows.Checked ? kMediaShowsPublic : kMediaShowsPrivate;
    // Built from the checked lines alone, so names of shares that are gone drop out of the account
    // here.
    account->Shares = ReadCommaList(shareNames);
    account->Save();
    // Found by id, so the row need not be the current one.
    list.Replace(list.FindData(accountId), EditUserLogin.Text,
                 {EditUserPassword.Text, EditUserEmail.Text});
  }
}

std::string TForm3::ShareNamesText() const { return WriteCommaList(cklbShares.CheckedTexts()); }

int TForm3::RunModal() {
  // The closing handlers set ModalResult during the showing, so it starts from no result.
  ModalResult = kMrNone;
  ModalResult = view_ != nullptr ? view_->ShowModal() : kMrCancel;
  return ModalResult;
}

void TForm3::RunEvent(const std::function<void()>& handler) { form1_.RunEvent(handler); }

void TForm3::ButtonAddShareOKClick() { ModalResult = kMrOk; }

void TForm3::ButtonShareCancelClick() { ModalResult = kMrCancel; }

}  // namespace vela
