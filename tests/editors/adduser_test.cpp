// The account editor: its controls on add and edit, the share names it writes, and the core
// database and account lists it changes.
#include "editors/adduser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editors/support/EditorFakes.h"

namespace vela {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each helper opens its own short-lived VelaDbCore, so it reads and writes what is stored rather
// than what a page still shows. The window fills its lists in Show, so accounts and shares meant
// to be listed are added before that call.
class AccountEditorTest : public testing::EditorTest {
 protected:
  // The order of the names matters: the editor lists shares by id, so after {"Zeta", "Alpha"} Zeta
  // is the first line.
  void AddShares(const std::vector<std::string>& names) {
    VelaDbCore core;
    for (const std::string& name : names) core.AddShare(name, "/srv/" + name, ":picture", true);
  }
  int AddAccount(const std::string& name, const std::string& shares, bool administrator = false) {
    VelaDbCore core;
    core.AddUser(name, "pw-" + name, name + "@example.org", administrator, true, false, false,
                 false, false, 20, shares);
    return core.GetUserId(name);
  }
  struct Account {
    bool found = false;
    std::string name, password, email;
    int adminLevel = 0, mediaShowsLevel = 0;
    std::vector<std::string> shares;
  };
  // GetUserById hands back an object even for an id that is gone, so found compares its UserId
  // with the id asked for. The braces fill Account by position and must keep the order of its
  // fields.
  Account Stored(int accountId) {
    VelaDbCore core;
    const auto user = core.GetUserById(accountId);
    return {user->UserId == accountId, user->UserName,        user->Password, user->EmailAddress,
            user->AdminLevel,          user->MediaShowsLevel, user->Shares};
  }
  std::vector<std::string> ListedShares() const {
    std::vector<std::string> names;
    for (const auto& item : form3.cklbShares.Items) names.push_back(item.Text);
    return names;
  }
  std::vector<std::string> CheckedShares() const { return form3.cklbShares.CheckedTexts(); }
  void Fill(const std::string& login, const std::string& password, const std::string& email) {
    form3.EditUserLogin.Text = login;
    form3.EditUserPassword.Text = password;
    form3.EditUserEmail.Text = email;
  }
};

// An account may be saved with an empty login, but logins are unique, so the second untouched add
// collides with the first.
TEST_F(AccountEditorTest, AddUserAtOnceThenAgainIsADuplicateEmptyLogin) {
  AddShares({"Music", "Videos"});
  Show();
  // The script stays in place for the second click below, so these checks also show that the form
  // opens blank again after a save.
  accountView.script = [&] {
    EXPECT_EQ(form3.Caption, "Add User");
    EXPECT_EQ(form3.EditUserLogin.Text, "");
    EXPECT_EQ(form3.EditUserPassword.Text, "");
    EXPECT_EQ(form3.EditUserEmail.Text, "");
    EXPECT_TRUE(form3.cbPublicMediaShows.Checked);
    EXPECT_EQ(ListedShares(), (std::vector<std::string>{"Music", "Videos"}));
    EXPECT_THAT(CheckedShares(), IsEmpty());
    return kMrOk;
  };
  Click(&TForm1::ButtonAddUserClick);
  ASSERT_EQ(form1.ListView2.Rows.size(), 1u);
  const TListRow row = form1.ListView2.Rows[0];
  EXPECT_EQ(row.Caption, "");
  EXPECT_EQ(row.SubItems, (std::vector<std::string>{"", ""}));
  const Account account = Stored(row.Data);
  EXPECT_TRUE(account.found);
  EXPECT_EQ(account.adminLevel, 0);
  EXPECT_EQ(account.mediaShowsLevel, 3);
  EXPECT_THAT(account.shares, IsEmpty());
  EXPECT_TRUE(dialogs.messages.empty());

  Click(&TForm1::ButtonAddUserClick);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_THAT(dialogs.messages[0].text, HasSubstr("Invalid unique field value ''"));
  EXPECT_EQ(dialogs.messages[0].caption, kApplicationTitle);
  EXPECT_EQ(form1.ListView2.Rows.size(), 1u);
}

// Shares start checked for a new administrator, while a new user starts with none. The script
// leaves the list alone, so the stored grants come from that preset.
TEST_F(AccountEditorTest, AddAdministratorStartsWithEveryShareAndJoinsTheAdminList) {
  AddShares({"Music", "My Photos", "Videos"});
  Show();
  ASSERT_EQ(form1.ListView3.Rows.size(), 1u);  // the first administrator
  accountView.script = [&] {
    EXPECT_EQ(form3.Caption, "Add Administrator");
    EXPECT_EQ(CheckedShares(), (std::vector<std::string>{"Music", "My Photos", "Videos"}));
    Fill("boss", "secret", "boss@example.org");
    return kMrOk;
  };
  Click(&TForm1::ButtonAddAdminClick);
  ASSERT_EQ(form1.ListView3.Rows.size(), 2u);
  EXPECT_TRUE(form1.ListView2.Rows.empty());
  const TListRow& row = form1.ListView3.Rows[1];
  EXPECT_EQ(row.Caption, "boss");
  EXPECT_EQ(row.SubItems, (std::vector<std::string>{"secret", "boss@example.org"}));
  const Account account = Stored(row.Data);
  EXPECT_EQ(account.name, "boss");
  EXPECT_EQ(account.password, "secret");
  EXPECT_EQ(account.adminLevel, 1);
  EXPECT_THAT(account.shares, ElementsAre("Music", "My Photos", "Videos"));
}

// The stored level follows the box on save, 3 for checked and 1 for unchecked, so a level 2 is not
// kept by an edit that changes nothing.
TEST_F(AccountEditorTest, MediaShowsLevels) {
  Show();
  // Unchecking on a new account stores 1.
  accountView.script = [&] {
    Fill("grandma", "pw", "");
    form3.cbPublicMediaShows.Checked = false;
    return kMrOk;
  };
  Click(&TForm1::ButtonAddUserClick);
  const int grandmaId = form1.ListView2.Rows.at(0).Data;
  EXPECT_EQ(Stored(grandmaId).mediaShowsLevel, 1);

  // The first administrator of a fresh database has level 2: shown checked, saved as 3.
  const int adminId = form1.ListView3.Rows.at(0).Data;
  ASSERT_EQ(Stored(adminId).mediaShowsLevel, 2);
  accountView.script = [&] {
    EXPECT_EQ(form3.Caption, "Edit Administrator");
    EXPECT_EQ(form3.EditUserLogin.Text, "admin");
    EXPECT_TRUE(form3.cbPublicMediaShows.Checked);
    return kMrOk;
  };
  Select(form1.ListView3, "admin");
  Click(&TForm1::ButtonEditAdminClick);
  EXPECT_EQ(Stored(adminId).mediaShowsLevel, 3);
  EXPECT_EQ(Stored(adminId).adminLevel, 1);

  // Level 1 shows unchecked; checking it stores 3, unchecking it again 1.
  for (const bool check : {true, false}) {
    accountView.script = [&] {
      // The order of the two passes matters: grandma starts at 1, so the first pass must find the
      // box unchecked and the second must find it as the first left it.
      EXPECT_EQ(form3.cbPublicMediaShows.Checked, !check);
      form3.cbPublicMediaShows.Checked = check;
      return kMrOk;
    };
    Select(form1.ListView2, "grandma");
    Click(&TForm1::ButtonEditUserClick);
    EXPECT_EQ(Stored(grandmaId).mediaShowsLevel, check ? 3 : 1);
  }
}

// bob is granted three shares, one of which is then deleted, so the editor must offer the shares
// that exist now instead of the names saved with the account.
TEST_F(AccountEditorTest, CheckListFollowsTheCurrentSharesInShareIdOrder) {
  AddShares({"Zeta", "Alpha", "Mid"});
  const int bobId = AddAccount("bob", "Alpha,Mid,Zeta");
  {
    VelaDbCore core;
    core.GetShareById(core.GetShareId("Mid"))->Delete();
  }
  Show();
  accountView.script = [&] {
    EXPECT_EQ(form3.Caption, "Edit User");
    EXPECT_EQ(form3.EditUserPassword.Text, "pw-bob");
    EXPECT_EQ(form3.EditUserEmail.Text, "bob@example.org");
    // Zeta was added first, so it precedes Alpha although bob's grants were saved in alphabetical
    // order.
    EXPECT_EQ(ListedShares(), (std::vector<std::string>{"Zeta", "Alpha"}));
    EXPECT_EQ(CheckedShares(), (std::vector<std::string>{"Zeta", "Alpha"}));
    // Checked in another order, written in the list's order.
    form3.cklbShares.Items[0].Checked = false;
    form3.cklbShares.Items[1].Checked = false;
    form3.cklbShares.Items[1].Checked = true;
    form3.cklbShares.Items[0].Checked = true;
    EXPECT_EQ(form3.ShareNamesText(), "Zeta,Alpha");
    form3.cklbShares.Items[0].Checked = false;
    return kMrOk;
  };
  Select(form1.ListView2, "bob");
  Click(&TForm1::ButtonEditUserClick);
  EXPECT_THAT(Stored(bobId).shares, ElementsAre("Alpha"));

  // Names are matched to the lines without regard to letter case.
  EXPECT_EQ(form3.cklbShares.IndexOf("zeta"), 0);
  EXPECT_EQ(form3.cklbShares.IndexOf("ALPHA"), 1);
  EXPECT_EQ(form3.cklbShares.IndexOf("Alph"), -1);
}

// Share names are joined with commas, so a name that holds a blank, comma or quote has to be
// quoted to come back as one name.
TEST_F(AccountEditorTest, ShareWithABlankOrQuoteInItsNameIsGrantedOnAddAndOnEdit) {
  AddShares({"My Photos", "Say \"Cheese\", please", "Music"});
  const int bobId = AddAccount("bob", "");
  Show();
  accountView.script = [&] {
    Fill("carol", "pw", "");
    form3.cklbShares.Items[0].Checked = true;
    form3.cklbShares.Items[1].Checked = true;
    // A quoted name doubles the quotes inside it: Say "Cheese", please becomes "Say ""Cheese"",
    // please". Its comma then does not split it in two when the text is read back.
    EXPECT_EQ(form3.ShareNamesText(), "\"My Photos\",\"Say \"\"Cheese\"\", please\"");
    return kMrOk;
  };
  Click(&TForm1::ButtonAddUserClick);
  const int carolId = form1.ListView2.Rows.back().Data;
  EXPECT_THAT(Stored(carolId).shares, ElementsAre("My Photos", "Say \"Cheese\", please"));

  accountView.script = [&] {
    // The same form object was just saved with two lines checked; bob has no grants, so those
    // checks must be gone.
    EXPECT_THAT(CheckedShares(), IsEmpty());
    form3.cklbShares.Items[0].Checked = true;
    return kMrOk;
  };
  Select(form1.ListView2, "bob");
  Click(&TForm1::ButtonEditUserClick);
  EXPECT_THAT(Stored(bobId).shares, ElementsAre("My Photos"));

  // And shows checked when the account is edited again.
  accountView.script = [&] {
    EXPECT_EQ(CheckedShares(), (std::vector<std::string>{"My Photos", "Say \"Cheese\", please"}));
    return kMrCancel;
  };
  Select(form1.ListView2, "carol");
  Click(&TForm1::ButtonEditUserClick);
}

TEST_F(AccountEditorTest, CancelWritesNothing) {
  AddShares({"Music"});
  const int bobId = AddAccount("bob", "");
  Show();
  const std::vector<TListRow> rowsBefore = form1.ListView2.Rows;
  accountView.script = [&] {
    Fill("robert", "new", "robert@example.org");
    // Flipping works from either starting state: bob opens unchecked at level 1, a new user opens
    // checked.
    form3.cbPublicMediaShows.Checked = !form3.cbPublicMediaShows.Checked;
    form3.cklbShares.Items[0].Checked = true;
    form3.ButtonShareCancelClick();
    // Returns the result set by the Cancel handler, so the test depends on the button's own code
    // and not on a constant.
    return form3.ModalResult;
  };
  Select(form1.ListView2, "bob");
  Click(&TForm1::ButtonEditUserClick);
  Click(&TForm1::ButtonAddUserClick);
  Click(&TForm1::ButtonAddAdminClick);
  // Shows that three dialogs really opened, without which the unchanged data would mean little.
  EXPECT_EQ(accountView.showings, 3);
  ASSERT_EQ(form1.ListView2.Rows.size(), 1u);
  EXPECT_EQ(form1.ListView2.Rows[0].Caption, rowsBefore[0].Caption);
  EXPECT_EQ(form1.ListView2.Rows[0].SubItems, rowsBefore[0].SubItems);
  EXPECT_EQ(form1.ListView3.Rows.size(), 1u);
  const Account bob = Stored(bobId);
  EXPECT_EQ(bob.name, "bob");
  EXPECT_EQ(bob.password, "pw-bob");
  EXPECT_EQ(bob.mediaShowsLevel, 1);
  EXPECT_THAT(bob.shares, IsEmpty());
  VelaDbCore core;
  EXPECT_EQ(core.GetUserId("robert"), 0);
}

// The row of a new account must carry its real id straight away, because edit and remove find the
// stored record through it.
TEST_F(AccountEditorTest, NewAccountCanBeRenamedAndRemovedInTheSameRun) {
  Show();
  accountView.script = [&] {
    Fill("dave", "pw", "dave@example.org");
    return kMrOk;
  };
  Click(&TForm1::ButtonAddUserClick);
  ASSERT_EQ(form1.ListView2.Rows.size(), 1u);
  const int daveId = form1.ListView2.Rows[0].Data;
  EXPECT_GT(daveId, 0);

  accountView.script = [&] {
    EXPECT_EQ(form3.EditUserLogin.Text, "dave");
    form3.EditUserLogin.Text = "david";
    form3.EditUserPassword.Text = "pw2";
    return kMrOk;
  };
  Select(form1.ListView2, "dave");
  Click(&TForm1::ButtonEditUserClick);
  EXPECT_EQ(form1.ListView2.Rows[0].Caption, "david");
  EXPECT_EQ(form1.ListView2.Rows[0].SubItems[0], "pw2");
  EXPECT_EQ(form1.ListView2.Rows[0].Data, daveId);
  EXPECT_EQ(Stored(daveId).name, "david");

  Select(form1.ListView2, "david");
  Click(&TForm1::ButtonRemoveUserClick);
  EXPECT_TRUE(form1.ListView2.Rows.empty());
  EXPECT_FALSE(Stored(daveId).found);
}

TEST_F(AccountEditorTest, RenameToATakenLoginIsReportedAndChangesNothing) {
  AddShares({"Music"});
  const int bobId = AddAccount("bob", "Music");
  Show();
  accountView.script = [&] {
    // This is the login of the first administrator in a fresh database.
    form3.EditUserLogin.Text = "admin";
    // Changes a second value along with the login, to show that a refused save drops the whole
    // edit and not just the name.
    form3.cklbShares.Items[0].Checked = false;
    return kMrOk;
  };
  Select(form1.ListView2, "bob");
  Click(&TForm1::ButtonEditUserClick);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_THAT(dialogs.messages[0].text, HasSubstr("Invalid unique field value 'admin'"));
  EXPECT_EQ(form1.ListView2.Rows.at(0).Caption, "bob");
  const Account bob = Stored(bobId);
  EXPECT_EQ(bob.name, "bob");
  EXPECT_THAT(bob.shares, ElementsAre("Music"));
}

// The list is filled in Show and not refreshed when the record goes, so bob's row can still be
// picked for editing.
TEST_F(AccountEditorTest, EditOfAnAccountRemovedMeanwhileWritesOnlyTheRow) {
  const int bobId = AddAccount("bob", "");
  Show();
  {
    VelaDbCore core;
    core.GetUserById(bobId)->Delete();
  }
  accountView.script = [&] {
    // The id no longer finds a record, so the fields open empty instead of showing bob's values.
    EXPECT_EQ(form3.EditUserLogin.Text, "");
    EXPECT_EQ(form3.EditUserPassword.Text, "");
    EXPECT_EQ(form3.EditUserEmail.Text, "");
    Fill("bobby", "pw", "");
    return kMrOk;
  };
  Select(form1.ListView2, "bob");
  Click(&TForm1::ButtonEditUserClick);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(form1.ListView2.Rows.at(0).Caption, "bobby");
  // The row keeps the old id, and the save neither reports an error nor creates a record for
  // bobby.
  EXPECT_EQ(form1.ListView2.Rows.at(0).Data, bobId);
  VelaDbCore core;
  EXPECT_EQ(core.GetUserId("bobby"), 0);
  EXPECT_EQ(core.GetUserId("bob"), 0);
}

}  // namespace
}  // namespace vela
