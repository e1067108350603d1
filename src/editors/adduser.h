#pragma once
// The account editor's model: the dialog that adds an ordinary user or an administrator or
// changes one, with the shares the account may see. It writes the account to the core database
// on OK and keeps the wizard window's user or administrator list in step. Created once at
// program start and reused; every showing sets all its controls. Runs on the toolkit's event
// thread only.

#include <functional>
#include <string>
#include <vector>

#include "editors/EditorViews.h"
#include "wizard/Controls.h"

namespace vela {

class TForm1;

// A list of lines, each with its own check mark.
struct TCheckListBoxState : TControlState {
  struct Item {
    std::string Text;
    bool Checked = false;
  };
  std::vector<Item> Items;

  void Clear() { Items.clear(); }
  void Add(std::string text) { Items.push_back({std::move(text), false}); }
  // The first item whose text equals `text` without regard to letter case, -1 when none does.
  int IndexOf(const std::string& text) const;
  std::vector<std::string> CheckedTexts() const;
};

class TForm3 {
 public:
  // The wizard window is not owned and must outlive the editor.
  explicit TForm3(TForm1& form1);

  // The dialog that ShowModal shows; not owned. Without one every showing ends as Cancel.
  void SetView(TModalView* view) { view_ = view; }

  // An id below 1 adds an account; any other edits the account with that id. `administrator`
  // says whether the Admin page or the Users page asks. Core database failures reach the caller,
  // with nothing left open.
  void ShowAccountEditor(int accountId, bool administrator);

  // Runs one of the handlers below with the wizard window's standard error report.
  void RunEvent(const std::function<void()>& handler);

  // Handlers.
  void ButtonAddShareOKClick();
  void ButtonShareCancelClick();  // also the title bar's close button

  // The checked share names as the comma list the core database reads.
  std::string ShareNamesText() const;

  std::string Caption;
  int ModalResult = kMrNone;  // how the last showing was closed

  TTextControl EditUserLogin, EditUserPassword, EditUserEmail;
  TCheckBoxState cbPublicMediaShows;
  TCheckListBoxState cklbShares;
  TControlState ButtonAddShareOK, ButtonShareCancel;

 private:
  int RunModal();

  TForm1& form1_;
  TModalView* view_ = nullptr;
};

}  // namespace vela
