// The list pages' widgets over a real core database in a fresh program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "coredb/dbcore.h"
#include "platform/MemoryRegistry.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "ui/support/Driving.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

// Presses the given button of the next message box and records its text.
void AnswerNextMessageBox(QMessageBox::StandardButton answer, QString& text) {
  // Must be started before the action that opens the box, because that action waits until the box
  // is closed. The caller's string is written after this function has returned, so it has to
  // outlive the box.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, answer, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Stops before pressing the button so that one call answers one box and a later box is left
    // for the next call.
    poll->stop();
    poll->deleteLater();
    text = box->text();
    box->button(answer)->click();
  });
  poll->start();
}

// Takes a point in viewport coordinates and sends a full click: the press selects the row, and the
// release lets the page update its buttons.
void ClickAt(QWidget* viewport, QPoint point) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
}

// Records which editor the pages open, for which id.
class RecordingEditors : public TEditorEntryPoints {
 public:
  // Returns at once without opening a window, so a test can go on directly after the double click
  // or key press.
  void ShowShareEditor(int shareId) override { opened.push_back({"share", shareId}); }
  void ShowAccountEditor(int accountId, bool administrator) override {
    opened.push_back({administrator ? "administrator" : "user", accountId});
  }
  std::vector<std::pair<std::string, int>> opened;
};

// Opens the wizard over a database with known users and shares, and replaces the editors with a
// recorder. The records are written in the constructor, while the model and window wait for Open,
// so a test can add more records in between.
class ListPagesWindowTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the temporary folder is in place before
  // the database is first used.
  ListPagesWindowTest() {
    store.Hive(plat::RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
    VelaDbCore core;
    core.AddUser("bea", "secret", "bea@example.org", false, true, true, false, false, false, 20,
                 "");
    core.AddUser("carl", "hidden", "carl@example.org", false, true, false, false, false, false, 20,
                 "");
    // Differs from the two accounts above in its first flag and does not appear in the users list,
    // which the tests expect to hold bea and carl.
    core.AddUser("dana", "keys", "dana@example.org", true, true, true, false, false, false, 20, "");
    core.AddShare("Films", "/srv/media/films", ":video", true);
    core.AddShare("Holiday 2026", "/home/owner/Videos/Holiday/2026/Summer by the sea",
                  ":picture,:video,*.txt", true);
  }

  // One list page: its tab, its list and Edit button, and the editor its rows open.
  struct ListPage {
    // An index into the tab bar. The tabs do not follow the numbering of the lists: ListView2 is
    // on tab 5 and ListView3 on tab 4.
    int tab;
    const char* list;
    const char* edit;
    const char* editor;
  };
  static constexpr ListPage kListPages[] = {{3, "ListView1", "ButtonEditShare", "share"},
                                            {5, "ListView2", "ButtonEditUser", "user"},
                                            {4, "ListView3", "ButtonEditAdmin", "administrator"}};
  // The id that the last row of a page's list carries.
  int LastRowId(const ListPage& page) {
    // Takes the id from the model's rows, so the tests need no assumption about how the database
    // numbers its records. The list must not be empty, because back is called without a check.
    const TListViewState& state = page.tab == 3   ? model->ListView1
                                  : page.tab == 5 ? model->ListView2
                                                  : model->ListView3;
    return state.Rows.back().Data;
  }

  void Open() {
    model = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                     dialogs);
    // Set before the window exists, so no row can be opened without the recorder in place.
    model->SetEditors(&editors);
    window = std::make_unique<TForm1Window>(*model, dialogs);
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
  }
  void ShowPage(int tab) {
    Find<QTabWidget>("PageControl1")->tabBar()->setCurrentIndex(tab);
    QApplication::processEvents();
  }
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  testing::TempCurrentFolder folder;
  plat::MemoryRegistryStore store;
  testing::FakeProcess process;
  TQtDialogs dialogs;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  RecordingEditors editors;
  std::unique_ptr<TForm1> model;
  // Declared after the model, so the window is destroyed before the model it refers to.
  std::unique_ptr<TForm1Window> window;
};

TEST_F(ListPagesWindowTest, ClickingARowEnablesTheButtonsAndRemoveAsksFirst) {
  Open();
  Find<QTabWidget>("PageControl1")->tabBar()->setCurrentIndex(5);  // Users
  QApplication::processEvents();
  auto* list = Find<QTreeWidget>("ListView2");
  auto* edit = Find<QPushButton>("ButtonEditUser");
  auto* remove = Find<QPushButton>("ButtonRemoveUser");
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "bea");
  EXPECT_NE(list->topLevelItem(0)->text(1), "secret");  // the password is masked
  // Two different passwords must look the same in the list.
  EXPECT_EQ(list->topLevelItem(0)->text(1), list->topLevelItem(1)->text(1));
  EXPECT_FALSE(edit->isEnabled());

  ClickAt(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());

  QString question;
  // The answer is armed before the click, which does not return until the question has been
  // closed.
  AnswerNextMessageBox(QMessageBox::Cancel, question);
  remove->click();
  EXPECT_EQ(question, "Delete User \"carl\"?");
  // Cancel leaves both rows in place, so the removal further down is due to the OK answer.
  EXPECT_EQ(list->topLevelItemCount(), 2);

  AnswerNextMessageBox(QMessageBox::Ok, question);
  remove->click();
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "bea");
  EXPECT_TRUE(remove->isEnabled());  // only a mouse-up changes the buttons
  {
    VelaDbCore core;
    // A separate database object confirms that the user is gone from storage and not just from the
    // list; 0 means no such login.
    EXPECT_EQ(core.GetUserId("carl"), 0);
  }

  // A point 60 pixels below the one remaining row lies on the empty part of the list. Clicking
  // there clears the selection and with it both buttons.
  const QRect below = list->visualItemRect(list->topLevelItem(0)).translated(0, 60);
  ClickAt(list->viewport(), below.center());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
}

TEST_F(ListPagesWindowTest, DoubleClickingARowOpensItsEditor) {
  Open();
  for (const ListPage& page : kListPages) {
    ShowPage(page.tab);
    auto* list = Find<QTreeWidget>(page.list);
    QTreeWidgetItem* last = list->topLevelItem(list->topLevelItemCount() - 1);
    // Emptied for each page, so that the comparison expects exactly one opened editor and would
    // notice a second one.
    editors.opened.clear();
    testing::DoubleClick(list->viewport(), list->visualItemRect(last).center());
    // Compares both the kind of editor and the id, so a page that opens the wrong editor or passes
    // another row's id fails.
    EXPECT_EQ(editors.opened,
              (std::vector<std::pair<std::string, int>>{{page.editor, LastRowId(page)}}))
        << page.list;
  }
}

// Selecting with the arrow keys enables Edit and Remove as a click does, and Enter on the
// selected row opens its editor.
TEST_F(ListPagesWindowTest, TheKeyboardSelectsARowAndEnterOpensItsEditor) {
  Open();
  if (!testing::Activate(window.get())) GTEST_SKIP() << "the platform gives the window no focus";
  for (const ListPage& page : kListPages) {
    ShowPage(page.tab);
    auto* list = Find<QTreeWidget>(page.list);
    list->setFocus(Qt::TabFocusReason);
    editors.opened.clear();
    testing::Press(Qt::Key_Return);  // nothing selected yet: nothing opens
    EXPECT_TRUE(editors.opened.empty()) << page.list;
    testing::Press(Qt::Key_Down);  // from the first row, where the focus entered, to the second
    EXPECT_TRUE(Find<QPushButton>(page.edit)->isEnabled()) << page.list;
    testing::Press(Qt::Key_Return);
    // Each list has two rows here, so one Down from the first reaches the last, whose id LastRowId
    // gives. The administrators are dana and the one a new database starts with.
    EXPECT_EQ(editors.opened,
              (std::vector<std::pair<std::string, int>>{{page.editor, LastRowId(page)}}))
        << page.list;
  }
}

TEST_F(ListPagesWindowTest, PasswordColumnsMaskAPasswordAndShowNothingForNone) {
  {
    VelaDbCore core;
    // Added before Open so that the model reads this account together with the others. Its
    // password is empty, which makes it the contrast to bea.
    core.AddUser("dora", "", "dora@example.org", false, true, true, false, false, false, 20, "");
  }
  Open();
  ShowPage(5);
  auto* list = Find<QTreeWidget>("ListView2");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Five asterisks stand for the six letters of "secret", so the mask does not give away the
  // length of the password.
  EXPECT_EQ(list->topLevelItem(0)->text(1), "*****");  // bea
  EXPECT_EQ(list->topLevelItem(2)->text(0), "dora");
  EXPECT_EQ(list->topLevelItem(2)->text(1), "");
}

TEST_F(ListPagesWindowTest, TheSharesListsLastColumnEndsAtTheListsEdge) {
  Open();
  ShowPage(3);
  auto* list = Find<QTreeWidget>("ListView1");
  // The header's length is the sum of its column widths. Equality with the viewport leaves neither
  // a gap at the right nor anything to scroll to.
  EXPECT_EQ(list->header()->length(), list->viewport()->width());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  // Row 1 is the holiday share, whose mask ":picture,:video,*.txt" is the longer of the two.
  const QString mask = list->topLevelItem(1)->text(2);
  // Strictly wider than the bare text, because the cell also needs some room around it.
  EXPECT_GT(list->columnWidth(2), list->fontMetrics().horizontalAdvance(mask));
}

}  // namespace
}  // namespace vela
