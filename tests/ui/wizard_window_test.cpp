// The wizard window's widgets under Qt's offscreen platform, found by their control names.
#include "ui/WizardWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "platform/MemoryRegistry.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "ui/ToolkitSettings.h"
#include "ui/support/Driving.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using plat::RegRoot;
using plat::RegValue;

// Drives a real wizard window and its model in one process, with the registry, process, network
// and shell replaced by fakes. A test puts settings in the store, opens the window, works the
// widgets by object name, and then checks the widgets, the model's fields and the store. The store
// and fakes outlive model and window, so a test can open the window again over what an earlier run
// left. A modal dialog blocks the call that raises it, so whatever answers it has to be scheduled
// before that call.
constexpr const char* kSettings = "Software\\Brookfern Software\\vela";

using testing::Activate;
using testing::Click;
using testing::FocusName;
using testing::Press;

// A copy of what a box showed, because the box may be gone when the test compares. An untouched
// copy already has NoIcon, so a test that expects NoIcon needs the title or text to prove that a
// box was shown.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and records what it showed.
void AnswerNextMessageBox(SeenBox& seen) {
  // Polls every 5 ms, since the box runs its own event loop inside the call under test. Start it
  // before that call. `seen` is held by reference and must live until a box has been answered;
  // there is no limit on the tries as in WhenModalShown.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The cast gives null both when nothing is modal and when the modal widget is another kind of
    // dialog; either way the next tick looks again.
    if (!box) return;
    // Stopped before the click so that one call answers one box. The timer is running its own slot
    // here, so it is deleted later from the event loop, not at once.
    poll->stop();
    poll->deleteLater();
    // Read before the click, which ends the box.
    seen = {box->windowTitle(), box->text(), box->icon()};
    box->button(QMessageBox::Ok)->click();
  });
  poll->start();
}

// Sends each character straight to the widget as the text of a key press with key code 0, so it
// works without the keyboard focus. The first character replaces a selection: "80x" typed over a
// selected "8081" leaves "80x".
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

// Members that model and window refer to are declared before them, and a test reaches widgets
// through Find after Open has built the window.
class WizardWindowTest : public ::testing::Test {
 protected:
  // The settings key makes the program count as installed. A test that needs other settings
  // changes the store before it calls Open.
  void SetUp() override {
    store.Hive(RegRoot::LocalMachine).WriteValue(kSettings, "Port", RegValue::DWord(8081));
  }

  // Builds a new model and window over the same store and fakes, so a second call acts as a second
  // run of the wizard. It destroys the previous window, and with it every widget pointer that Find
  // returned. A box raised at show time blocks inside this call, so its answer must be armed
  // first.
  TForm1Window& Open() {
    window.reset();  // before the model it shows
    model = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                     dialogs);
    window = std::make_unique<TForm1Window>(*model, dialogs);
    window->show();
    QApplication::setActiveWindow(window.get());
    // Lets the events pending from showing the window run before a test looks at its widgets.
    QApplication::processEvents();
    return *window;
  }
  // Opens the window with the keyboard focus in it; false where the platform gives it none.
  bool OpenFocused() {
    Open();
    // Waits up to two seconds. Callers skip their test on false, because Press needs a widget with
    // the focus.
    return Activate(window.get());
  }
  // Takes a zero-based tab position. Going through the tab bar sends the change signal to the
  // window and model; setting the index that is already current sends none.
  void ShowPage(int index) {
    Find<QTabWidget>("PageControl1")->tabBar()->setCurrentIndex(index);  // as a tab click
    QApplication::processEvents();
  }
  // A missing name records a failure and returns null but does not end the test, so a caller that
  // uses the result at once relies on the name being there. The result is valid until the next
  // Open.
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Reads the store itself, not the model, so it shows what was really written; std::nullopt means
  // that the value does not exist.
  std::optional<RegValue> Saved(const char* name) {
    return store.Hive(RegRoot::LocalMachine).ReadValue(kSettings, name);
  }

  testing::TempCurrentFolder folder;  // the core database of each test starts new
  plat::MemoryRegistryStore store;
  testing::FakeProcess process;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  TQtDialogs dialogs;
  // Declared last, so that destruction in reverse order takes the window first, then the model it
  // shows, then the dialogs and fakes both use.
  std::unique_ptr<TForm1> model;
  std::unique_ptr<TForm1Window> window;
};

// Only "Port" is stored by SetUp, so the heading is empty and the external address shows its
// placeholder.
TEST_F(WizardWindowTest, FixedWindowShowsTheLoadedSettings) {
  TForm1Window& wizard = Open();
  EXPECT_EQ(wizard.windowTitle(), "Brookfern Corvane Setup");
  EXPECT_EQ(wizard.size(), QSize(600, 442));
  EXPECT_EQ(Find<QComboBox>("ComboPort")->currentText(), "8081");
  EXPECT_EQ(Find<QLineEdit>("EditPageHeading")->text(), "");
  EXPECT_EQ(Find<QLineEdit>("EditExternalAddr")->text(), "Press \"Lookup\"");
  EXPECT_EQ(Find<QTextEdit>("Memo3")->toPlainText().toStdString(), BodyText(Pages()[3]));
  auto* tabs = Find<QTabWidget>("PageControl1");
  ASSERT_EQ(tabs->count(), kPageCount);
  EXPECT_EQ(tabs->tabText(8), "Find Server");
  // Sheet names do not follow tab positions: the page at index 7 is TabSheet9. The tests therefore
  // address pages by index.
  EXPECT_EQ(tabs->widget(7)->objectName(), "TabSheet9");
}

// Checks both directions: a button click must move the tabs, and a tab change must reach the model
// and update the buttons. The ends are index 0, where Previous is disabled, and index 9, where
// Next is.
TEST_F(WizardWindowTest, NavigationButtonsAndTabsFollowThePageFlow) {
  Open();
  auto* prev = Find<QPushButton>("ButtonPrev");
  auto* next = Find<QPushButton>("ButtonNext");
  auto* tabs = Find<QTabWidget>("PageControl1");
  EXPECT_FALSE(prev->isEnabled());
  EXPECT_TRUE(next->isEnabled());
  next->click();
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_TRUE(prev->isEnabled());
  tabs->tabBar()->setCurrentIndex(9);  // as a click on the Finish tab
  EXPECT_EQ(model->PageControl1.ActivePageIndex, 9);
  EXPECT_FALSE(next->isEnabled());
  prev->click();
  EXPECT_EQ(tabs->currentIndex(), 8);
  EXPECT_TRUE(next->isEnabled());
  tabs->tabBar()->setCurrentIndex(0);
  EXPECT_FALSE(prev->isEnabled());
}

// The typed heading exists only in the widget until Close. The port goes from number to box text
// and back, and must be stored as a DWord again, not as a string.
TEST_F(WizardWindowTest, CloseWritesWhatTheWidgetsShow) {
  Open();
  Type(Find<QLineEdit>("EditPageHeading"), "Den");
  Find<QPushButton>("ButtonClose")->click();
  EXPECT_EQ(Saved("PageHeading"), RegValue::String("Den"));
  EXPECT_EQ(Saved("Port"), RegValue::DWord(8081));
  EXPECT_TRUE(model->TerminateRequested());
}

// "80x" replaces the selected "8081" and fails the conversion to a number. The failure must stop
// the whole close: no request to end, a visible window, and the stored port still 8081.
TEST_F(WizardWindowTest, ABadPortShowsTheErrorReportAndKeepsTheWizardOpen) {
  Open();
  QLineEdit* port = Find<QComboBox>("ComboPort")->lineEdit();
  port->selectAll();
  Type(port, "80x");
  SeenBox seen;
  // Armed before the click on Close, which does not return until the box is answered.
  AnswerNextMessageBox(seen);
  Find<QPushButton>("ButtonClose")->click();
  EXPECT_EQ(seen.title, "vela setup wizard");
  EXPECT_EQ(seen.text, "'80x' is not a valid integer value.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_FALSE(model->TerminateRequested());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Saved("Port"), RegValue::DWord(8081));
}

TEST_F(WizardWindowTest, MissingInstallationIsReportedWhenTheWindowIsShown) {
  // Removes the key that SetUp made, with everything below it, before the window first looks for
  // it.
  store.Hive(RegRoot::LocalMachine).DeleteKey("Software");
  SeenBox seen;
  AnswerNextMessageBox(seen);
  Open();
  EXPECT_EQ(seen.title, "Error");
  EXPECT_EQ(seen.text, "Please install program first.");
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(model->TerminateRequested());
}

// The port box is editable, so Enter, leaving it or a page change could each replace the typed
// text or add it as an item. Each round tries all of these and then saves.
TEST_F(WizardWindowTest, ATypedPortIsKeptThroughEnterTabClicksAndPageChanges) {
  if (!OpenFocused()) GTEST_SKIP() << "the platform gives the window no focus";
  // Lives to the end of the test, so an error report at any step fails the test and is closed
  // instead of blocking it.
  const testing::TNoModalExpected noErrorReport;
  for (const char* typed : {"9000", "808"}) {  // one that is no item, one that begins an item
    ShowPage(2);
    auto* port = Find<QComboBox>("ComboPort");
    port->setFocus(Qt::TabFocusReason);  // selects the text, as tabbing in does
    // The first key replaces the text selected by the Tab focus, so the box holds just the typed
    // port.
    QTest::keyClicks(port, typed);
    Press(Qt::Key_Return);
    // For "808" this also proves that completion did not extend the text to the item it begins.
    EXPECT_EQ(port->currentText(), typed);
    Press(Qt::Key_Tab);
    Click(Find<QTextEdit>("Memo10")->viewport(), {5, 5});
    Find<QPushButton>("ButtonNext")->click();
    Find<QPushButton>("ButtonPrev")->click();
    EXPECT_EQ(port->currentText(), typed);
    EXPECT_EQ(port->count(), 4) << "Enter added an item";
    // The next round goes on in the same window without a new Open, so Close must leave the
    // widgets usable.
    Find<QPushButton>("ButtonClose")->click();
    EXPECT_EQ(Saved("Port"), RegValue::DWord(std::stoi(typed)));
  }
}

// Walks every page by Tab and compares the order of object names. A new control, or one that
// becomes enabled by default, changes the list of its page, whose position in `expected` is the
// page index.
TEST_F(WizardWindowTest, TabWalksThePageThenTheButtonsThenTheTabBar) {
  // Stored before the window opens, because the settings are loaded then.
  store.Hive(RegRoot::LocalMachine).WriteValue(kSettings, "RegisterSite", RegValue::DWord(1));
  if (!OpenFocused()) GTEST_SKIP() << "the platform gives the window no focus";
  // The object name Qt itself gives the tab bar inside a QTabWidget.
  const QString tabs = "qt_tabwidget_tabbar";
  // Disabled controls are skipped: Edit and Remove without a selection, the mail log-in boxes
  // without a log-in, "<< Previous" on Start and "Next >>" on Finish.
  const std::vector<QStringList> expected = {
      {"Memo1", "EditPageHeading", "cbStartup", "ButtonNext", "ButtonClose", tabs},
      {"Memo2", "EditInternalAddr", "EditExternalAddr", "ButtonLookup", "ButtonPrev", "ButtonNext",
       "ButtonClose", tabs},
      {"Memo10", "ComboPort", "ButtonPrev", "ButtonNext", "ButtonClose", tabs},
      {"Memo3", "ButtonAddShare", "ListView1", "ButtonPrev", "ButtonNext", "ButtonClose", tabs},
      {"Memo9", "CheckAdminLocal", "ButtonAddAdmin", "ListView3", "ButtonPrev", "ButtonNext",
       "ButtonClose", tabs},
      {"Memo8", "ButtonAddUser", "ListView2", "ButtonPrev", "ButtonNext", "ButtonClose", tabs},
      {"Memo6", "ComboTheme", "ComboGraphic", "Button7", "EditCustomGraphic", "Memo7", "ButtonPrev",
       "ButtonNext", "ButtonClose", tabs},
      {"Memo4", "edtEmailAddress", "EditMailServer", "CheckMailAuth", "ButtonPrev", "ButtonNext",
       "ButtonClose", tabs},
      {"Memo5", "CheckListServer", "EditListPassword", "LinkLabel1", "ButtonPrev", "ButtonNext",
       "ButtonClose", tabs},
      {"Memo11", "hlRunVela", "LinkLabel3", "ButtonPrev", "ButtonClose", tabs}};
  QTabBar* tabBar = Find<QTabWidget>("PageControl1")->tabBar();
  for (int page = 0; page < kPageCount; ++page) {
    ShowPage(page);
    // Starting on the tab bar makes the first Tab enter the page, and coming back to the bar
    // closes the circle.
    tabBar->setFocus(Qt::TabFocusReason);
    QStringList walked;
    // Stops once the tab bar has the focus again. The longest expected walk has 10 names, so 20
    // steps end a walk that never returns and the comparison then shows where it went.
    for (int step = 0; step < 20 && (walked.isEmpty() || walked.back() != tabs); ++step) {
      Press(Qt::Key_Tab);
      walked << FocusName();
    }
    EXPECT_EQ(walked, expected[page]) << "page " << page;
  }
}

TEST_F(WizardWindowTest, FocusStartsInTheFirstBoxAndStaysWhereTheUserClicks) {
  if (!OpenFocused()) GTEST_SKIP() << "the platform gives the window no focus";
  EXPECT_EQ(FocusName(), "EditPageHeading");

  // Once a body text had the focus, clicks elsewhere keep theirs: Space checks the box.
  ShowPage(7);
  // Clicks the viewport, because a QTextEdit is a scroll area and its viewport is what receives
  // the mouse.
  Click(Find<QTextEdit>("Memo4")->viewport(), {5, 5});
  auto* auth = Find<QCheckBox>("CheckMailAuth");
  // Six pixels from the left lies on the check mark's square, whatever the width of the box.
  Click(auth, {6, auth->height() / 2});
  EXPECT_EQ(FocusName(), "CheckMailAuth");
  // The click toggles the box and Space toggles it back, so the test asks that widget and model
  // agree, not for a fixed state.
  Press(Qt::Key_Space);
  EXPECT_EQ(model->PageControl1.ActivePageIndex, 7);
  EXPECT_EQ(auth->isChecked(), model->CheckMailAuth.Checked);
  EXPECT_EQ(FocusName(), "CheckMailAuth");
}

// The focus is stranded when its widget is hidden by a page change or disabled. Both ways are
// tried: the loop hides the focused heading box, the last part disables the focused button.
TEST_F(WizardWindowTest, APageChangeMovesAStrandedFocusByTheBodyTextRule) {
  if (!OpenFocused()) GTEST_SKIP() << "the platform gives the window no focus";
  struct Case {
    int page;
    const char* focus;
  };
  // The body texts pass the focus to "Next >>", except the Users page's and Finish's, where
  // "Next >>" is disabled.
  for (const Case& change : {Case{2, "ButtonNext"}, Case{5, "Memo8"}, Case{9, "Memo11"}}) {
    // Each round returns to Start, so that the focus sits in a box which the next page change
    // hides.
    ShowPage(0);
    Find<QLineEdit>("EditPageHeading")->setFocus(Qt::TabFocusReason);
    ShowPage(change.page);
    EXPECT_EQ(FocusName(), change.focus) << "page " << change.page;
  }
  ShowPage(8);
  Find<QPushButton>("ButtonNext")->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Space);  // to Finish, which disables the focused button
  EXPECT_EQ(model->PageControl1.ActivePageIndex, 9);
  EXPECT_EQ(FocusName(), "Memo11");
}

TEST_F(WizardWindowTest, EnterAndSpacePressTheFocusedButton) {
  if (!OpenFocused()) GTEST_SKIP() << "the platform gives the window no focus";
  // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried
  // beside Space.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    ShowPage(0);
    Find<QPushButton>("ButtonNext")->setFocus(Qt::TabFocusReason);
    Press(key);
    EXPECT_EQ(model->PageControl1.ActivePageIndex, 1) << key;
    Find<QPushButton>("ButtonPrev")->setFocus(Qt::TabFocusReason);
    Press(key);
    EXPECT_EQ(model->PageControl1.ActivePageIndex, 0) << key;
  }
  // Enter in a box presses no button.
  Find<QLineEdit>("EditPageHeading")->setFocus(Qt::TabFocusReason);
  Press(Qt::Key_Return);
  EXPECT_EQ(model->PageControl1.ActivePageIndex, 0);
  EXPECT_FALSE(model->TerminateRequested());
}

TEST_F(WizardWindowTest, ClosingTheWindowSavesAsCloseDoesAndEscapeDoesNothing) {
  TForm1Window& wizard = Open();
  EXPECT_TRUE(wizard.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(wizard.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(wizard.windowFlags() & Qt::WindowMaximizeButtonHint);
  Type(Find<QLineEdit>("EditPageHeading"), "Den");
  // Sent to the window after typing, so an Escape that closed it would also have saved "Den"; the
  // missing value proves that it did neither.
  QTest::keyClick(&wizard, Qt::Key_Escape);
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(Saved("PageHeading"), std::nullopt);

  // QWidget::close returns true only if the window accepted the close event, which it refuses for
  // a bad port.
  EXPECT_TRUE(wizard.close());  // the title bar's close button, Alt+F4
  EXPECT_EQ(Saved("PageHeading"), RegValue::String("Den"));
  EXPECT_TRUE(model->TerminateRequested());
  EXPECT_FALSE(wizard.isVisible());
}

// Page, focus and selection are read while the report is still open, since they must be in place
// before the user reads it, not after OK.
TEST_F(WizardWindowTest, ABadPortShowsThePortPageWithTheTextSelectedBeforeTheReport) {
  Open();
  ShowPage(2);
  QLineEdit* port = Find<QComboBox>("ComboPort")->lineEdit();
  port->selectAll();
  Type(port, "80x");
  // Leaves the port page, so finding page 2 during the report proves that the wizard went back to
  // it.
  ShowPage(9);
  // No page has index -1, so a callback that never ran fails the comparison below.
  int pageDuringReport = -1;
  QString focusDuringReport, selectedDuringReport;
  testing::WhenModalShown([&](QWidget* box) {
    pageDuringReport = Find<QTabWidget>("PageControl1")->currentIndex();
    // The open box is the active window, so QApplication::focusWidget would not name the port box;
    // the window's own focusWidget still does.
    focusDuringReport = window->focusWidget() ? window->focusWidget()->objectName() : QString();
    selectedDuringReport = port->selectedText();
    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
  });
  EXPECT_FALSE(window->close());  // closing the window reports the port as Close does
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(pageDuringReport, 2);
  EXPECT_EQ(focusDuringReport, "ComboPort");
  EXPECT_EQ(selectedDuringReport, "80x");
  EXPECT_FALSE(model->TerminateRequested());
}

TEST_F(WizardWindowTest, HiddenTextsLeaveNoGap) {
  Open();
  ShowPage(9);
  // Kept as numbers, because the second Open destroys these labels. If the text stood at 120 and
  // the two labels were 15 high each, it must stand at 90 or above in the second window.
  const int tourTextTop = Find<QLabel>("Label16")->y();
  const int hiddenHeight =
      Find<QLabel>("lblRunVela")->height() + Find<QLabel>("hlRunVela")->height();
  // Changed between the two runs: with this argument the new window hides the two run-server
  // labels above the text.
  process.arguments = {"-vela"};
  Open();
  ShowPage(9);
  EXPECT_LE(Find<QLabel>("Label16")->y(), tourTextTop - hiddenHeight);
}

TEST_F(WizardWindowTest, LabelsOfDisabledBoxesAreGreyed) {
  Open();
  ShowPage(7);  // no log-in stored: the log-in boxes are disabled
  auto* login = Find<QLabel>("EditMailLoginLabel");
  auto* password = Find<QLabel>("EditMailPasswordLabel");
  EXPECT_FALSE(login->isEnabled());
  EXPECT_FALSE(password->isEnabled());
  EXPECT_TRUE(Find<QLabel>("EditMailServerLabel")->isEnabled());
  auto* auth = Find<QCheckBox>("CheckMailAuth");
  // Sent directly to the widget, so this test needs no active window. The label pointers above
  // stay valid, as the window is not reopened.
  QTest::mouseClick(auth, Qt::LeftButton, {}, {6, auth->height() / 2});
  EXPECT_TRUE(login->isEnabled());
  EXPECT_TRUE(password->isEnabled());
}

TEST_F(WizardWindowTest, GraphicDialogShowsEachPatternOnceAndKeepsItsStateOutOfTheUsersFolder) {
  QTemporaryDir userConfig;
  ASSERT_TRUE(userConfig.isValid());
  // Set before the settings folder object is made and the dialog opens, so that a state file
  // written to the user's configuration would land in this empty folder.
  qputenv("XDG_CONFIG_HOME", userConfig.path().toLocal8Bit());
  // Has to stay alive past the dialog and the checks, which look into its folder.
  const TToolkitSettingsFolder toolkitSettings;
  Open();
  ShowPage(6);
  QStringList filters;
  testing::WhenModalShown([&](QWidget* dialog) {
    // The name Qt's own file dialog gives its filter box. Without that box the list stays empty
    // and the comparison fails.
    if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo")) {
      for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
    }
    qobject_cast<QDialog*>(dialog)->reject();
  });
  Find<QPushButton>("Button7")->click();
  // Undone before the checks, because the folder it names is removed at the end of this test.
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(filters, (QStringList{"Graphic Files (*.jpg, *.jpeg, *.gif)", "JPEG (*.jpg, *.jpeg)",
                                  "GIF (*.gif)", "All Files"}));
  EXPECT_FALSE(QDir(userConfig.path()).exists("QtProject.conf"));
  EXPECT_TRUE(QDir(toolkitSettings.Path()).exists("QtProject.conf"));
}

TEST(LoginFormTest, AsksForTheDatabasePasswordWithAMaskedBox) {
  std::optional<std::string> answer;
  // Queued now and run by the event loop that Execute starts, since Execute returns only after the
  // form is closed.
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Database Login");
    EXPECT_EQ(form->size(), QSize(281, 154));
    auto* database = form->findChild<QLineEdit*>("DatabaseEdit");
    auto* password = form->findChild<QLineEdit*>("PasswordEdit");
    ASSERT_TRUE(database && password);
    EXPECT_EQ(database->text(), "secret.db");
    EXPECT_TRUE(database->isReadOnly());
    EXPECT_EQ(database->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->findChild<QPushButton*>("OKButton")->text(), "&OK");
    EXPECT_EQ(form->findChild<QPushButton*>("CancelButton")->text(), "&Cancel");
    // The byte E4 is one Latin-1 character. The answer must come back as four bytes, one for each
    // character, where UTF-8 would give five.
    Type(password, QString::fromLatin1("p\xE4ss"));
    form->findChild<QPushButton*>("OKButton")->click();
  });
  answer = TVdbLoginForm::Execute("secret.db");
  EXPECT_EQ(answer, std::optional<std::string>("p\xE4ss"));
}

}  // namespace
}  // namespace vela
