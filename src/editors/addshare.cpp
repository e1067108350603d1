/*
 * Runs one showing of the share dialog, from the loaded share to the saved one. ShowShareEditor
 * fills the controls through PrepareForAdd or PrepareForEdit, waits in RunModal while the handlers
 * change the same controls, and on OK has BuildMask turn them back into mask text. The database is
 * written first and the wizard window's list second. Any result other than kMrOk leaves both as
 * they were.
 */
#include "editors/addshare.h"

#include <algorithm>
#include <memory>

#include "coredb/CommaList.h"
#include "coredb/dbcore.h"
#include "editors/MediaTypes.h"
#include "wizard/main.h"

namespace vela {

TForm2::TForm2(TForm1& form1, TFolderBrowser& browser) : form1_(form1), browser_(browser) {
  RadioAllFiles.Caption = "All Files";
  RadioJustFiles.Caption = "Just Files of Type:";
  CheckPictures.Caption = "Picture Files";
  CheckMusic.Caption = "Music Files";
  CheckVideo.Caption = "Video Files";
  Memo3.Text =
      "Note: All the files of the type specified in this directory and all subdirectories will "
      "be viewable.";
}

void TForm2::ShowShareEditor(int shareId) {
  const bool adding = shareId < 1;
  Caption = adding ? "Add Share" : "Edit Share";
  // Held across the modal wait; the wizard window takes no input meanwhile.
  auto core = std::make_unique<VelaDbCore>();
  std::unique_ptr<VelaShare> share;
  if (adding) {
    PrepareForAdd();
  } else {
    share = core->GetShareById(shareId);
    if (!share) return;
    EditShareName.Text = share->ShareName;
    EditShareDir.Text = share->SharePath;
    PrepareForEdit(share->ShareMask);
  }
  if (RunModal() != kMrOk) return;

  const std::string mask = BuildMask();
  if (adding) {
    core->AddShare(EditShareName.Text, EditShareDir.Text, mask, true);
    // The new row needs the share's id, which is looked up by the name just written.
    const int newId = core->GetShareId(EditShareName.Text);
    form1_.ListView1.Append({EditShareName.Text, {EditShareDir.Text, mask}, newId});
  } else {
    // The access flag and the access list stay as they were loaded.
    share->ShareName = EditShareName.Text;
    share->SharePath = EditShareDir.Text;
    share->ShareMask = mask;
    share->Save();
    // The row is the one at ItemIndex, not one searched by shareId, so the edited share must be
    // the list's current item.
    form1_.ListView1.Replace(form1_.ListView1.ItemIndex, EditShareName.Text,
                             {EditShareDir.Text, mask});
  }
}

void TForm2::PrepareForAdd() {
  EditShareName.Text.clear();
  EditShareDir.Text.clear();
  EditShareExt.Text.clear();
  RadioAllFiles.Checked = false;
  RadioJustFiles.Checked = true;
  CheckPictures.Checked = true;
  CheckMusic.Checked = false;
  CheckVideo.Checked = false;
  EnableFileKinds(true);
}

// Sorts the mask's items into the controls: ":music,*.txt,*.doc" checks CheckMusic and leaves
// "*.txt,*.doc" in EditShareExt. Items with no meaning of their own are kept as patterns, in their
// order.
void TForm2::PrepareForEdit(const std::string& shareMask) {
  EditShareExt.Text.clear();
  CheckPictures.Checked = false;
  CheckMusic.Checked = false;
  CheckVideo.Checked = false;
  // Neither radio button is on unless the mask holds an all-files item.
  RadioAllFiles.Checked = false;
  RadioJustFiles.Checked = false;
  for (const std::string& item : ReadCommaList(shareMask)) {
    if (item == kMaskAllFiles || item == kMaskAnyFile) {
      RadioAllFiles.Checked = true;
    } else if (item == kMaskMusic) {
      CheckMusic.Checked = true;
    } else if (item == kMaskPictures) {
      CheckPictures.Checked = true;
    } else if (item == kMaskVideo) {
      CheckVideo.Checked = true;
    } else if (EditShareExt.Text.empty()) {
      EditShareExt.Text = item;
    } else {
      EditShareExt.Text += "," + item;
    }
  }
  // An all-files item overrides the rest wherever it stands, so ":music,*.*" ends with
  // RadioAllFiles alone and the file-kind controls disabled.
  if (RadioAllFiles.Checked) {
    RadioJustFiles.Checked = false;
    CheckPictures.Checked = false;
    CheckMusic.Checked = false;
    CheckVideo.Checked = false;
    EditShareExt.Text.clear();
    EnableFileKinds(false);
  } else {
    EnableFileKinds(true);
  }
}

void TForm2::EnableFileKinds(bool enabled) {
  CheckPictures.Enabled = enabled;
  CheckMusic.Enabled = enabled;
  CheckVideo.Enabled = enabled;
  EditShareExt.Enabled = enabled;
}

int TForm2::RunModal() {
  ModalResult = kMrNone;
  // A focus request left from the last showing must not carry over into this one.
  ActiveControl.clear();
  ModalResult = view_ != nullptr ? view_->ShowModal() : kMrCancel;
  return ModalResult;
}

// Only RadioAllFiles is asked, so with neither radio button on the check boxes and patterns still
// count. CheckPictures and CheckVideo with "*.txt, *.doc" give ":picture,:video,*.txt,*.doc";
// nothing chosen gives an empty mask.
std::string TForm2::BuildMask() const {
  if (RadioAllFiles.Checked) return kMaskAllFiles;
  std::string mask;
  const auto append = [&mask](const std::string& piece) {
    if (!mask.empty()) mask += ",";
    mask += piece;
  };
  if (CheckPictures.Checked) append(kMaskPictures);
  if (CheckMusic.Checked) append(kMaskMusic);
  if (CheckVideo.Checked) append(kMaskVideo);
  std::string patterns = EditShareExt.Text;
  patterns.erase(std::remove(patterns.begin(), patterns.end(), ' '), patterns.end());
  if (!patterns.empty()) append(patterns);
  return mask;
}

// Reads the state of RadioJustFiles, not which button was clicked, so one handler serves both;
// Checked must be up to date before the call.
void TForm2::RadioJustFilesClick() { EnableFileKinds(RadioJustFiles.Checked); }

void TForm2::Button3Click() {
  if (const auto folder = browser_.Execute()) EditShareDir.Text = *folder;
}

void TForm2::RunEvent(const std::function<void()>& handler) { form1_.RunEvent(handler); }

void TForm2::ButtonAddShareOKClick() { ModalResult = kMrOk; }

void TForm2::ButtonShareCancelClick() { ModalResult = kMrCancel; }

void TForm2::Memo3Enter() { ActiveControl = "ButtonAddShareOK"; }

}  // namespace vela
