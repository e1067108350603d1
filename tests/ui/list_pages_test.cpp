// The list pages' widgets over a real core database in a fresh program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "coredb/dbcore.h"
#include "platform/MemoryRegistry.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

// Presses the given button of the next message box and records its text.
void AnswerNextMessageBox(QMessageBox::StandardButton answer, QString& text) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, answer, &text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    text = box->text();
    box->button(answer)->click();
  });
  poll->start();
}

void ClickAt(QWidget* viewport, QPoint point) {
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
}

class ListPagesWindowTest : public ::testing::Test {
 protected:
  ListPagesWindowTest() {
    store.Hive(plat::RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
    VelaDbCore core;
    core.AddUser("bea", "secret", "bea@example.org", false, true, true, false, false, false, 20,
                 "");
    core.AddUser("carl", "hidden", "carl@example.org", false, true, false, false, false, false, 20,
                 "");
  }

  void Open() {
    model = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                     dialogs);
    window = std::make_unique<TForm1Window>(*model, dialogs);
    window->show();
    QApplication::setActiveWindow(window.get());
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
  std::unique_ptr<TForm1> model;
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
  EXPECT_EQ(list->topLevelItem(0)->text(1), list->topLevelItem(1)->text(1));
  EXPECT_FALSE(edit->isEnabled());

  ClickAt(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());

  QString question;
  AnswerNextMessageBox(QMessageBox::Cancel, question);
  remove->click();
  EXPECT_EQ(question, "Delete User \"carl\"?");
  EXPECT_EQ(list->topLevelItemCount(), 2);

  AnswerNextMessageBox(QMessageBox::Ok, question);
  remove->click();
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "bea");
  EXPECT_TRUE(remove->isEnabled());  // only a mouse-up changes the buttons
  {
    VelaDbCore core;
    EXPECT_EQ(core.GetUserId("carl"), 0);
  }

  const QRect below = list->visualItemRect(list->topLevelItem(0)).translated(0, 60);
  ClickAt(list->viewport(), below.center());
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
}

}  // namespace
}  // namespace vela
