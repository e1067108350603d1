// What a screen reader is told about every window: each widget that can take the keyboard
// focus has a name, boxes are named by their labels and described by their hints, and combo
// boxes are named by their label rather than by their current value.
#include "ui/Accessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <set>

#include "coredb/dbcore.h"
#include "editors/Editors.h"
#include "editors/addshare.h"
#include "editors/adduser.h"
#include "editors/support/EditorFakes.h"
#include "platform/MemoryRegistry.h"
#include "ui/EditorWindows.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "ui/support/Driving.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

// Asks Qt's accessibility layer instead of the widget's own properties, so the tests see what a
// screen reader would be given. A widget without an accessible interface yields an empty string,
// which then fails the name checks below.
QString Spoken(QWidget* widget, QAccessible::Text kind) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(kind) : QString();
}

// Every widget that can take the keyboard focus, walked along the focus chains of the window
// and of its pop-ups (the combo boxes' lists).
std::vector<QWidget*> FocusChain(QWidget* window) {
  // findChildren searches all levels, and isWindow picks out the descendants that are windows of
  // their own. Each of them starts a separate walk, because the chain of the main window need not
  // lead into theirs.
  std::vector<QWidget*> tops{window};
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (child->isWindow()) tops.push_back(child);
  }
  std::vector<QWidget*> chain;
  // Keeps a widget met in two walks from being listed twice, which matters because callers compare
  // the length of the list with exact counts.
  std::set<QWidget*> seen;
  for (QWidget* top : tops) {
    QWidget* widget = top;
    // The focus chain is a ring, so the walk normally ends when it comes back to top. The test for
    // that comes after the step forward, so top itself is examined too. The bound of 1000 ends a
    // walk that never gets back.
    for (int step = 0; step < 1000; ++step) {
      if (widget->focusPolicy() != Qt::NoFocus && seen.insert(widget).second) {
        chain.push_back(widget);
      }
      widget = widget->nextInFocusChain();
      if (widget == top) break;
    }
  }
  return chain;
}

// Fails for each focusable widget without a name; returns how many were walked.
int ExpectEveryFocusableWidgetNamed(QWidget* window) {
  const std::vector<QWidget*> chain = FocusChain(window);
  for (QWidget* widget : chain) {
    // The property holds just a name that was set explicitly, while Spoken below may return one
    // that Qt derives, such as a button's caption. Checking both rejects a widget that merely
    // relies on the derived name. Trimming makes a name of blanks count as missing.
    EXPECT_FALSE(widget->accessibleName().trimmed().isEmpty())
        << qPrintable(window->objectName()) << ": " << widget->metaObject()->className() << " "
        << qPrintable(widget->objectName());
    EXPECT_FALSE(Spoken(widget, QAccessible::Name).trimmed().isEmpty())
        << qPrintable(window->objectName()) << ": " << qPrintable(widget->objectName());
  }
  // The count lets a caller notice a walk that found too little, since an empty chain would pass
  // the loop without a single check.
  return static_cast<int>(chain.size());
}

// One expected row for ExpectSpoken: the object name to look up, then the exact texts that must be
// reported for it.
struct Spoke {
  const char* widget;
  const char* name;
  const char* description;  // empty for none
};

void ExpectSpoken(QWidget* window, std::initializer_list<Spoke> expected) {
  for (const Spoke& spoke : expected) {
    auto* widget = window->findChild<QWidget*>(spoke.widget);
    // ASSERT leaves this helper at the first missing widget, so the remaining rows go unchecked,
    // but the calling test carries on.
    ASSERT_NE(widget, nullptr) << spoke.widget;
    EXPECT_EQ(Spoken(widget, QAccessible::Name), spoke.name) << spoke.widget;
    EXPECT_EQ(Spoken(widget, QAccessible::Description), spoke.description) << spoke.widget;
  }
}

// Joins the real forms to fake services. The forms are built with the fixture, before SetUp fills
// the registry and the database, and the windows are built later in each test body. The port and
// the share therefore have to be picked up after form1 is constructed.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.Hive(plat::RegRoot::LocalMachine)
        .WriteValue("Software\\Brookfern Software\\vela", "Port", plat::RegValue::DWord(8081));
    VelaDbCore core;
    core.AddShare("Music", "/srv/music", ":music", true);
  }

  testing::TempCurrentFolder folder;
  plat::MemoryRegistryStore store;
  testing::FakeProcess process;
  TQtDialogs dialogs;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  testing::FakeFolderBrowser browser;  // chooses no folder
  // The services hold the addresses of the members above, so those must be declared first: they
  // are then built before form1 and destroyed after it.
  TForm1 form1{plat::Services{&store, &process, &resolver, &http, &shell}, dialogs};
  TForm2 form2{form1, browser};
  TForm3 form3{form1};
  TEditors editors{form2, form3};
};

TEST_F(AccessibilityTest, WizardWidgetsHaveNamesAndCombosAreNamedByTheirLabels) {
  TForm1Window wizard(form1, dialogs);
  wizard.show();
  QApplication::processEvents();
  // A lower bound is enough here: it proves that the walk covered the wizard's pages while leaving
  // room for more widgets.
  EXPECT_GE(ExpectEveryFocusableWidgetNamed(&wizard), 50);
  ExpectSpoken(
      &wizard,
      {{"Memo1", "Welcome to Brookfern Corvane", ""},
       {"EditPageHeading", "My Server Title",
        "To begin, please enter a name for your server.  This name will be displayed at the top "
        "of each page your visitors see."},
       {"cbStartup", "Run automatically at startup",
        "If you want the server to start automatically when you log in, then check this "
        "box:"},
       {"ComboPort", "Server Port Number",
        "If you don't have any other Internet servers running on this computer, you can "
        "leave the selection as port 80.  Otherwise, choose another port number from "
        "the list."},
       {"ComboTheme", "Color Scheme", ""},
       {"ListView1", "Shares", ""},
       {"EditMailLogin", "User Name", ""},
       {"LinkLabel3", "View the Tour", "To take a tour of the product, click the link below."}});
  // The value is what the box shows, the name stays the label's.
  EXPECT_EQ(Spoken(wizard.findChild<QWidget*>("ComboPort"), QAccessible::Value), "8081");
  // SetUp stores a port but no theme, so this value is what the box shows without any setting made
  // by the test.
  EXPECT_EQ(Spoken(wizard.findChild<QWidget*>("ComboTheme"), QAccessible::Value),
            "Media Server Blue");
}

TEST_F(AccessibilityTest, EditorAndLoginWidgetsHaveNamesAndTheHintsDescribeTheirBoxes) {
  TForm1Window wizard(form1, dialogs);
  TForm2Window shareEditor(form2, &wizard);
  TForm3Window accountEditor(form3, &wizard);
  form1.SetEditors(&editors);
  wizard.show();
  QApplication::processEvents();

  int walked = 0;
  // The handler has to be in place before the click below, because that click does not return
  // until the dialog is closed. The Cancel click at the handler's end is what lets the test go on.
  testing::WhenModalShown([&](QWidget* dialog) {
    walked = ExpectEveryFocusableWidgetNamed(dialog);
    ExpectSpoken(dialog,
                 {{"EditShareName", "Share Name", "(this is the name displayed on the main menu)"},
                  {"EditShareExt", "Specific File Extensions",
                   "(list file extensions separated by commas ex: *.doc,*.xls)"},
                  {"RadioJustFiles", "Just Files of Type", ""}});
    dialog->findChild<QPushButton*>("ButtonShareCancel")->click();
  });
  wizard.findChild<QPushButton*>("ButtonAddShare")->click();
  // walked starts at 0, so the exact count also proves that the handler ran. The same holds for
  // the second dialog, where a handler that never ran would leave 12 instead of 7.
  EXPECT_EQ(walked, 12);

  testing::WhenModalShown([&](QWidget* dialog) {
    walked = ExpectEveryFocusableWidgetNamed(dialog);
    ExpectSpoken(
        dialog, {{"EditUserLogin", "User Login Name", "(this is the user's login id and password)"},
                 {"EditUserPassword", "Password", "(this is the user's login id and password)"},
                 {"cklbShares", "Shares", "(check which shares user can see)"}});
    dialog->findChild<QPushButton*>("ButtonShareCancel")->click();
  });
  wizard.findChild<QPushButton*>("ButtonAddUser")->click();
  EXPECT_EQ(walked, 7);

  // The login form is examined without being shown, since names and the focus chain do not depend
  // on visibility.
  TVdbLoginForm login("velacore.db");
  EXPECT_EQ(ExpectEveryFocusableWidgetNamed(&login), 3);
  ExpectSpoken(&login, {{"PasswordEdit", "Password", ""}});
}

}  // namespace
}  // namespace vela
