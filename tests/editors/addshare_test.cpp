// The share editor: its controls on add and edit, the mask text it builds, and the core
// database and share list it changes.
#include "editors/addshare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editors/MediaTypes.h"
#include "editors/support/EditorFakes.h"

namespace vela {
namespace {

using ::testing::HasSubstr;

// Adds access to the stored shares to the editor fixture. A test sets shareView.script, which acts
// as the user while the dialog is showing and returns the dialog's result, and then clicks a
// button of form1. The helpers drop their VelaDbCore before they return, so none of theirs is open
// while the editor works.
class ShareEditorTest : public testing::EditorTest {
 protected:
  int AddStoredShare(const std::string& name, const std::string& path, const std::string& mask) {
    VelaDbCore core;
    core.AddShare(name, path, mask, true);
    return core.GetShareId(name);
  }
  // Null when the id has no row. The core is gone by the time the caller has the share, so callers
  // just read its fields; tests that save or delete a share keep a core of their own open.
  std::unique_ptr<VelaShare> Stored(int shareId) {
    VelaDbCore core;
    return core.GetShareById(shareId);
  }
  void EditShare(const std::string& name) {
    // The button acts on the selected row, so the row has to be selected first. It stays selected
    // afterwards, which later steps of some tests use.
    Select(form1.ListView1, name);
    Click(&TForm1::ButtonEditShareClick);
  }
};

// One way of filling in the Add dialog: user changes the controls after name and folder are typed,
// and mask is what OK must then store.
struct AddCase {
  const char* what;
  std::function<void(TForm2&)> user;
  const char* mask;
};

TEST_F(ShareEditorTest, AddBuildsTheMaskFromTheChosenFileKinds) {
  const AddCase cases[] = {
      {"OK at once", [](TForm2&) {}, ":picture"},
      {"every box and two patterns",
       [](TForm2& editor) {
         editor.CheckMusic.Checked = true;
         editor.CheckVideo.Checked = true;
         editor.EditShareExt.Text = "*.doc, *.xls";
       },
       ":picture,:music,:video,*.doc,*.xls"},
      {"nothing chosen", [](TForm2& editor) { editor.CheckPictures.Checked = false; }, ""},
      {"all files over earlier choices",
       [](TForm2& editor) {
         // The ticked box and the typed pattern are left in place on purpose: with all files
         // chosen they must not reach the mask, which is just "*.*".
         editor.CheckVideo.Checked = true;
         editor.EditShareExt.Text = "*.txt";
         editor.RadioAllFiles.Checked = true;
         editor.RadioJustFiles.Checked = false;
         // The script sets both radio buttons and then calls the handler itself, in place of a
         // real click.
         editor.RadioJustFilesClick();
       },
       "*.*"},
      {"only blanks typed",
       [](TForm2& editor) {
         editor.CheckPictures.Checked = false;
         editor.EditShareExt.Text = "   ";
       },
       ""},
      {"a typed all-files pattern", [](TForm2& editor) { editor.EditShareExt.Text = "*.*"; },
       ":picture,*.*"},
  };
  // The window is shown once for all cases, so the checks at the start of each script also prove
  // that nothing typed in the case before is left in the dialog.
  Show();
  int number = 0;
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Share " + std::to_string(++number);
    shareView.script = [&] {
      EXPECT_EQ(form2.Caption, "Add Share");
      EXPECT_EQ(form2.EditShareName.Text, "");
      EXPECT_EQ(form2.EditShareDir.Text, "");
      EXPECT_EQ(form2.EditShareExt.Text, "");
      EXPECT_TRUE(form2.RadioJustFiles.Checked);
      EXPECT_FALSE(form2.RadioAllFiles.Checked);
      // Pictures is the one kind ticked at the start, which is why OK at once gives ":picture".
      EXPECT_TRUE(form2.CheckPictures.Checked && form2.CheckPictures.Enabled);
      EXPECT_FALSE(form2.CheckMusic.Checked || form2.CheckVideo.Checked);
      form2.EditShareName.Text = name;
      form2.EditShareDir.Text = "/srv/media " + name;
      c.user(form2);
      return kMrOk;
    };
    Click(&TForm1::ButtonAddShareClick);
    // Stops the test here if no row was added, because back() needs a row.
    ASSERT_FALSE(form1.ListView1.Rows.empty());
    const TListRow& row = form1.ListView1.Rows.back();
    EXPECT_EQ(row.Caption, name);
    EXPECT_EQ(row.SubItems, (std::vector<std::string>{"/srv/media " + name, c.mask}));
    // The row's Data holds the share id, which leads from the list to the stored share.
    const auto share = Stored(row.Data);
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(share->ShareName, name);
    EXPECT_EQ(share->SharePath, "/srv/media " + name);
    EXPECT_EQ(share->ShareMask, c.mask);
    // A new share uses its access list from the start, and the list is empty.
    EXPECT_TRUE(share->UseShareAcl);
    EXPECT_TRUE(share->UserIds.empty());
  }
  EXPECT_TRUE(dialogs.messages.empty());
}

// A stored mask, the control states it must lead to, and the mask written back.
struct EditCase {
  const char* storedMask;
  bool allFiles, justFiles, pictures, music, video;
  const char* extensions;
  const char* savedAgain;  // the mask that OK without changes writes
};

TEST_F(ShareEditorTest, EditShowsTheStoredMaskAndOkWritesItAgain) {
  // An all-files pattern wins over a kind beside it, so ":picture,*.*" is saved as "*.*". Kinds
  // match by exact case: ":Music" is kept as a typed pattern. Blanks separate like commas, and
  // kinds are written in a fixed order before the patterns, so ":music :picture *.doc *.xls"
  // becomes ":picture,:music,*.doc,*.xls".
  const EditCase cases[] = {
      {"*", true, false, false, false, false, "", "*.*"},
      {"*.*", true, false, false, false, false, "", "*.*"},
      {":picture,*.*", true, false, false, false, false, "", "*.*"},
      {":video,*.avi", false, false, false, false, true, "*.avi", ":video,*.avi"},
      {":Music", false, false, false, false, false, ":Music", ":Music"},
      {":music :picture *.doc *.xls", false, false, true, true, false, "*.doc,*.xls",
       ":picture,:music,*.doc,*.xls"},
      {"", false, false, false, false, false, "", ""},
  };
  // Each share is named after its mask, so EditShare can find it by that text. The masks must
  // differ, since a second share of the same name would be refused.
  for (const EditCase& c : cases) AddStoredShare(c.storedMask, "/srv", c.storedMask);
  Show();
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.storedMask);
    shareView.script = [&] {
      EXPECT_EQ(form2.Caption, "Edit Share");
      EXPECT_EQ(form2.EditShareName.Text, c.storedMask);
      EXPECT_EQ(form2.RadioAllFiles.Checked, c.allFiles);
      EXPECT_EQ(form2.RadioJustFiles.Checked, c.justFiles);
      EXPECT_EQ(form2.CheckPictures.Checked, c.pictures);
      EXPECT_EQ(form2.CheckMusic.Checked, c.music);
      EXPECT_EQ(form2.CheckVideo.Checked, c.video);
      EXPECT_EQ(form2.EditShareExt.Text, c.extensions);
      EXPECT_EQ(form2.CheckPictures.Enabled, !c.allFiles);
      EXPECT_EQ(form2.CheckMusic.Enabled, !c.allFiles);
      EXPECT_EQ(form2.CheckVideo.Enabled, !c.allFiles);
      EXPECT_EQ(form2.EditShareExt.Enabled, !c.allFiles);
      return kMrOk;
    };
    EditShare(c.storedMask);
    // c refers into the array, so the subtraction gives its position: the third case expects 2 + 1
    // = 3 showings, one for each edit so far.
    EXPECT_EQ(shareView.showings, static_cast<int>(&c - cases) + 1);
    const TListRow& row = form1.ListView1.Rows[form1.ListView1.ItemIndex];
    EXPECT_EQ(row.SubItems.at(1), c.savedAgain);
    EXPECT_EQ(Stored(row.Data)->ShareMask, c.savedAgain);
  }
}

TEST_F(ShareEditorTest, EditKeepsTheAccessListAndShowsNothingOfAnEarlierShare) {
  // This share has music, video and a pattern, while the next has video alone, so leftovers in the
  // dialog would be visible.
  AddStoredShare("Music", "/srv/music", ":music,:video,*.ogg");
  const int videosId = AddStoredShare("Videos", "/srv/videos", ":video");
  {
    // The block closes this core before the window is shown.
    VelaDbCore core;
    auto videos = core.GetShareById(videosId);
    videos->UseShareAcl = true;
    videos->UserIds = {"1"};
    videos->Save();
  }
  Show();
  // This first showing only fills the dialog with the values of "Music"; cancelling leaves the
  // share as it was.
  shareView.script = [] { return kMrCancel; };
  EditShare("Music");
  shareView.script = [&] {
    EXPECT_EQ(form2.EditShareName.Text, "Videos");
    EXPECT_EQ(form2.EditShareDir.Text, "/srv/videos");
    EXPECT_FALSE(form2.CheckMusic.Checked);
    EXPECT_TRUE(form2.CheckVideo.Checked);
    EXPECT_EQ(form2.EditShareExt.Text, "");
    form2.EditShareName.Text = "Films";
    return kMrOk;
  };
  EditShare("Videos");
  const auto videos = Stored(videosId);
  EXPECT_EQ(videos->ShareName, "Films");
  // The dialog was used to change the name alone, so the access flag and account "1" must come
  // through the save.
  EXPECT_TRUE(videos->UseShareAcl);
  EXPECT_EQ(videos->UserIds, std::vector<std::string>{"1"});
  EXPECT_EQ(form1.ListView1.Rows[1].Caption, "Films");
  // The row is updated in place: still the second one, still with the same share id.
  EXPECT_EQ(form1.ListView1.Rows[1].Data, videosId);
}

TEST_F(ShareEditorTest, AddedShareCanBeEditedAndRemovedInTheSameRun) {
  Show();
  shareView.script = [&] {
    form2.EditShareName.Text = "Photos";
    form2.EditShareDir.Text = "/srv/photos";
    return kMrOk;
  };
  Click(&TForm1::ButtonAddShareClick);
  ASSERT_EQ(form1.ListView1.Rows.size(), 1u);
  // Taken from the row that the add made, so the edit and the removal below show that this id is
  // the stored one.
  const int shareId = form1.ListView1.Rows[0].Data;
  EXPECT_GT(shareId, 0);

  shareView.script = [&] {
    EXPECT_EQ(form2.EditShareName.Text, "Photos");
    form2.EditShareDir.Text = "/srv/pictures";
    return kMrOk;
  };
  EditShare("Photos");
  EXPECT_EQ(Stored(shareId)->SharePath, "/srv/pictures");
  EXPECT_EQ(form1.ListView1.Rows[0].SubItems[0], "/srv/pictures");

  // No new selection is needed, as "Photos" is still selected from the edit.
  Click(&TForm1::ButtonRemoveShareClick);
  EXPECT_TRUE(form1.ListView1.Rows.empty());
  EXPECT_EQ(Stored(shareId), nullptr);
}

TEST_F(ShareEditorTest, CancelWritesNothing) {
  const int shareId = AddStoredShare("Music", "/srv/music", ":music");
  Show();
  const std::vector<TListRow> rowsBefore = form1.ListView1.Rows;
  shareView.script = [&] {
    form2.EditShareName.Text = "Changed";
    form2.EditShareDir.Text = "/elsewhere";
    form2.CheckPictures.Checked = true;
    form2.EditShareExt.Text = "*.doc";
    form2.RadioAllFiles.Checked = true;
    form2.ButtonShareCancelClick();
    // Returns what the Cancel handler has set, not a constant, so the handler itself is part of
    // the test.
    return form2.ModalResult;
  };
  EditShare("Music");
  // The same script runs again for an add, so neither an edit nor an add may store "Changed".
  Click(&TForm1::ButtonAddShareClick);
  EXPECT_EQ(shareView.showings, 2);
  ASSERT_EQ(form1.ListView1.Rows.size(), 1u);
  EXPECT_EQ(form1.ListView1.Rows[0].Caption, rowsBefore[0].Caption);
  EXPECT_EQ(form1.ListView1.Rows[0].SubItems, rowsBefore[0].SubItems);
  const auto share = Stored(shareId);
  EXPECT_EQ(share->ShareName, "Music");
  EXPECT_EQ(share->SharePath, "/srv/music");
  EXPECT_EQ(share->ShareMask, ":music");
  VelaDbCore core;
  EXPECT_EQ(core.GetShareId("Changed"), -1);
}

TEST_F(ShareEditorTest, DuplicateNameIsReportedAndChangesNothing) {
  AddStoredShare("Music", "/srv/music", ":music");
  const int videosId = AddStoredShare("Videos", "/srv/videos", ":video");
  Show();
  const std::vector<TListRow> rowsBefore = form1.ListView1.Rows;

  // Serves both clicks below: the add asks for a second "Music", and the edit tries to rename
  // "Videos" to it. Each must give one message.
  shareView.script = [&] {
    form2.EditShareName.Text = "Music";
    return kMrOk;
  };
  Click(&TForm1::ButtonAddShareClick);
  EditShare("Videos");

  ASSERT_EQ(dialogs.messages.size(), 2u);
  for (const auto& message : dialogs.messages) {
    EXPECT_THAT(message.text, HasSubstr("Invalid unique field value 'Music'"));
    EXPECT_EQ(message.caption, kApplicationTitle);
    EXPECT_EQ(message.flags, kMbOk | kMbIconError);
  }
  ASSERT_EQ(form1.ListView1.Rows.size(), rowsBefore.size());
  EXPECT_EQ(form1.ListView1.Rows[1].Caption, "Videos");
  EXPECT_EQ(Stored(videosId)->ShareName, "Videos");
  // The editor's core database is gone after the failure: another one can be made at once.
  VelaDbCore core;
  EXPECT_EQ(core.GetShareId("Videos"), videosId);
}

TEST_F(ShareEditorTest, EditOfAShareRemovedMeanwhileShowsNothing) {
  const int shareId = AddStoredShare("Music", "/srv/music", ":music");
  Show();
  {
    VelaDbCore core;
    // Deleted behind the window's back: the list was filled before and still has the row.
    core.GetShareById(shareId)->Delete();
  }
  Select(form1.ListView1, "Music");
  Click(&TForm1::ButtonEditShareClick);
  EXPECT_EQ(shareView.showings, 0);
  // The stale row stays, and neither the dialog nor a message appears.
  EXPECT_EQ(form1.ListView1.Rows.size(), 1u);
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(ShareEditorTest, HandlersOfTheDialog) {
  Show();
  shareView.script = [&] {
    // The radio buttons only enable the file-kind controls; their states stay.
    form2.RadioJustFiles.Checked = false;
    form2.RadioAllFiles.Checked = true;
    // The handler reads the radio buttons, so both are set before it is called.
    form2.RadioJustFilesClick();
    EXPECT_FALSE(form2.CheckPictures.Enabled || form2.EditShareExt.Enabled);
    EXPECT_TRUE(form2.CheckPictures.Checked);
    form2.RadioJustFiles.Checked = true;
    form2.RadioAllFiles.Checked = false;
    form2.RadioJustFilesClick();
    EXPECT_TRUE(form2.CheckVideo.Enabled && form2.EditShareExt.Enabled);

    // The folder browse fills the folder box only when a folder was chosen.
    browser.answer = "/home/owner/Pictures";
    form2.Button3Click();
    EXPECT_EQ(form2.EditShareDir.Text, "/home/owner/Pictures");
    // An empty answer stands for a browse without a choice; the folder from the first browse must
    // stay in the box.
    browser.answer.reset();
    form2.Button3Click();
    EXPECT_EQ(form2.EditShareDir.Text, "/home/owner/Pictures");

    form2.Memo3Enter();
    // Entering the memo passes the focus on to the OK button.
    EXPECT_EQ(form2.ActiveControl, "ButtonAddShareOK");
    // Cancelled, so the folder and the control states tried out above are not stored.
    return kMrCancel;
  };
  Click(&TForm1::ButtonAddShareClick);
  EXPECT_EQ(shareView.showings, 1);
}

TEST(MediaTypeCatalogueTest, CategoriesAndTheirExtensions) {
  const TMediaTypeCatalogue catalogue;
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"picture", {".jpg", ".jpeg", ".bmp", ".png"}},
      {"music", {".wma", ".mp3"}},
      {"video", {".mov", ".avi", ".wmv", ".mpg", ".mpeg"}},
      {"all", {".*"}}};
  // The sizes must agree before the loop indexes both lists; the loop then fixes the order of the
  // types as well as their contents.
  ASSERT_EQ(catalogue.Types().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(catalogue.Types()[i].Name, expected[i].first);
    EXPECT_EQ(catalogue.Types()[i].Extensions, expected[i].second);
  }
  // A mask names a kind by a colon and its catalogue name, as in ":video", so renaming a type here
  // without changing the constant would break the match with stored masks.
  EXPECT_EQ(":" + catalogue.Type(TMediaCategory::Video).Name, kMaskVideo);
  EXPECT_EQ(":" + catalogue.Type(TMediaCategory::Picture).Name, kMaskPictures);
}

}  // namespace
}  // namespace vela
