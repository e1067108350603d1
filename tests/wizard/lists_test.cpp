// The share, user and administrator pages over a real core database in a fresh program folder.
#include <gtest/gtest.h>

#include <memory>

#include "coredb/dbcore.h"
#include "wizard/main.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using testing::FakeDialogs;
using testing::FakeProcess;
using testing::RecordingStore;

// Stands in for the editor windows. Each call becomes one text made of kind and id, so a test can
// compare the whole sequence of openings with a single vector.
class RecordingEditors : public TEditorEntryPoints {
 public:
  void ShowShareEditor(int shareId) override {
    calls.push_back("share " + std::to_string(shareId));
  }
  void ShowAccountEditor(int accountId, bool administrator) override {
    // The flag picks the prefix: account 1 with administrator set is recorded as "admin 1",
    // account 0 without it as "user 0".
    calls.push_back((administrator ? "admin " : "user ") + std::to_string(accountId));
  }
  std::vector<std::string> calls;
};

class ListPagesTest : public ::testing::Test {
 public:
  ListPagesTest() {
    // The settings key has to exist before FormShow runs. Without it the show-time steps report a
    // missing installation, and the message counts in these tests would be off.
    store.Hive(plat::RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
  }

  // Builds a new form over the fixture's fakes and runs its show event. Records a list should
  // contain must be in the core database before this call, because later changes by others do not
  // reach the rows.
  TForm1& Show() {
    form = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                    dialogs);
    form->SetEditors(&editors);
    form->RunEvent([&] { form->FormShow(); });
    return *form;
  }
  // Sends the handler through RunEvent, so an exception ends up as a message in dialogs instead of
  // leaving the test. Show must have been called, since form is null until then.
  void Run(void (TForm1::*handler)()) {
    form->RunEvent([&] { (form.get()->*handler)(); });
  }
  static std::vector<std::string> Captions(const TListViewState& list) {
    std::vector<std::string> captions;
    for (const TListRow& row : list.Rows) captions.push_back(row.Caption);
    return captions;
  }
  static void AddUser(VelaDbCore& core, const std::string& name, bool administrator,
                      const std::string& shares = "") {
    core.AddUser(name, name + "-pw", name + "@example.org", administrator, true, false, false,
                 false, false, 20, shares);
  }

  // Declared first and so destroyed last: the core database file velacore.db is found by a
  // relative name, and each test needs its own empty folder for it.
  testing::TempCurrentFolder folder;
  RecordingStore store;
  FakeProcess process;
  FakeDialogs dialogs;
  RecordingEditors editors;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  // Declared after the fakes it refers to, so it is destroyed before them.
  std::unique_ptr<TForm1> form;
};

TEST_F(ListPagesTest, AFreshCoreDatabaseListsOnlyTheFirstAdministrator) {
  TForm1& wizard = Show();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(wizard.ListView1.Rows.empty());
  EXPECT_TRUE(wizard.ListView2.Rows.empty());
  // An ASSERT, because the next lines index row 0 and must not run on an empty list. No test code
  // added this account; it comes with the new database.
  ASSERT_EQ(Captions(wizard.ListView3), std::vector<std::string>{"admin"});
  // Data holds the record's id, the same 1 that GetUserId returns for "admin" in the removal test.
  EXPECT_EQ(wizard.ListView3.Rows[0].Data, 1);
  EXPECT_EQ(wizard.ListView3.Rows[0].SubItems[0], "tidemill");  // the row keeps the text
  for (const TControlState* button :
       {&wizard.ButtonEditShare, &wizard.ButtonRemoveShare, &wizard.ButtonEditUser,
        &wizard.ButtonRemoveUser, &wizard.ButtonEditAdmin, &wizard.ButtonRemoveAdmin}) {
    // Nothing is selected after showing, so each button that needs a row is off, while adding
    // needs none.
    EXPECT_FALSE(button->Enabled);
  }
  EXPECT_TRUE(wizard.ButtonAddShare.Enabled);
}

TEST_F(ListPagesTest, AccountsAreSplitByLevelAndSharesComeInIdOrder) {
  {
    // The inner scope ends this database object before the form starts to read the same file.
    VelaDbCore core;
    core.AddShare("Zeta", "/srv/z", ":picture", true);
    core.AddShare("Alpha", "/srv/a", "*.*", false);
    AddUser(core, "walter", false);
    AddUser(core, "bea", false);
    AddUser(core, "root2", true);
  }
  TForm1& wizard = Show();
  // Zeta was added first and has the lower id, so it stays ahead of Alpha despite the alphabet.
  EXPECT_EQ(Captions(wizard.ListView1), (std::vector<std::string>{"Zeta", "Alpha"}));
  EXPECT_EQ(wizard.ListView1.Rows[1].SubItems, (std::vector<std::string>{"/srv/a", "*.*"}));
  // Accounts do not follow the order of adding: walter went in first, yet bea leads.
  EXPECT_EQ(Captions(wizard.ListView2), (std::vector<std::string>{"bea", "walter"}));
  EXPECT_EQ(wizard.ListView2.Rows[0].SubItems,
            (std::vector<std::string>{"bea-pw", "bea@example.org"}));
  EXPECT_EQ(Captions(wizard.ListView3), (std::vector<std::string>{"admin", "root2"}));
}

TEST_F(ListPagesTest, MouseUpEnablesEditAndRemoveBySelectionOnly) {
  TForm1& wizard = Show();
  wizard.ListView3.ItemIndex = 0;
  EXPECT_FALSE(wizard.ButtonEditAdmin.Enabled);  // a keyboard selection changes nothing
  Run(&TForm1::ListView3MouseUp);
  EXPECT_TRUE(wizard.ButtonEditAdmin.Enabled);
  EXPECT_TRUE(wizard.ButtonRemoveAdmin.Enabled);
  // Each list governs only its own pair of buttons, so a selected administrator leaves the user
  // buttons off.
  EXPECT_FALSE(wizard.ButtonEditUser.Enabled);

  wizard.ListView3.ItemIndex = -1;  // a click into the empty part of the list
  Run(&TForm1::ListView3MouseUp);
  EXPECT_FALSE(wizard.ButtonEditAdmin.Enabled);
  EXPECT_FALSE(wizard.ButtonRemoveAdmin.Enabled);
}

TEST_F(ListPagesTest, AddAndEditCallTheEditorsOnlyWithASelection) {
  TForm1& wizard = Show();
  Run(&TForm1::ButtonEditAdminClick);  // a double click with no selection
  Run(&TForm1::ButtonEditShareClick);
  // The edit handlers check the selection themselves; a disabled button alone would not stop a
  // double click on the list.
  EXPECT_TRUE(editors.calls.empty());

  Run(&TForm1::ButtonAddShareClick);
  Run(&TForm1::ButtonAddUserClick);
  Run(&TForm1::ButtonAddAdminClick);
  wizard.ListView3.ItemIndex = 0;
  Run(&TForm1::ButtonEditAdminClick);
  // Adding passes id 0, which belongs to no record, and editing passes the Data of the selected
  // row, here 1.
  EXPECT_EQ(editors.calls, (std::vector<std::string>{"share 0", "user 0", "admin 0", "admin 1"}));
}

TEST_F(ListPagesTest, RemoveAsksFirstAndCancelChangesNothing) {
  TForm1& wizard = Show();
  wizard.ListView3.ItemIndex = 0;
  dialogs.answers = {kIdCancel};
  Run(&TForm1::ButtonRemoveAdminClick);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Delete Administrator \"admin\"?");
  EXPECT_EQ(dialogs.messages[0].caption, "Confirm");
  EXPECT_EQ(dialogs.messages[0].flags, kMbOkCancel);
  EXPECT_EQ(wizard.ListView3.Rows.size(), 1u);
  {
    // Reads the database itself, since an unchanged list alone would not prove that the record
    // survived.
    VelaDbCore core;
    EXPECT_EQ(core.GetUserId("admin"), 1);
  }

  // The only administrator goes without objection.
  dialogs.answers = {kIdOk};
  Run(&TForm1::ButtonRemoveAdminClick);
  // One question for each of the two removals, and no error report in between.
  EXPECT_EQ(dialogs.messages.size(), 2u);
  EXPECT_TRUE(wizard.ListView3.Rows.empty());
  // Removing the selected row leaves no selection behind, so the index drops to -1.
  EXPECT_EQ(wizard.ListView3.ItemIndex, -1);
  VelaDbCore core;
  // GetUserId answers 0 for a name that has no account.
  EXPECT_EQ(core.GetUserId("admin"), 0);
}

TEST_F(ListPagesTest, RemovingAShareKeepsAccessRowsButNoListShowsIt) {
  {
    VelaDbCore core;
    core.AddShare("Music", "/srv/music", ":music", true);
    core.AddShare("Film", "/srv/film", ":video", true);
    AddUser(core, "ann", false, "Music,Film");
  }
  TForm1& wizard = Show();
  wizard.ListView1.ItemIndex = 0;
  // No answer is scripted here and the removal still goes through, so the fake dialog confirms by
  // default.
  Run(&TForm1::ButtonRemoveShareClick);
  EXPECT_EQ(dialogs.messages.back().text, "Delete Share \"Music\"?");
  EXPECT_EQ(Captions(wizard.ListView1), std::vector<std::string>{"Film"});

  VelaDbCore core;
  const auto ann = core.GetUserByName("ann");
  // The user was given both shares, but the removed one no longer appears when the account is read
  // back.
  EXPECT_EQ(ann->Shares, std::vector<std::string>{"Film"});
  const auto shares = core.GetShareList();
  ASSERT_FALSE(shares->Eof());
  EXPECT_EQ(shares->ShareName(), "Film");
  shares->Next();
  EXPECT_TRUE(shares->Eof());
}

TEST_F(ListPagesTest, ARowWhoseRecordIsGoneIsTakenOutWithoutError) {
  {
    VelaDbCore core;
    core.AddShare("Old", "/srv/old", "*.*", false);
    AddUser(core, "gone", false);
  }
  TForm1& wizard = Show();
  {
    // Another program removed both meanwhile.
    VelaDbCore core;
    // Deletes through the id kept in the row, after Show, so the list still has a row whose record
    // is gone.
    core.GetShareById(wizard.ListView1.Rows[0].Data)->Delete();
    core.GetUserByName("gone")->Delete();
  }
  wizard.ListView1.ItemIndex = 0;
  Run(&TForm1::ButtonRemoveShareClick);
  wizard.ListView2.ItemIndex = 0;
  Run(&TForm1::ButtonRemoveUserClick);
  EXPECT_EQ(dialogs.messages.size(), 2u);  // the two questions, no error report
  EXPECT_EQ(dialogs.messages[1].text, "Delete User \"gone\"?");
  EXPECT_TRUE(wizard.ListView1.Rows.empty());
  EXPECT_TRUE(wizard.ListView2.Rows.empty());
}

TEST_F(ListPagesTest, AFailingRemovalIsReportedAndTheRowStays) {
  // Show comes first so that the list is filled and velacore.db exists before the file is
  // replaced.
  TForm1& wizard = Show();
  // A core database that is no database: the removal cannot open it.
  ASSERT_EQ(std::remove("velacore.db"), 0);
  {
    FILE* file = std::fopen("velacore.db", "w");
    std::fputs("not a database", file);
    std::fclose(file);
  }
  wizard.ListView3.ItemIndex = 0;
  Run(&TForm1::ButtonRemoveAdminClick);
  // The first message is the question, the second the error report.
  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[1].caption, "vela setup wizard");
  EXPECT_EQ(dialogs.messages[1].flags, kMbOk | kMbIconError);
  // The row leaves the list only after a successful removal, so list and database do not drift
  // apart.
  EXPECT_EQ(wizard.ListView3.Rows.size(), 1u);
}

TEST_F(ListPagesTest, RowsStayInShowTimeOrderFollowedByAddedRows) {
  {
    VelaDbCore core;
    core.AddShare("B", "/b", "", true);
    core.AddShare("A", "/a", "", true);
  }
  TForm1& wizard = Show();
  wizard.ListView1.Append({"C", {"/c", ""}, 9});
  wizard.ListView1.Append({"0", {"/0", ""}, 10});
  EXPECT_EQ(Captions(wizard.ListView1), (std::vector<std::string>{"B", "A", "C", "0"}));
  // FindData searches by id and returns the row index: id 10 belongs to the fourth row, index 3.
  EXPECT_EQ(wizard.ListView1.FindData(10), 3);
  wizard.ListView1.ItemIndex = 3;
  // Drops "A" at index 1, so the selected row "0" moves up from index 3 to 2.
  wizard.ListView1.Remove(1);
  EXPECT_EQ(wizard.ListView1.ItemIndex, 2);  // the selection follows its row
}

}  // namespace
}  // namespace vela
