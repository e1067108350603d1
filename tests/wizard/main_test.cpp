// The wizard window's model: page flow, focus, the show-time steps with the settings' fallbacks,
// saving at Close and the standard error report.
#include "wizard/main.h"

#include <gtest/gtest.h>

#include <functional>

#include "algorithms/Errors.h"
#include "engine/storage/Component.h"

#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using plat::RegRoot;
using plat::RegValue;
using testing::FakeDialogs;
using testing::FakeProcess;
using testing::RecordingStore;

// Looked up under LocalMachine, whereas the startup value below kRun belongs to CurrentUser. Tests
// can therefore block or damage one without the other.
constexpr const char* kSettings = "Software\\Brookfern Software\\vela";
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Runs the form against an in-memory registry. A test usually prepares values with Store, calls
// Show to load them, changes boxes on the form, calls Close and reads the result with Saved.
class WizardTest : public ::testing::Test {
 public:
  // Plays the part of an installed program; without this key Show reports that the program must be
  // installed first and asks for termination.
  WizardTest() { Settings().CreateKey(kSettings); }

  plat::RegHive& Settings() { return store.Hive(RegRoot::LocalMachine); }
  // Gives an empty optional when the value does not exist, which is how tests prove that a setting
  // was not written.
  std::optional<RegValue> Saved(const std::string& name) {
    return Settings().ReadValue(kSettings, name);
  }
  void Store(const std::string& name, const RegValue& value) {
    Settings().WriteValue(kSettings, name, value);
  }
  // Each call replaces the previous form, so a reference returned by an earlier Show must not be
  // used afterwards. Registry values and process arguments have to be set before the call, because
  // the show event reads them.
  TForm1& Show() {
    form = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                    dialogs);
    form->RunEvent([&] { form->FormShow(); });
    // Empties the write log, so that store.written lists only what happens after showing, in
    // particular the order of the values saved by Close.
    store.written.clear();
    return *form;
  }
  // Goes through RunEvent so that a failing save turns into a message in dialogs and the test can
  // go on to a second Close.
  void Close() {
    form->RunEvent([&] { form->ButtonCloseClick(); });
  }

  testing::TempCurrentFolder folder;
  RecordingStore store;
  FakeProcess process;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  FakeDialogs dialogs;
  // Last member, so the form is destroyed before the store, the process and the dialogs it works
  // with.
  std::unique_ptr<TForm1> form;
};

TEST_F(WizardTest, PageFlowEnablesPreviousAndNextAtTheEnds) {
  TForm1& wizard = Show();
  EXPECT_EQ(wizard.PageControl1.ActivePageIndex, 0);
  EXPECT_FALSE(wizard.ButtonPrev.Enabled);
  EXPECT_TRUE(wizard.ButtonNext.Enabled);

  // Called without RunEvent, so an exception from a page handler would fail the test directly
  // instead of becoming a dialog message.
  wizard.ButtonNextClick();
  EXPECT_EQ(wizard.ActivePage().Tab, "Address");
  EXPECT_TRUE(wizard.ButtonPrev.Enabled);

  // Index 9 is the last page, where Next has nowhere to go.
  wizard.PageControl1TabClick(9);
  EXPECT_EQ(wizard.ActivePage().Heading, "Setup Complete");
  EXPECT_FALSE(wizard.ButtonNext.Enabled);
  EXPECT_TRUE(wizard.ButtonPrev.Enabled);

  wizard.ButtonPrevClick();
  EXPECT_EQ(wizard.ActivePage().Tab, "Find Server");
  EXPECT_EQ(wizard.ActivePage().Sheet, "TabSheet8");
  EXPECT_TRUE(wizard.ButtonNext.Enabled);

  // Returning to the first page must set both buttons afresh from any page, including the last
  // one, which had switched Next off.
  for (int page = 0; page < kPageCount; ++page) {
    wizard.PageControl1TabClick(page);
    wizard.PageControl1TabClick(0);
    EXPECT_FALSE(wizard.ButtonPrev.Enabled) << page;
    EXPECT_TRUE(wizard.ButtonNext.Enabled) << page;
  }
  EXPECT_TRUE(store.written.empty());  // page changes store nothing
}

TEST_F(WizardTest, BodyTextsPassTheFocusToNextExceptOnUsersAndFinish) {
  TForm1& wizard = Show();
  for (int page = 0; page < kPageCount; ++page) {
    wizard.PageControl1TabClick(page);
    const std::string body = Pages()[page].Body;
    // ControlEnter receives the name of the control that has just been given the focus, here the
    // page's own body text.
    wizard.ControlEnter(body);
    // Two body texts keep the focus: Memo8 and the one on the finish page. On the other pages it
    // moves on to Next.
    const bool keeps = body == "Memo8" || page == kFinishPage;
    EXPECT_EQ(wizard.ActiveControl, keeps ? body : "ButtonNext") << body;
  }
  wizard.PageControl1TabClick(6);
  wizard.ControlEnter("Memo7");
  EXPECT_EQ(wizard.ActiveControl, "ButtonNext");
  // With the same page open, an edit box keeps the focus where Memo7 gave it away, so the rule
  // touches body texts only.
  wizard.ControlEnter("EditCustomGraphic");
  EXPECT_EQ(wizard.ActiveControl, "EditCustomGraphic");
}

TEST_F(WizardTest, VelaOptionHidesTheRunServerLink) {
  struct Case {
    std::vector<std::string> arguments;
    bool hidden;
  };
  // The whole argument must match, dash included and case ignored: "-VELA" counts, while "-vel",
  // "-velax" and "/vela" do not. Its position and repetitions make no difference.
  const Case cases[] = {
      {{}, false},
      {{"-vela"}, true},
      {{"-VELA"}, true},
      {{"-Vela"}, true},
      {{"-velax"}, false},
      {{"-vel"}, false},
      {{"/vela"}, false},
      {{"vela"}, false},
      {{"a", "b", "-vela", "c"}, true},
      {{"-vela", "-vela"}, true},
  };
  for (const Case& test : cases) {
    // Set before Show, because the arguments are evaluated during the show event; each case gets a
    // new form.
    process.arguments = test.arguments;
    TForm1& wizard = Show();
    EXPECT_EQ(wizard.lblRunVela.Visible, !test.hidden) << ::testing::PrintToString(test.arguments);
    EXPECT_EQ(wizard.hlRunVela.Visible, !test.hidden);
  }
}

TEST_F(WizardTest, ShowMakesTheProgramFolderCurrent) {
  process.executable = "/opt/my corvane/bin/vela_setup";
  TForm1& wizard = Show();
  // The folder is the executable's path up to and including its last slash, so "/opt/my
  // corvane/bin/vela_setup" loses only "vela_setup". The blank in the path must survive.
  EXPECT_EQ(wizard.ProgramFolder, "/opt/my corvane/bin/");
  EXPECT_EQ(process.currentDirectory, "/opt/my corvane/bin/");
}

// The state of the boxes when no setting could be loaded, shared by the tests for a missing key
// and for a key that may not be changed.
void ExpectFallbacks(TForm1& wizard) {
  EXPECT_EQ(wizard.EditPageHeading.Text, "");
  EXPECT_EQ(wizard.EditExternalAddr.Text, "Press \"Lookup\"");
  EXPECT_EQ(wizard.ComboPort.Text, "80");
  EXPECT_EQ(wizard.ComboPort.ItemIndex, 0);
  EXPECT_TRUE(wizard.CheckAdminLocal.Checked);
  EXPECT_EQ(wizard.ComboTheme.Text, "Media Server Blue");
  EXPECT_EQ(wizard.ComboGraphic.Text, "Custom >>");
  EXPECT_FALSE(wizard.CheckListServer.Checked);
  EXPECT_FALSE(wizard.EditListPassword.Enabled);
  EXPECT_FALSE(wizard.CheckMailAuth.Checked);
  EXPECT_EQ(wizard.PageControl1.ActivePageIndex, 0);
}

TEST_F(WizardTest, MissingSettingsKeyReportsAndEndsAfterTheRemainingSteps) {
  // Deleting the top key takes the settings key below it along and so undoes the fixture's
  // constructor.
  Settings().DeleteKey("Software");
  process.arguments = {"-vela"};
  TForm1& wizard = Show();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Please install program first.");
  EXPECT_EQ(dialogs.messages[0].caption, "Error");
  EXPECT_EQ(dialogs.messages[0].flags, kMbOk);
  // Termination is only requested here. The show event still runs to its end, which is why the
  // fallbacks and the hidden link can be checked below.
  EXPECT_TRUE(wizard.TerminateRequested());
  ExpectFallbacks(wizard);
  EXPECT_FALSE(wizard.hlRunVela.Visible);  // the last step still ran
  // Showing must not create the key, or the next start would take the program for installed.
  EXPECT_FALSE(Settings().KeyExists(kSettings));
}

TEST_F(WizardTest, ASettingsKeyTheUserMayNotChangeCountsAsMissing) {
  // The stored heading tells the two outcomes apart: had the key been read, the box would show
  // "kept", but the fallback check demands an empty one.
  Store("PageHeading", RegValue::String("kept"));
  // Only writing is forbidden, yet the key counts as missing, so being able to read it is not
  // enough.
  store.SetReadOnly(RegRoot::LocalMachine, true);
  TForm1& wizard = Show();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Please install program first.");
  EXPECT_TRUE(wizard.TerminateRequested());
  ExpectFallbacks(wizard);
}

TEST_F(WizardTest, EachLoadingStepTakesItsFallback) {
  // One row of the table: setUp writes values into an otherwise empty settings key, and check
  // looks at the form shown after that.
  struct Case {
    const char* what;
    std::function<void(WizardTest&)> setUp;
    std::function<void(const TForm1&)> check;
  };
  // A missing value and a value of the wrong type can lead to different fallbacks, so both are
  // listed where they differ. PageHeading, for example, becomes empty when missing but "corvane"
  // when it is a number.
  const Case cases[] = {
      {"no PageHeading", [](WizardTest&) {},
       [](const TForm1& w) { EXPECT_EQ(w.EditPageHeading.Text, ""); }},
      {"PageHeading as a number", [](WizardTest& t) { t.Store("PageHeading", RegValue::DWord(5)); },
       [](const TForm1& w) { EXPECT_EQ(w.EditPageHeading.Text, "corvane"); }},
      {"PageHeading as expandable text",
       [](WizardTest& t) { t.Store("PageHeading", RegValue::ExpandString("%X%")); },
       [](const TForm1& w) { EXPECT_EQ(w.EditPageHeading.Text, "%X%"); }},
      {"empty ExternalIP", [](WizardTest& t) { t.Store("ExternalIP", RegValue::String("")); },
       [](const TForm1& w) { EXPECT_EQ(w.EditExternalAddr.Text, "Press \"Lookup\""); }},
      {"ExternalIP", [](WizardTest& t) { t.Store("ExternalIP", RegValue::String("1.2.3.4")); },
       [](const TForm1& w) { EXPECT_EQ(w.EditExternalAddr.Text, "1.2.3.4"); }},
      {"no Port", [](WizardTest&) {},
       [](const TForm1& w) {
         // Without a stored port the four built-in entries remain and the first, "80", is
         // selected.
         EXPECT_EQ(w.ComboPort.ItemIndex, 0);
         EXPECT_EQ(w.ComboPort.Items.size(), 4u);
       }},
      {"Port as text", [](WizardTest& t) { t.Store("Port", RegValue::String("8081")); },
       [](const TForm1& w) { EXPECT_EQ(w.ComboPort.Text, "80"); }},
      {"Port 8081", [](WizardTest& t) { t.Store("Port", RegValue::DWord(8081)); },
       [](const TForm1& w) {
         // A port already in the list is selected in place: 8081 is the third entry, index 2.
         EXPECT_EQ(w.ComboPort.ItemIndex, 2);
         EXPECT_EQ(w.ComboPort.Text, "8081");
       }},
      {"Port 9000", [](WizardTest& t) { t.Store("Port", RegValue::DWord(9000)); },
       [](const TForm1& w) {
         // An unknown port is appended as a fifth entry and selected at index 4, so text and index
         // stay in agreement.
         EXPECT_EQ(w.ComboPort.Items,
                   (std::vector<std::string>{"80", "8080", "8081", "8082", "9000"}));
         EXPECT_EQ(w.ComboPort.ItemIndex, 4);
         EXPECT_EQ(w.ComboPort.Text, "9000");
       }},
      {"no LocalAdminOnly", [](WizardTest&) {},
       [](const TForm1& w) { EXPECT_TRUE(w.CheckAdminLocal.Checked); }},
      {"LocalAdminOnly 0", [](WizardTest& t) { t.Store("LocalAdminOnly", RegValue::DWord(0)); },
       [](const TForm1& w) { EXPECT_FALSE(w.CheckAdminLocal.Checked); }},
      {"LocalAdminOnly 2", [](WizardTest& t) { t.Store("LocalAdminOnly", RegValue::DWord(2)); },
       [](const TForm1& w) { EXPECT_TRUE(w.CheckAdminLocal.Checked); }},
      {"ThemeName Parchment",
       [](WizardTest& t) { t.Store("ThemeName", RegValue::String("Parchment")); },
       [](const TForm1& w) { EXPECT_EQ(w.ComboTheme.ItemIndex, 3); }},
      {"ThemeName in other case",
       [](WizardTest& t) { t.Store("ThemeName", RegValue::String("parchment")); },
       [](const TForm1& w) { EXPECT_EQ(w.ComboTheme.Text, "Media Server Blue"); }},
      {"MainGraphic lower case",
       [](WizardTest& t) { t.Store("MainGraphic", RegValue::String("family")); },
       [](const TForm1& w) {
         // Graphic names match regardless of case and show the list's own spelling, so "family"
         // becomes "Family". Theme names must match exactly, as the case before shows.
         EXPECT_EQ(w.ComboGraphic.Text, "Family");
         EXPECT_EQ(w.EditCustomGraphic.Text, "");
       }},
      {"no MainGraphic", [](WizardTest&) {},
       [](const TForm1& w) {
         // Index 2 is "Custom >>"; with an empty file name it stands for no graphic chosen.
         EXPECT_EQ(w.ComboGraphic.ItemIndex, 2);
         EXPECT_EQ(w.EditCustomGraphic.Text, "");
       }},
      {"MainGraphic a file",
       [](WizardTest& t) { t.Store("MainGraphic", RegValue::String("/p/a b.jpg")); },
       [](const TForm1& w) {
         // Text that matches no entry is taken for a file name and goes into the edit box
         // unchanged, blanks included.
         EXPECT_EQ(w.ComboGraphic.Text, "Custom >>");
         EXPECT_EQ(w.EditCustomGraphic.Text, "/p/a b.jpg");
       }},
      {"MainGraphic as a number", [](WizardTest& t) { t.Store("MainGraphic", RegValue::DWord(1)); },
       [](const TForm1& w) {
         // The wrong type falls back to "Family", whereas a missing value selects the custom
         // entry.
         EXPECT_EQ(w.OpeningGraphic, "Family");
         EXPECT_EQ(w.ComboGraphic.Text, "Family");
       }},
      {"no RegisterSite but a SiteSearchPwd",
       [](WizardTest& t) { t.Store("SiteSearchPwd", RegValue::String("pw")); },
       [](const TForm1& w) {
         // Without RegisterSite the password is not loaded at all, although one is stored.
         EXPECT_FALSE(w.CheckListServer.Checked);
         EXPECT_EQ(w.EditListPassword.Text, "");
         EXPECT_FALSE(w.EditListPassword.Enabled);
       }},
      {"RegisterSite on",
       [](WizardTest& t) {
         t.Store("RegisterSite", RegValue::DWord(1));
         t.Store("SiteSearchPwd", RegValue::String("pw"));
       },
       [](const TForm1& w) {
         EXPECT_TRUE(w.CheckListServer.Checked);
         EXPECT_EQ(w.EditListPassword.Text, "pw");
         EXPECT_TRUE(w.EditListPassword.Enabled);
       }},
      {"RegisterSite off with a password",
       [](WizardTest& t) {
         t.Store("RegisterSite", RegValue::DWord(0));
         t.Store("SiteSearchPwd", RegValue::String("pw"));
       },
       [](const TForm1& w) {
         // Switched off, the option only disables the box; the stored password is still loaded
         // into it.
         EXPECT_EQ(w.EditListPassword.Text, "pw");
         EXPECT_FALSE(w.EditListPassword.Enabled);
       }},
      {"SiteSearchPwd as a number",
       [](WizardTest& t) {
         t.Store("RegisterSite", RegValue::DWord(1));
         t.Store("SiteSearchPwd", RegValue::DWord(1));
       },
       [](const TForm1& w) {
         // A failure in the second value also undoes the first: RegisterSite was 1, yet the box
         // ends up unchecked.
         EXPECT_FALSE(w.CheckListServer.Checked);
         EXPECT_FALSE(w.EditListPassword.Enabled);
       }},
      {"empty SmtpLogin",
       [](WizardTest& t) {
         t.Store("SmtpLogin", RegValue::String(""));
         t.Store("SmtpPassword", RegValue::String("pw"));
       },
       [](const TForm1& w) {
         // The check box has no setting of its own. It follows from SmtpLogin being non-empty, so
         // an empty login leaves it off even with a password present.
         EXPECT_FALSE(w.CheckMailAuth.Checked);
         EXPECT_FALSE(w.EditMailLogin.Enabled);
         EXPECT_FALSE(w.EditMailPassword.Enabled);
         EXPECT_EQ(w.EditMailPassword.Text, "pw");
       }},
      {"mail values",
       [](WizardTest& t) {
         t.Store("EmailAddress", RegValue::String("me@x"));
         t.Store("SmtpServer", RegValue::String("smtp.x"));
         t.Store("SmtpLogin", RegValue::String("me"));
         t.Store("SmtpPassword", RegValue::String("pw"));
       },
       [](const TForm1& w) {
         EXPECT_EQ(w.edtEmailAddress.Text, "me@x");
         EXPECT_EQ(w.EditMailServer.Text, "smtp.x");
         EXPECT_TRUE(w.CheckMailAuth.Checked);
         EXPECT_TRUE(w.EditMailLogin.Enabled);
         EXPECT_TRUE(w.EditMailPassword.Enabled);
       }},
      {"SmtpServer as a number empties the later mail boxes only",
       [](WizardTest& t) {
         t.Store("EmailAddress", RegValue::String("me@x"));
         t.Store("SmtpServer", RegValue::DWord(1));
         t.Store("SmtpLogin", RegValue::String("me"));
       },
       [](const TForm1& w) {
         // The mail values are read in order, so the address was already in its box when the
         // server failed; the login after it is emptied even though "me" was stored.
         EXPECT_EQ(w.edtEmailAddress.Text, "me@x");
         EXPECT_EQ(w.EditMailLogin.Text, "");
         EXPECT_FALSE(w.CheckMailAuth.Checked);
       }},
      {"EmailAddress as a number",
       [](WizardTest& t) {
         t.Store("EmailAddress", RegValue::DWord(1));
         t.Store("SmtpLogin", RegValue::String("me"));
       },
       [](const TForm1& w) {
         // The failure comes at the first mail value here, so the login is never taken over.
         EXPECT_EQ(w.edtEmailAddress.Text, "");
         EXPECT_EQ(w.EditMailLogin.Text, "");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Replaces the whole hive, or values from the previous case would leak into this one. The
    // settings key has to be created again right after.
    store.Hive(RegRoot::LocalMachine) = {};
    Settings().CreateKey(kSettings);
    test.setUp(*this);
    dialogs.messages.clear();
    test.check(Show());
    // Falling back is silent: none of these cases may show a message or end the wizard.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(form->TerminateRequested());
  }
}

TEST_F(WizardTest, ExternalIPOfAnotherTypeEndsTheShowTimeStepsWithTheReport) {
  // Three valid settings accompany the broken one, so the result reveals which steps ran before
  // the failure and which did not.
  Store("ExternalIP", RegValue::DWord(1));
  Store("Port", RegValue::DWord(8081));
  Store("ThemeName", RegValue::String("Parchment"));
  Store("PageHeading", RegValue::String("Mine"));
  TForm1& wizard = Show();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Invalid data type for 'ExternalIP'");
  EXPECT_EQ(dialogs.messages[0].caption, "vela setup wizard");
  EXPECT_EQ(dialogs.messages[0].flags, kMbOk | kMbIconError);
  // The heading is loaded before the address and therefore keeps its stored value.
  EXPECT_EQ(wizard.EditPageHeading.Text, "Mine");
  // The step broke off before its own fallback, so not even the "Lookup" hint is filled in.
  EXPECT_EQ(wizard.EditExternalAddr.Text, "");
  // The port step never ran: nothing is selected, and the stored 8081 was not applied.
  EXPECT_EQ(wizard.ComboPort.ItemIndex, -1);
  EXPECT_EQ(wizard.ComboPort.Text, "80");
  EXPECT_EQ(wizard.ComboTheme.Text, "Media Server Blue");
  // Unlike a missing key, a value of the wrong type does not end the wizard.
  EXPECT_FALSE(wizard.TerminateRequested());
}

TEST_F(WizardTest, ADamagedSettingsFileIsReportedNotTakenForAMissingInstallation) {
  const std::string damage =
      "The registry file /etc/brookfern/HKEY_LOCAL_MACHINE.reg is damaged at line 3: "
      "malformed value of \"Port\"";
  Store("PageHeading", RegValue::String("Mine"));
  store.machineDamage = damage;
  TForm1& wizard = Show();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The report equals the damage text exactly, because its last character is a quotation mark,
  // which gets no full stop appended.
  EXPECT_EQ(dialogs.messages[0].text, damage);
  EXPECT_EQ(dialogs.messages[0].caption, "vela setup wizard");
  // Damage must be told apart from a missing key, which would have requested termination and asked
  // for an installation.
  EXPECT_FALSE(wizard.TerminateRequested());
  EXPECT_EQ(wizard.EditPageHeading.Text, "");  // the show-time steps ended at the damage

  // Close leaves the settings alone, even once the file is mended: the boxes never held them.
  wizard.EditPageHeading.Text = "Changed";
  wizard.cbStartup.Checked = true;
  // Cleared before Close, so only the form's own knowledge that loading failed can keep the
  // settings from being overwritten.
  store.machineDamage.clear();
  Close();
  // Still the one message from showing; Close adds none although it skips the settings.
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_TRUE(wizard.TerminateRequested());
  EXPECT_EQ(Saved("PageHeading"), RegValue::String("Mine"));
  // The startup value lies in the other hive and is saved all the same.
  EXPECT_TRUE(store.Hive(RegRoot::CurrentUser).ReadValue(kRun, "brookfern-vela"));
}

TEST_F(WizardTest, AFileDamagedAfterShowingIsReportedAtCloseAndTheWizardStaysOpen) {
  TForm1& wizard = Show();
  // Set only after a successful Show, so this time the failure comes from the save and not from
  // the load.
  store.machineDamage = "The registry file f.reg is damaged at line 2: unterminated key name";
  Close();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, store.machineDamage + ".");  // the report adds it
  EXPECT_FALSE(wizard.TerminateRequested());
  store.machineDamage.clear();
  // Works on the same form: its boxes were loaded properly, so this save may write them.
  Close();  // mended: the second Close saves
  EXPECT_TRUE(wizard.TerminateRequested());
  EXPECT_TRUE(Saved("PageHeading"));
}

TEST_F(WizardTest, StartupBoxFollowsTheStartupValue) {
  TForm1& first = Show();
  EXPECT_FALSE(first.cbStartup.Checked);
  // A number, and zero at that, shows that the mere existence of the value decides.
  store.Hive(RegRoot::CurrentUser).WriteValue(kRun, "brookfern-vela", RegValue::DWord(0));
  EXPECT_TRUE(Show().cbStartup.Checked);  // its content is not looked at
}

TEST_F(WizardTest, CloseOnTheFirstPageSavesEverySettingInOrder) {
  // Takes a port outside the built-in list through loading and saving; it must come back as the
  // number 9000.
  Store("Port", RegValue::DWord(9000));
  // Saved again as "Family" below, because the selected entry's spelling is written and not the
  // text that was read.
  Store("MainGraphic", RegValue::String("FAMILY"));
  TForm1& wizard = Show();
  wizard.EditPageHeading.Text = "My server";
  wizard.edtEmailAddress.Text = "me@example.org";
  // Set without its click handler, so the password box stays disabled; its text is expected in the
  // registry all the same.
  wizard.CheckListServer.Checked = true;
  wizard.EditListPassword.Text = "find";
  wizard.EditMailLogin.Text = "login";
  wizard.EditMailPassword.Text = "secret";
  wizard.cbStartup.Checked = true;
  // The first page is still open, so saving does not depend on which pages were visited.
  Close();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(wizard.TerminateRequested());
  // The order is part of the contract: a failing value stops the save, and what comes before it
  // has already been written.
  EXPECT_EQ(store.written, (std::vector<std::string>{
                               "brookfern-vela", "EmailAddress", "PageHeading", "ExternalIP",
                               "Port", "LocalAdminOnly", "ThemeName", "MainGraphic", "RegisterSite",
                               "SiteSearchPwd", "SmtpServer", "SmtpLogin", "SmtpPassword"}));
  // The program folder and the server's file name are joined and put in quotation marks.
  EXPECT_EQ(store.Hive(RegRoot::CurrentUser).ReadValue(kRun, "brookfern-vela"),
            RegValue::String(std::string("\"/opt/corvane/") + kServerProgram + "\""));
  EXPECT_EQ(Saved("EmailAddress"), RegValue::String("me@example.org"));
  EXPECT_EQ(Saved("PageHeading"), RegValue::String("My server"));
  // The hint in the address box is saved like an address, since nobody looked one up.
  EXPECT_EQ(Saved("ExternalIP"), RegValue::String("Press \"Lookup\""));
  EXPECT_EQ(Saved("Port"), RegValue::DWord(9000));
  EXPECT_EQ(Saved("LocalAdminOnly"), RegValue::DWord(1));
  EXPECT_EQ(Saved("ThemeName"), RegValue::String("Media Server Blue"));
  EXPECT_EQ(Saved("MainGraphic"), RegValue::String("Family"));
  EXPECT_EQ(wizard.OpeningGraphic, "Family");
  EXPECT_EQ(Saved("RegisterSite"), RegValue::DWord(1));
  EXPECT_EQ(Saved("SiteSearchPwd"), RegValue::String("find"));
  EXPECT_EQ(Saved("SmtpServer"), RegValue::String(""));
  EXPECT_EQ(Saved("SmtpLogin"), RegValue::String("login"));  // saved though the box is disabled
  EXPECT_EQ(Saved("SmtpPassword"), RegValue::String("secret"));
}

TEST_F(WizardTest, CustomGraphicSavesTheFileNameAndNoGraphicSavesEmptyText) {
  TForm1& wizard = Show();
  // No MainGraphic was stored, so "Custom >>" is selected with an empty file name, and that empty
  // text is what gets saved.
  Close();
  EXPECT_EQ(Saved("MainGraphic"), RegValue::String(""));
  wizard.EditCustomGraphic.Text = "/pics/a.gif";
  // The termination request does not disable the form here, so the test can go on closing it with
  // other values.
  Close();
  EXPECT_EQ(Saved("MainGraphic"), RegValue::String("/pics/a.gif"));
  // Entry 0 is "None". The file name stays in its box but is no longer the value saved.
  wizard.ComboGraphic.Select(0);
  Close();
  EXPECT_EQ(Saved("MainGraphic"), RegValue::String("None"));
  EXPECT_EQ(wizard.EditCustomGraphic.Text, "/pics/a.gif");
}

TEST_F(WizardTest, StartupValueIsOneQuotedPathAndUncheckedDeletesIt) {
  // The folder contains a blank, which would split an unquoted command line into two parts.
  process.executable = "/home/me/My Programs/corvane/vela_setup";
  TForm1& wizard = Show();
  wizard.cbStartup.Checked = true;
  Close();
  EXPECT_EQ(
      store.Hive(RegRoot::CurrentUser).ReadValue(kRun, "brookfern-vela"),
      RegValue::String(std::string("\"/home/me/My Programs/corvane/") + kServerProgram + "\""));
  // Clearing the box has to delete the value, since any value at all would show as checked next
  // time.
  wizard.cbStartup.Checked = false;
  Close();
  EXPECT_FALSE(store.Hive(RegRoot::CurrentUser).ReadValue(kRun, "brookfern-vela"));
}

TEST_F(WizardTest, UncheckedStartupWithNoValueWritesAndReportsNothingThere) {
  Show();
  Close();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_FALSE(store.Hive(RegRoot::CurrentUser).ReadValue(kRun, "brookfern-vela"));
  // With the box unchecked, the first write is the mail address, so no startup value was written
  // even briefly.
  EXPECT_EQ(store.written.front(), "EmailAddress");
}

TEST_F(WizardTest, PortWithALetterStopsTheSaveAndASecondCloseFinishesIt) {
  TForm1& wizard = Show();
  wizard.cbStartup.Checked = true;
  // The port is converted only when its turn comes in the save, so the four values ahead of it are
  // already stored by then.
  wizard.ComboPort.Text = "80a";
  Close();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  // The conversion error has no full stop of its own; the report adds it.
  EXPECT_EQ(dialogs.messages[0].text, "'80a' is not a valid integer value.");
  EXPECT_EQ(dialogs.messages[0].caption, "vela setup wizard");
  EXPECT_EQ(dialogs.messages[0].flags, kMbOk | kMbIconError);
  EXPECT_EQ(store.written, (std::vector<std::string>{"brookfern-vela", "EmailAddress",
                                                     "PageHeading", "ExternalIP"}));
  EXPECT_FALSE(Saved("Port"));
  // The wizard stays open after the failure, so the text can be corrected.
  EXPECT_FALSE(wizard.TerminateRequested());

  wizard.ComboPort.Text = "8082";
  // The second Close runs the whole save again and now gets past the port to the last value.
  Close();
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(Saved("Port"), RegValue::DWord(8082));
  EXPECT_EQ(Saved("SmtpPassword"), RegValue::String(""));
  EXPECT_TRUE(wizard.TerminateRequested());
}

TEST_F(WizardTest, CloseWithoutASettingsKeyToCreateEndsQuietly) {
  TForm1& wizard = Show();
  // Locked after Show, so the settings were loaded normally and only the save meets a key it may
  // not open for writing.
  store.SetReadOnly(RegRoot::LocalMachine, true);
  Close();
  EXPECT_TRUE(dialogs.messages.empty());
  // Here the wizard ends without a message, whereas a bad port or a damaged file keeps it open.
  EXPECT_TRUE(wizard.TerminateRequested());
  EXPECT_FALSE(Saved("PageHeading"));
}

TEST(PortText, ConvertsDecimalSignedAndHexadecimalTexts) {
  // An empty value means that the text must be refused with an EConvertError.
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Blanks may lead but not follow. "$" and "0x" both introduce hexadecimal, so $1F90 is 4096 +
  // 3840 + 144 = 8080. Hexadecimal may fill all 32 bits, which makes $FFFFFFFF -1, while decimal
  // 2147483648 is already one too large.
  const Case cases[] = {
      {"80", 80},
      {"  8080", 8080},
      {"+81", 81},
      {"-12", -12},
      {"$1F90", 8080},
      {"0x1f90", 8080},
      {"0X10", 16},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"0080", 80},
      {"2147483648", {}},
      {"$100000000", {}},
      {"", {}},
      {"   ", {}},
      {"80 ", {}},
      {"8o", {}},
      {"0x", {}},
      {"$", {}},
      {"-", {}},
      {"1e3", {}},
      {"$G", {}},
      {"--1", {}},
  };
  for (const Case& test : cases) {
    if (test.value) {
      EXPECT_EQ(StrToInt(test.text), *test.value) << test.text;
    } else {
      try {
        StrToInt(test.text);
        // Reached only when nothing was thrown, so a text accepted by mistake is named in the
        // failure.
        ADD_FAILURE() << test.text;
      } catch (const EConvertError& error) {
        // The message quotes the text exactly as given, blanks included, and carries no full stop.
        EXPECT_EQ(error.what(), "'" + std::string(test.text) + "' is not a valid integer value");
      }
    }
  }
}

TEST(ErrorReport, AppendsAFullStopAfterCharactersThatSortAfterIt) {
  // The last character is compared with the full stop, code 0x2E. Letters and digits lie above it
  // and get one appended; "!" (0x21) and the apostrophe (0x27) lie below and do not.
  EXPECT_EQ(ErrorReportText("Access denied"), "Access denied.");
  EXPECT_EQ(ErrorReportText("Error 42"), "Error 42.");
  EXPECT_EQ(ErrorReportText("Done."), "Done.");
  EXPECT_EQ(ErrorReportText("Lookup!"), "Lookup!");
  EXPECT_EQ(ErrorReportText("name '%s'"), "name '%s'");
  // The question mark, 0x3F, sorts after the full stop, so the result really ends in "?.".
  EXPECT_EQ(ErrorReportText("why?"), "why?.");
  // The byte 0xE9 must count as 233. Compared as a signed char it would be negative, and the full
  // stop would be left out.
  EXPECT_EQ(ErrorReportText("caf\xE9"), "caf\xE9.");
  // Empty text has no last character to compare and stays empty.
  EXPECT_EQ(ErrorReportText(""), "");
}

TEST_F(WizardTest, EveryHandlerFailureReachesTheErrorReportButACancelDoesNot) {
  TForm1& wizard = Show();
  wizard.RunEvent([] { throw vdb::EDatabaseError("Access denied"); });
  // EAbort is the silent exception: RunEvent swallows it, so only the database error appears among
  // the messages.
  wizard.RunEvent([] { throw vdb::EAbort(); });
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Access denied.");
  EXPECT_EQ(dialogs.messages[0].caption, "vela setup wizard");
  EXPECT_EQ(dialogs.messages[0].flags, kMbOk | kMbIconError);
}

TEST_F(WizardTest, MailAndListingBoxesEnableTheirEditsOnly) {
  TForm1& wizard = Show();
  wizard.EditMailLogin.Text = "kept";
  wizard.CheckMailAuth.Checked = true;
  // Setting Checked from code changes nothing else; the click handler is what enables or disables
  // the edits.
  wizard.CheckMailAuthClick();
  EXPECT_TRUE(wizard.EditMailLogin.Enabled);
  EXPECT_TRUE(wizard.EditMailPassword.Enabled);
  wizard.CheckMailAuth.Checked = false;
  wizard.CheckMailAuthClick();
  EXPECT_FALSE(wizard.EditMailLogin.Enabled);
  // Disabling keeps the text, so unchecking and checking again loses no input.
  EXPECT_EQ(wizard.EditMailLogin.Text, "kept");
  wizard.CheckListServer.Checked = true;
  wizard.CheckListServerClick();
  EXPECT_TRUE(wizard.EditListPassword.Enabled);
}

TEST_F(WizardTest, BrowseOffersFourFiltersAndTakesTheChosenFile) {
  // Starts from an entry other than "Custom >>", otherwise neither the cancelled nor the accepted
  // dialog would show an effect.
  Store("MainGraphic", RegValue::String("None"));
  TForm1& wizard = Show();
  // An empty answer stands for a cancelled dialog, which must leave the selection alone.
  dialogs.openAnswer.reset();
  wizard.Button7Click();
  EXPECT_EQ(wizard.ComboGraphic.Text, "None");
  ASSERT_EQ(dialogs.openRequests.size(), 1u);
  const TOpenDialogRequest& request = dialogs.openRequests[0];
  // The start folder is the program folder without the trailing slash that ProgramFolder carries.
  EXPECT_EQ(request.InitialDir, "/opt/corvane");
  EXPECT_EQ(request.FilterIndex, 1);
  using Filter = std::pair<std::string, std::string>;
  EXPECT_EQ(request.Filters,
            (std::vector<Filter>{{"Graphic Files (*.jpg, *.jpeg, *.gif)", "*.jpg;*.jpeg;*.gif"},
                                 {"JPEG (*.jpg, *.jpeg)", "*.jpg;*.jpeg"},
                                 {"GIF (*.gif)", "*.gif"},
                                 {"All Files", "*.*"}}));
  dialogs.openAnswer = "/pics/me.jpg";
  wizard.Button7Click();
  // Choosing a file also switches the list to the custom entry; with "None" still selected, the
  // save would ignore the file name.
  EXPECT_EQ(wizard.ComboGraphic.Text, "Custom >>");
  EXPECT_EQ(wizard.EditCustomGraphic.Text, "/pics/me.jpg");
}

}  // namespace
}  // namespace vela
