// The share editor and account editor windows under Qt's offscreen platform: opened from the
// wizard window's pages, filled through their widgets by control name, and closed.
#include "ui/EditorWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "coredb/dbcore.h"
#include "editors/Editors.h"
#include "editors/addshare.h"
#include "editors/adduser.h"
#include "platform/MemoryRegistry.h"
#include "ui/Contrast.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "ui/support/Driving.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

// Reports a fixed program path and no arguments, so the wizard starts in the same way in each
// test.
class StubProcess : public plat::Process {
 public:
  std::vector<std::string> Arguments() override { return {}; }
  std::string ExecutablePath() override { return "/opt/corvane/vela_setup"; }
  bool SetCurrentDirectory(const std::string&) override { return true; }
};

// Answers the browse button at once, as if the user had picked a folder. The blank in the path
// shows that such names come through to the share unchanged.
class ChosenFolder : public TFolderBrowser {
 public:
  std::optional<std::string> Execute() override { return "/srv/chosen folder"; }
};

// Sends one key press per character straight to the widget, which works without keyboard focus.
// The key code is 0, so the character travels in the event's text. A line edit inserts at its
// cursor, so existing text is kept: typing "istrator" after "admin" gives "administrator".
void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

template <typename Widget>
Widget* Child(QWidget* window, const char* name) {
  auto* widget = window->findChild<Widget*>(name);
  // A missing widget is reported by name here and returned as null, because ASSERT cannot be used
  // in a function that returns a value.
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Drives the real wizard and editor windows over fake services and a database in a temporary
// folder. A test first stores the records it needs, then calls Open, arms WhenShown and finally
// clicks a wizard button. That click returns after the dialog has closed, so the lines that follow
// it can check the outcome.
class EditorWindowsTest : public ::testing::Test {
 protected:
  // Does not open the windows: each test calls Open itself, after adding its own records, so that
  // the lists are filled from them.
  void SetUp() override {
    store.Hive(plat::RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
  }

  void Open() {
    wizard = std::make_unique<TForm1Window>(form1, dialogs);
    form2Window = std::make_unique<TForm2Window>(form2, wizard.get());
    form3Window = std::make_unique<TForm3Window>(form3, wizard.get());
    // Connects the wizard's buttons to the editors, so it has to happen before a test clicks one
    // of them.
    form1.SetEditors(&editors);
    wizard->show();
    QApplication::processEvents();
  }

  // Plays the user in the dialog once it is shown modally; a dialog that never shows fails the
  // test instead of blocking it.
  void WhenShown(QDialog* dialog, std::function<void()> act) {
    // The wrong dialog is closed after the failure is recorded, since leaving it open would keep
    // the click that opened it from returning. The act is copied into the handler because it runs
    // after this function has returned.
    testing::WhenModalShown([dialog, act](QWidget* modal) {
      if (modal == dialog) return act();
      ADD_FAILURE() << "the dialog was not shown but " << qPrintable(modal->windowTitle());
      modal->close();
    });
  }

  // Selects a list's row as a mouse click does, so that the page's Edit button is enabled.
  void SelectRow(const char* listName, int row) {
    auto* list = Child<QTreeWidget>(wizard.get(), listName);
    list->setCurrentItem(list->topLevelItem(row));
    // visualItemRect answers in the coordinates of the viewport, so the event goes to the viewport
    // and not to the list itself.
    const QPoint where = list->visualItemRect(list->topLevelItem(row)).center();
    // The release alone is sent, because the row has already been made current above and the
    // release is what brings the buttons up to date.
    QMouseEvent release(QEvent::MouseButtonRelease, where, list->viewport()->mapToGlobal(where),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
  }
  void ClickOnWizard(const char* buttonName) {
    auto* button = Child<QPushButton>(wizard.get(), buttonName);
    // Qt ignores click on a disabled button. Without this check a test would go on with no dialog
    // opened and fail later with a less helpful message.
    ASSERT_TRUE(button->isEnabled()) << buttonName;
    button->click();
  }
  QStringList RowTexts(const char* listName, int row) {
    QTreeWidgetItem* item = Child<QTreeWidget>(wizard.get(), listName)->topLevelItem(row);
    QStringList texts;
    // A row that does not exist gives an empty list, so a comparison with the expected texts fails
    // without touching a null item.
    if (item != nullptr) {
      for (int column = 0; column < item->columnCount(); ++column) texts << item->text(column);
    }
    return texts;
  }

  testing::TempCurrentFolder folder;  // each test's core database starts new
  plat::MemoryRegistryStore store;
  StubProcess process;
  TQtDialogs dialogs;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  ChosenFolder browser;
  // Takes the addresses of the fakes above and is itself taken by the two editors below, so the
  // order of these members must be kept.
  TForm1 form1{plat::Services{&store, &process, &resolver, &http, &shell}, dialogs};
  TForm2 form2{form1, browser};
  TForm3 form3{form1};
  TEditors editors{form2, form3};
  // The wizard is the parent of both editor windows. Being declared first it is destroyed last, so
  // each editor window is deleted by its own pointer and has left the parent before the parent
  // deletes its children.
  std::unique_ptr<TForm1Window> wizard;
  std::unique_ptr<TForm2Window> form2Window;
  std::unique_ptr<TForm3Window> form3Window;
};

// Adds a share purely through widgets, then checks it twice: in the wizard's list and in the
// stored record.
TEST_F(EditorWindowsTest, ShareEditorAddsAShareFromItsWidgets) {
  Open();
  QDialog* dialog = form2Window.get();
  WhenShown(dialog, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Add Share");
    EXPECT_EQ(dialog->size(), QSize(434, 381));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(Child<QPushButton>(dialog, "ButtonAddShareOK")->isDefault());
    // A new share starts with certain file types and pictures chosen. The picture box is not
    // touched below, so it accounts for the first part of the resulting mask.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "RadioJustFiles")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "CheckPictures")->isChecked());
    Type(Child<QLineEdit>(dialog, "EditShareName"), "Family");
    Child<QPushButton>(dialog, "Button3")->click();
    EXPECT_EQ(Child<QLineEdit>(dialog, "EditShareDir")->text(), "/srv/chosen folder");
    Child<QCheckBox>(dialog, "CheckMusic")->click();
    // The blank after the comma is dropped when the mask is built. With pictures left on and music
    // switched on, the result is ":picture,:music,*.doc,*.txt".
    Type(Child<QLineEdit>(dialog, "EditShareExt"), "*.doc, *.txt");
    Child<QPushButton>(dialog, "ButtonAddShareOK")->click();
  });
  ClickOnWizard("ButtonAddShare");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(RowTexts("ListView1", 0),
            (QStringList{"Family", "/srv/chosen folder", ":picture,:music,*.doc,*.txt"}));
  // Reads the share through a separate database object, so the check covers what was saved and not
  // what the form still holds.
  VelaDbCore core;
  const auto share = core.GetShareById(core.GetShareId("Family"));
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->SharePath, "/srv/chosen folder");
  EXPECT_EQ(share->ShareMask, ":picture,:music,*.doc,*.txt");
}

TEST_F(EditorWindowsTest, ShareEditorEditsAShareAndItsRadioButtonsCanBothBeOff) {
  {
    // The block ends this database object before the windows open and read the share.
    VelaDbCore core;
    core.AddShare("Films", "/srv/films", ":video,*.mkv", true);
  }
  Open();
  QDialog* dialog = form2Window.get();
  WhenShown(dialog, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Edit Share");
    auto* all = Child<QRadioButton>(dialog, "RadioAllFiles");
    auto* just = Child<QRadioButton>(dialog, "RadioJustFiles");
    auto* video = Child<QCheckBox>(dialog, "CheckVideo");
    // The stored mask ":video,*.mkv" leaves both radio buttons off, while the controls for single
    // types stay usable. A user can therefore change the types without first picking a radio
    // button.
    EXPECT_FALSE(all->isChecked());
    EXPECT_FALSE(just->isChecked());
    EXPECT_TRUE(video->isChecked());
    EXPECT_TRUE(video->isEnabled());
    // The mask is split on loading: ":video" becomes the ticked box, and the remaining "*.mkv"
    // goes into the extensions box.
    EXPECT_EQ(Child<QLineEdit>(dialog, "EditShareExt")->text(), "*.mkv");
    all->click();
    EXPECT_FALSE(video->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "EditShareExt")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(dialog, "LabelShareExt")->isEnabled());  // greyed with its box
    just->click();
    EXPECT_TRUE(Child<QLabel>(dialog, "LabelShareExt")->isEnabled());
    // One radio button still switches the other off once either is clicked, even though both may
    // start unchecked.
    EXPECT_FALSE(all->isChecked());
    EXPECT_TRUE(video->isEnabled());
    // Goes back to all files before OK, so the saved mask is "*.*" and the earlier video and
    // extension choices are not kept in it.
    all->click();
    Child<QPushButton>(dialog, "ButtonAddShareOK")->click();
  });
  // The Edit button is enabled by a selected row, and ClickOnWizard insists on an enabled button,
  // so the selection comes first.
  SelectRow("ListView1", 0);
  ClickOnWizard("ButtonEditShare");
  EXPECT_EQ(RowTexts("ListView1", 0), (QStringList{"Films", "/srv/films", "*.*"}));
  VelaDbCore core;
  EXPECT_EQ(core.GetShareById(core.GetShareId("Films"))->ShareMask, "*.*");
}

// Giving the focus to the note must pass it on to the OK button. The part about focus runs only
// where the platform lets the dialog become active.
TEST_F(EditorWindowsTest, ShareEditorNoteHandsTheFocusToOk) {
  Open();
  QDialog* dialog = form2Window.get();
  bool focusable = false;
  WhenShown(dialog, [&] {
    QApplication::setActiveWindow(dialog);
    QApplication::processEvents();
    focusable = dialog->isActiveWindow();
    if (focusable) {
      Child<QTextEdit>(dialog, "Memo3")->setFocus(Qt::MouseFocusReason);
      QApplication::processEvents();
      EXPECT_EQ(QApplication::focusWidget()->objectName(), "ButtonAddShareOK");
    }
    // Runs whether or not the focus could be tested, because the dialog must close before the
    // click on the wizard can return.
    Child<QPushButton>(dialog, "ButtonShareCancel")->click();
  });
  ClickOnWizard("ButtonAddShare");
  EXPECT_EQ(Child<QTreeWidget>(wizard.get(), "ListView1")->topLevelItemCount(), 0);
  // Comes last so that the check for an unchanged list still counts on a platform without focus.
  if (!focusable) GTEST_SKIP() << "the platform gives the dialog no focus";
}

TEST_F(EditorWindowsTest, AccountEditorAddsAUserFromItsWidgets) {
  {
    VelaDbCore core;
    core.AddShare("Music", "/srv/music", ":music", true);
    core.AddShare("My Photos", "/srv/photos", ":picture", true);
  }
  Open();
  QDialog* dialog = form3Window.get();
  WhenShown(dialog, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Add User");
    EXPECT_EQ(dialog->size(), QSize(484, 227));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(Child<QPushButton>(dialog, "ButtonAddShareOK")->isDefault());
    auto* password = Child<QLineEdit>(dialog, "EditUserPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* shares = Child<QListWidget>(dialog, "cklbShares");
    // The count is asserted before item 1 is used, since an index beyond the end gives a null
    // item.
    ASSERT_EQ(shares->count(), 2);
    EXPECT_EQ(shares->item(1)->text(), "My Photos");
    // A new user starts with no access to shares, so the single share expected at the end comes
    // from the tick set below.
    EXPECT_EQ(shares->item(1)->checkState(), Qt::Unchecked);
    Type(Child<QLineEdit>(dialog, "EditUserLogin"), "grandma");
    Type(password, "knitting");
    Type(Child<QLineEdit>(dialog, "EditUserEmail"), "grandma@example.org");
    Child<QCheckBox>(dialog, "cbPublicMediaShows")->click();
    // Sets the item's state directly instead of clicking its box, so the test does not depend on
    // where the style draws it.
    shares->item(1)->setCheckState(Qt::Checked);
    Child<QPushButton>(dialog, "ButtonAddShareOK")->click();
  });
  ClickOnWizard("ButtonAddUser");
  const QStringList row = RowTexts("ListView2", 0);
  ASSERT_EQ(row.size(), 3);
  EXPECT_EQ(row[0], "grandma");
  EXPECT_NE(row[1], "knitting");  // the password column is masked
  EXPECT_EQ(row[2], "grandma@example.org");
  VelaDbCore core;
  const auto account = core.GetUserByName("grandma");
  // The stored password is the text as typed; the masking checked above applies to the list alone.
  EXPECT_EQ(account->Password, "knitting");
  EXPECT_EQ(account->MediaShowsLevel, 1);
  // The ticked share is stored by its name, blank included, and the unticked "Music" is left out.
  EXPECT_EQ(account->Shares, std::vector<std::string>{"My Photos"});
}

TEST_F(EditorWindowsTest, AccountEditorCloseButtonIsCancel) {
  Open();
  QDialog* dialog = form3Window.get();
  WhenShown(dialog, [&] {
    EXPECT_EQ(dialog->windowTitle(), "Edit Administrator");
    EXPECT_EQ(Child<QLineEdit>(dialog, "EditUserLogin")->text(), "admin");
    // Makes a change that would be visible if it were saved: the box now holds "administrator".
    // The checks at the end look for both names.
    Type(Child<QLineEdit>(dialog, "EditUserLogin"), "istrator");
    // Closes the dialog through the window and not through a button, which has to discard the
    // change.
    dialog->close();
  });
  // The test adds no account, so this row is the administrator that a new database already holds.
  SelectRow("ListView3", 0);
  ClickOnWizard("ButtonEditAdmin");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(RowTexts("ListView3", 0).value(0), "admin");
  VelaDbCore core;
  EXPECT_GT(core.GetUserId("admin"), 0);
  // GetUserId gives 0 for a login that does not exist, unlike GetShareId, which gives -1.
  EXPECT_EQ(core.GetUserId("administrator"), 0);
}

// The horizontal gap between two widgets side by side in one dialog.
int GapBetween(QWidget* left, QWidget* right) {
  // Both positions are mapped to the window, so widgets with different parents can be compared. A
  // box from 10 to 110 followed by a button at 116 gives 6, and overlapping widgets give a
  // negative gap.
  const QPoint leftEnd = left->mapTo(left->window(), QPoint(left->width(), 0));
  return right->mapTo(right->window(), QPoint(0, 0)).x() - leftEnd.x();
}

TEST_F(EditorWindowsTest, AccountEditorIsSpacedLikeTheShareEditorWithReadableOneLineHints) {
  Open();
  // Filled in by the first dialog and compared in the second, so the share editor has to be opened
  // before the account editor.
  int shareGap = 0;
  auto checkHints = [](QDialog* dialog) {
    const QColor background = dialog->palette().color(QPalette::Window);
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    int hints = 0;
    for (QLabel* hint : labels) {
      // Hints are found by the ending of their object names, so a hint named differently is not
      // checked. The minimum count after the loop catches the case where too few match.
      if (!hint->objectName().endsWith("Hint")) continue;
      ++hints;
      EXPECT_GE(ContrastRatio(hint->palette().color(QPalette::WindowText), background),
                kReadableContrast)
          << qPrintable(hint->objectName());
      // A label lower than two lines of its font can show only one, so this detects a wrapped
      // hint. The width check after it detects text that is cut off instead.
      EXPECT_LT(hint->height(), 2 * hint->fontMetrics().lineSpacing())
          << qPrintable(hint->objectName()) << " wraps";
      EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance(hint->text()))
          << qPrintable(hint->objectName()) << " is cut";
      // A label's geometry is relative to its parent, so it is moved by the parent's position in
      // the dialog before the two rectangles are compared.
      EXPECT_TRUE(dialog->rect().contains(
          hint->geometry().translated(hint->parentWidget()->mapTo(dialog, QPoint(0, 0)))))
          << qPrintable(hint->objectName());
    }
    EXPECT_GE(hints, 3);
  };
  QDialog* shareDialog = form2Window.get();
  WhenShown(shareDialog, [&] {
    shareGap = GapBetween(Child<QLineEdit>(shareDialog, "EditShareDir"),
                          Child<QPushButton>(shareDialog, "Button3"));
    checkHints(shareDialog);
    Child<QPushButton>(shareDialog, "ButtonShareCancel")->click();
  });
  ClickOnWizard("ButtonAddShare");
  QDialog* accountDialog = form3Window.get();
  WhenShown(accountDialog, [&] {
    // The gap started at 0, so this also fails if the first handler never measured anything.
    EXPECT_GE(shareGap, 6);
    EXPECT_EQ(GapBetween(Child<QLineEdit>(accountDialog, "EditUserLogin"),
                         Child<QLineEdit>(accountDialog, "EditUserPassword")),
              shareGap);
    checkHints(accountDialog);
    Child<QPushButton>(accountDialog, "ButtonShareCancel")->click();
  });
  ClickOnWizard("ButtonAddUser");
}

TEST_F(EditorWindowsTest, EnterOnAFocusedButtonPressesThatButton) {
  Open();
  QDialog* dialog = form2Window.get();
  bool focusable = false;
  WhenShown(dialog, [&] {
    Type(Child<QLineEdit>(dialog, "EditShareName"), "Films");
    focusable = testing::Activate(dialog);
    if (focusable) {
      // Moves the focus off the name box, so that Return has a focused button to press while OK is
      // still the default.
      Child<QPushButton>(dialog, "ButtonShareCancel")->setFocus(Qt::TabFocusReason);
      testing::Press(Qt::Key_Return);  // Cancel, not the default OK
    }
    // Return should already have closed the dialog. If it did not, or if focus was unavailable,
    // Cancel is clicked here so that the test is not left waiting.
    if (dialog->isVisible()) Child<QPushButton>(dialog, "ButtonShareCancel")->click();
  });
  ClickOnWizard("ButtonAddShare");
  // Without focus no Return was sent, so the results below would say nothing about the key.
  if (!focusable) GTEST_SKIP() << "the platform gives the dialog no focus";
  EXPECT_EQ(form2.ModalResult, kMrCancel);
  VelaDbCore core;
  // -1 means that no share has this name, so the name typed before Cancel was not saved.
  EXPECT_EQ(core.GetShareId("Films"), -1);
}

}  // namespace
}  // namespace vela
