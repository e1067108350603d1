// The wizard window's link labels, the lookup's result texts and its wait cursor, under Qt's
// offscreen platform with a scripted HTTP client and shell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <fstream>
#include <memory>

#include "coredb/SetupIni.h"
#include "platform/MemoryRegistry.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using plat::RegRoot;

// Stands in for the running program. A changed directory is reported as a success without moving
// anywhere, and the executable path is a plain field, so that a test can place the program in
// another folder and call Open again.
class NoArgumentsProcess : public plat::Process {
 public:
  std::vector<std::string> Arguments() override { return {}; }
  std::string ExecutablePath() override { return executable; }
  bool SetCurrentDirectory(const std::string&) override { return true; }

  std::string executable = "/opt/corvane/vela_setup";
};

// The shape of the application's override cursor, Qt::ArrowCursor when there is none.
Qt::CursorShape OverrideShape() {
  const QCursor* cursor = QApplication::overrideCursor();
  // With this mapping an arrow override and no override look the same, which is why the lookup
  // test also checks the override cursor for null.
  return cursor ? cursor->shape() : Qt::ArrowCursor;
}

// Reads the colour from the palette's text role, so the link tests see a colour change only when
// it is made through the palette.
QColor TextColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// Sends both halves of a left click near the widget's top left corner. sendEvent returns after the
// widget has handled the event, so a caller can check the outcome on its next line.
void Click(QWidget* widget) {
  const QPointF inside(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // On release the button that caused the event is the left one, but the set of buttons still held
  // is already empty.
  QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// Runs the real model and window over fakes. SetUp opens them once with the default settings; a
// test that needs another starting state changes the fakes and calls Open again, which builds both
// anew.
class AddressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.Hive(RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
    resolver.entries[resolver.hostName] = {{192, 168, 1, 20}};
    Open();
  }
  void Open() {
    // The window was built on a reference to the model, so it must go before the assignment below
    // destroys the old model.
    window.reset();
    model = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &http, &shell},
                                     dialogs);
    window = std::make_unique<TForm1Window>(*model, dialogs);
    window->show();
    QApplication::processEvents();
  }
  template <typename Widget>
  Widget* Find(const char* name) {
    auto* widget = window->findChild<Widget*>(name);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A wrong name
    // is reported here and a null pointer goes back to the caller.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  testing::TempCurrentFolder folder;  // where the core database of each test starts new
  plat::MemoryRegistryStore store;
  NoArgumentsProcess process;
  testing::FakeResolver resolver;
  testing::FakeHttpClient http;
  testing::FakeShell shell;
  TQtDialogs dialogs;
  std::unique_ptr<TForm1> model;
  // Declared after the model and the fakes, so that the window is destroyed before what it uses.
  std::unique_ptr<TForm1Window> window;
};

TEST_F(AddressWindowTest, LinksAreUnderlinedVerdanaThatChangeColourWithThePointer) {
  const QColor grey(128, 128, 128);
  for (const char* name : {"LabelLookupError2", "LinkLabel1", "hlRunVela", "LinkLabel3"}) {
    SCOPED_TRACE(name);
    auto* link = Find<QLabel>(name);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->font().family(), "Verdana");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->textFormat(), Qt::PlainText);
    EXPECT_EQ(TextColor(link), QColor(Qt::blue));

    // The enter and leave events are sent directly, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), link->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(TextColor(link), QColor(Qt::black));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(TextColor(link), grey);
    // A second entry shows that the black comes back from grey too, and not just from the initial
    // blue.
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(TextColor(link), QColor(Qt::black));
  }
  EXPECT_EQ(Find<QLabel>("LinkLabel1")->text(), "http://www.brookfern.com");
  EXPECT_EQ(Find<QLabel>("LinkLabel3")->text(), "View the Tour");
}

TEST_F(AddressWindowTest, ClickedLinksOpenTheVendorPages) {
  Click(Find<QLabel>("LinkLabel1"));
  Click(Find<QLabel>("LinkLabel3"));
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://www.brookfern.com",
                                                    "http://www.brookfern.com/tour.asp"}));
  // The web links must leave the wizard running; the request to terminate is expected only after
  // the link that starts the server.
  EXPECT_FALSE(model->TerminateRequested());
  Click(Find<QLabel>("hlRunVela"));
  // ASSERT protects the access to element 0 on the next line.
  ASSERT_EQ(shell.started.size(), 1u);
  // The program is looked for beside the setup executable: /opt/corvane/vela_setup gives the
  // folder /opt/corvane/, to which the server's file name is added.
  EXPECT_EQ(shell.started[0].path, std::string("/opt/corvane/") + kServerProgram);
  EXPECT_TRUE(model->TerminateRequested());
}

TEST_F(AddressWindowTest, TheInstallationsVendorSiteShowsInTheCaptionsAndTheFindServerText) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // Open reads it. The folder path is joined without a separator and so has to end in one.
  std::ofstream(folder.Path() + kSetupIniFileName) << "[setup]\nVendorSite=media.example.net\n";
  process.executable = folder.Path() + "vela_setup";
  Open();
  EXPECT_EQ(Find<QCheckBox>("CheckListServer")->text(), "List my server at media.example.net.");
  EXPECT_EQ(Find<QLabel>("LinkLabel1")->text(), "http://media.example.net");
  EXPECT_EQ(Find<QLabel>("LabelLookupError2")->text(), "http://media.example.net/firewalls");
  EXPECT_TRUE(Find<QTextEdit>("Memo5")->toPlainText().contains(
      "so that users can go to media.example.net and lookup your server"));
}

TEST_F(AddressWindowTest, LookupShowsAWaitCursorAndThenTheResultTexts) {
  std::vector<Qt::CursorShape> during;
  // Runs in the middle of the request, the one moment when the wait cursor can be observed. The
  // single entry expected later also shows that one lookup sends one request.
  http.reply = [&](const plat::HttpRequest&) {
    during.push_back(OverrideShape());
    return std::string("203.0.113.7");
  };
  // isHidden looks at the label's own state. isVisible would also be false for a label whose page
  // is not the current one.
  EXPECT_TRUE(Find<QLabel>("LabelLookupError2")->isHidden());
  Find<QPushButton>("ButtonLookup")->click();
  EXPECT_EQ(during, std::vector<Qt::CursorShape>{Qt::WaitCursor});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Find<QLineEdit>("EditInternalAddr")->text(), "192.168.1.20");
  EXPECT_EQ(Find<QLineEdit>("EditExternalAddr")->text(), "203.0.113.7");
  EXPECT_TRUE(Find<QLabel>("LabelAddrOK")->isHidden());
  EXPECT_FALSE(Find<QLabel>("LabelLookupError1")->isHidden());
  EXPECT_FALSE(Find<QLabel>("LabelLookupError2")->isHidden());
}

TEST_F(AddressWindowTest, FailedLookupRestoresTheCursorBeforeTheErrorReport) {
  http.reply = [](const plat::HttpRequest&) -> std::string {
    throw plat::EHttpError("HTTP/1.1 404 Not Found");
  };
  QString seenText;
  // Starts as the opposite of the expected shape, so a message box that was never seen cannot pass
  // the check.
  Qt::CursorShape seenCursor = Qt::WaitCursor;
  // The click below is held up by the message box, whose event loop still serves timers. A poll
  // started beforehand can therefore find the box, read it and close it.
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Stopped before the box is closed so that no later tick acts again, and deleted later because
    // the timer is still delivering its own signal.
    poll->stop();
    poll->deleteLater();
    seenText = box->text();
    seenCursor = OverrideShape();
    box->button(QMessageBox::Ok)->click();
  });
  poll->start();
  Find<QPushButton>("ButtonLookup")->click();
  // The report is the exception's message with a full stop added.
  EXPECT_EQ(seenText, "HTTP/1.1 404 Not Found.");
  EXPECT_EQ(seenCursor, Qt::ArrowCursor);
  EXPECT_EQ(Find<QLineEdit>("EditExternalAddr")->text(), "Press \"Lookup\"");
  EXPECT_TRUE(Find<QLabel>("LabelLookupError1")->isHidden());
}

}  // namespace
}  // namespace vela
