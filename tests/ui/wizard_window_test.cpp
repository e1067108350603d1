// The wizard window's widgets under Qt's offscreen platform, found by their control names.
#include "ui/WizardWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "platform/MemoryRegistry.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using plat::RegRoot;
using plat::RegValue;

constexpr const char* kSettings = "Software\\Brookfern Software\\vela";

class StubProcess : public plat::Process {
 public:
  std::vector<std::string> Arguments() override { return {}; }
  std::string ExecutablePath() override { return "/opt/corvane/vela_setup"; }
  bool SetCurrentDirectory(const std::string&) override { return true; }
};

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and records what it showed.
void AnswerNextMessageBox(SeenBox& seen) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    seen = {box->windowTitle(), box->text(), box->icon()};
    box->button(QMessageBox::Ok)->click();
  });
  poll->start();
}

void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
  }
}

class WizardWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.Hive(RegRoot::LocalMachine).WriteValue(kSettings, "Port", RegValue::DWord(8081));
  }

  TForm1Window& Open() {
    model = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                     dialogs);
    window = std::make_unique<TForm1Window>(*model, dialogs);
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    return *window;
  }
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  std::optional<RegValue> Saved(const char* name) {
    return store.Hive(RegRoot::LocalMachine).ReadValue(kSettings, name);
  }

  testing::TempCurrentFolder folder;  // the core database of each test starts new
  plat::MemoryRegistryStore store;
  StubProcess process;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  TQtDialogs dialogs;
  std::unique_ptr<TForm1> model;
  std::unique_ptr<TForm1Window> window;
};

TEST_F(WizardWindowTest, FixedWindowShowsTheLoadedSettings) {
  TForm1Window& wizard = Open();
  EXPECT_EQ(wizard.windowTitle(), "Brookfern Corvane Setup");
  EXPECT_EQ(wizard.size(), QSize(600, 442));
  EXPECT_FALSE(wizard.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(wizard.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(Find<QComboBox>("ComboPort")->currentText(), "8081");
  EXPECT_EQ(Find<QLineEdit>("EditPageHeading")->text(), "");
  EXPECT_EQ(Find<QLineEdit>("EditExternalAddr")->text(), "Press \"Lookup\"");
  EXPECT_EQ(Find<QTextEdit>("Memo3")->toPlainText().toStdString(), BodyText(Pages()[3]));
  auto* tabs = Find<QTabWidget>("PageControl1");
  ASSERT_EQ(tabs->count(), kPageCount);
  EXPECT_EQ(tabs->tabText(8), "Find Server");
  EXPECT_EQ(tabs->widget(7)->objectName(), "TabSheet9");
}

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

TEST_F(WizardWindowTest, CloseWritesWhatTheWidgetsShow) {
  Open();
  Type(Find<QLineEdit>("EditPageHeading"), "Den");
  Find<QPushButton>("ButtonClose")->click();
  EXPECT_EQ(Saved("PageHeading"), RegValue::String("Den"));
  EXPECT_EQ(Saved("Port"), RegValue::DWord(8081));
  EXPECT_TRUE(model->TerminateRequested());
}

TEST_F(WizardWindowTest, ABadPortShowsTheErrorReportAndKeepsTheWizardOpen) {
  Open();
  QLineEdit* port = Find<QComboBox>("ComboPort")->lineEdit();
  port->selectAll();
  Type(port, "80x");
  SeenBox seen;
  AnswerNextMessageBox(seen);
  Find<QPushButton>("ButtonClose")->click();
  EXPECT_EQ(seen.title, "vela setup wizard");
  EXPECT_EQ(seen.text, "'80x' is not a valid integer value.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_FALSE(model->TerminateRequested());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Saved("Port"), RegValue::DWord(8081));
  window->close();  // other close requests are ignored
  EXPECT_TRUE(window->isVisible());
}

TEST_F(WizardWindowTest, MissingInstallationIsReportedWhenTheWindowIsShown) {
  store.Hive(RegRoot::LocalMachine).DeleteKey("Software");
  SeenBox seen;
  AnswerNextMessageBox(seen);
  Open();
  EXPECT_EQ(seen.title, "Error");
  EXPECT_EQ(seen.text, "Please install program first.");
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_TRUE(model->TerminateRequested());
}

TEST_F(WizardWindowTest, BodyTextsHandTheFocusToNext) {
  Open();
  if (!window->isActiveWindow()) GTEST_SKIP() << "the platform gives the window no focus";
  Find<QTextEdit>("Memo1")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "ButtonNext");
  Find<QTabWidget>("PageControl1")->tabBar()->setCurrentIndex(5);
  Find<QTextEdit>("Memo8")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "Memo8");
}

TEST(LoginFormTest, AsksForTheDatabasePasswordWithAMaskedBox) {
  std::optional<std::string> answer;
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
    Type(password, QString::fromLatin1("p\xE4ss"));
    form->findChild<QPushButton*>("OKButton")->click();
  });
  answer = TVdbLoginForm::Execute("secret.db");
  EXPECT_EQ(answer, std::optional<std::string>("p\xE4ss"));
}

}  // namespace
}  // namespace vela
