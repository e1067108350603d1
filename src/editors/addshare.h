#pragma once
// The share editor's model: the dialog that adds a share or changes one, turning the choice of
// file kinds into the share's mask text and back. It writes the share to the core database on
// OK and keeps the wizard window's share list in step. Created once at program start and
// reused; every showing sets all its controls. Runs on the toolkit's event thread only.

#include <functional>
#include <string>

#include "editors/EditorViews.h"
#include "wizard/Controls.h"

namespace vela {

class TForm1;

class TForm2 {
 public:
  // The wizard window and the folder chooser are not owned and must outlive the editor.
  TForm2(TForm1& form1, TFolderBrowser& browser);

  // The dialog that ShowModal shows; not owned. Without one every showing ends as Cancel.
  void SetView(TModalView* view) { view_ = view; }

  // An id below 1 adds a share; any other edits the share with that id (nothing happens when no
  // share has it any longer). Core database failures reach the caller, with nothing left open.
  void ShowShareEditor(int shareId);

  // Runs one of the handlers below with the wizard window's standard error report.
  void RunEvent(const std::function<void()>& handler);

  // Handlers.
  void RadioJustFilesClick();  // bound to both radio buttons
  void Button3Click();         // the folder browse
  void ButtonAddShareOKClick();
  void ButtonShareCancelClick();
  void Memo3Enter();

  // The mask text of the file-kind controls as they are now.
  std::string BuildMask() const;

  std::string Caption;
  int ModalResult = kMrNone;  // how the last showing was closed
  // The control that gets the keyboard focus after a focus handler; empty for no change.
  std::string ActiveControl;

  TTextControl EditShareName, EditShareDir, EditShareExt;
  TControlState Button3;
  TCheckBoxState RadioAllFiles, RadioJustFiles;
  TCheckBoxState CheckPictures, CheckMusic, CheckVideo;
  TTextControl Memo3;
  TControlState ButtonAddShareOK, ButtonShareCancel;

 private:
  void PrepareForAdd();
  void PrepareForEdit(const std::string& shareMask);
  void EnableFileKinds(bool enabled);
  int RunModal();

  TForm1& form1_;
  TFolderBrowser& browser_;
  TModalView* view_ = nullptr;
};

}  // namespace vela
