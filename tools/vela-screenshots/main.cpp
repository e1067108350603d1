// Renders every page of the wizard window and the program's dialogs to PNG files, on Qt's
// offscreen platform unless another is chosen, with a demonstration installation's settings
// held in memory and a core database in a temporary program folder (nothing on the machine is
// read or changed).
//
// Usage: vela-screenshots [OUTPUT-FOLDER]   (default: "screenshots")
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>

#include "coredb/dbcore.h"
#include "editors/addshare.h"
#include "editors/adduser.h"
#include "platform/MemoryRegistry.h"
#include "platform/Process.h"
#include "ui/EditorWindows.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "ui/ToolkitSettings.h"
#include "ui/WizardWindow.h"
#include "wizard/main.h"

namespace {

constexpr const char* kHelp =
    "Usage: vela-screenshots [OUTPUT-FOLDER]\n"
    "Renders every page of the wizard window and the program's dialogs to PNG files in\n"
    "OUTPUT-FOLDER (default: \"screenshots\"; made when missing), from a demonstration\n"
    "installation held in memory. Nothing on the machine is read or changed.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was written, 1 when one was not, 2 on a usage error.\n";

// The wizard in the temporary program folder, with the given command line.
class DemoProcess : public plat::Process {
 public:
  std::vector<std::string> Arguments() override { return arguments; }
  std::string ExecutablePath() override {
    return QDir::currentPath().toStdString() + "/vela_setup";
  }
  bool SetCurrentDirectory(const std::string&) override { return true; }

  std::vector<std::string> arguments;
};

// The demonstration computer's host name resolves to one address on its network.
class DemoResolver : public plat::HostResolver {
 public:
  std::string HostName() override { return "mediabox"; }
  std::vector<plat::IPv4Address> LookupIPv4(const std::string&) override {
    return {{192, 168, 1, 20}};
  }
  std::optional<plat::IPv4Address> DefaultRouteAddress() override { return {}; }
};

// The vendor site's answer to the external-address request.
class DemoHttpClient : public plat::HttpClient {
 public:
  std::string Get(const plat::HttpRequest&) override { return reply; }
  std::string reply;
};

void FillDemoSettings(plat::MemoryRegistryStore& store) {
  using plat::RegValue;
  plat::RegHive& machine = store.Hive(plat::RegRoot::LocalMachine);
  const std::string key = "Software\\Brookfern Software\\vela";
  machine.WriteValue(key, "PageHeading", RegValue::String("Corvane at Home"));
  machine.WriteValue(key, "ExternalIP", RegValue::String("203.0.113.7"));
  machine.WriteValue(key, "Port", RegValue::DWord(8080));
  machine.WriteValue(key, "LocalAdminOnly", RegValue::DWord(1));
  machine.WriteValue(key, "ThemeName", RegValue::String("Media Server Blue"));
  machine.WriteValue(key, "MainGraphic", RegValue::String("Family"));
  machine.WriteValue(key, "RegisterSite", RegValue::DWord(1));
  machine.WriteValue(key, "SiteSearchPwd", RegValue::String("find-me"));
  machine.WriteValue(key, "EmailAddress", RegValue::String("owner@example.org"));
  machine.WriteValue(key, "SmtpServer", RegValue::String("smtp.example.org"));
  // No log-in: the Email page shows its log-in boxes disabled, their labels greyed.
  machine.WriteValue(key, "SmtpLogin", RegValue::String(""));
  machine.WriteValue(key, "SmtpPassword", RegValue::String(""));
}

// Example rows, so that the list pages show how their lists look.
void FillDemoLists(vela::TForm1& model) {
  model.ListView1.Rows = {{"Pictures", {"/home/owner/Pictures", ":picture"}, 1},
                          {"Music", {"/home/owner/Music", ":music"}, 2},
                          {"Holiday 2026", {"/home/owner/Videos/Holiday", ":video,*.txt"}, 3}};
  model.ListView2.Rows = {{"grandma", {"pw", "grandma@example.org"}, 2},
                          {"uncle.bob", {"", "bob@example.org"}, 3}};  // no password
  model.ListView3.Rows = {{"admin", {"pw", ""}, 1}};
}

bool Save(const QPixmap& picture, const QString& file);

// Renders the graphic file dialog as the Colors page's Browse button opens it, and cancels it.
class DemoDialogs : public vela::TQtDialogs {
 public:
  std::optional<std::string> ExecuteOpenDialog(const vela::TOpenDialogRequest& request) override {
    const std::unique_ptr<QFileDialog> dialog = OpenDialog(request);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->show();
    QApplication::processEvents();
    ok = Save(dialog->grab(), file);
    return std::nullopt;
  }

  QString file;
  bool ok = true;
};

bool Save(const QPixmap& picture, const QString& file) {
  if (picture.save(file)) {
    std::printf("%s\n", qPrintable(file));
    return true;
  }
  std::fprintf(stderr, "vela-screenshots: cannot write %s\n", qPrintable(file));
  return false;
}

// Stands in for an editor's modal showing: renders the dialog as its model prepared it, to
// the next file name, and closes it as Cancel.
template <typename Window>
class GrabbingView : public vela::TModalView {
 public:
  explicit GrabbingView(Window& window) : window_(window) {}
  int ShowModal() override {
    window_.Refresh();
    window_.show();
    QApplication::processEvents();
    ok &= Save(window_.grab(), file);
    window_.hide();
    return vela::kMrCancel;
  }

  QString file;
  bool ok = true;

 private:
  Window& window_;
};

// Both editors in add and edit mode, over a share and an account of the demonstration database.
bool SaveEditorDialogs(vela::TForm1& model, vela::TFolderBrowser& browser, const QString& folder) {
  int shareId = 0;
  int accountId = 0;
  {
    vela::VelaDbCore core;
    core.AddShare("Pictures", "/home/owner/Pictures", ":picture", true);
    core.AddShare("Holiday 2026", "/home/owner/Videos/Holiday", ":video,*.txt", true);
    core.AddShare("Music", "/home/owner/Music", ":music", true);
    shareId = core.GetShareId("Holiday 2026");
    core.AddUser("grandma", "pw", "grandma@example.org", false, true, false, false, false, false,
                 20, "Pictures,\"Holiday 2026\"");
    accountId = core.GetUserId("grandma");
  }
  vela::TForm2 form2(model, browser);
  vela::TForm2Window form2Window(form2);
  GrabbingView<vela::TForm2Window> shareView(form2Window);
  form2.SetView(&shareView);
  vela::TForm3 form3(model);
  vela::TForm3Window form3Window(form3);
  GrabbingView<vela::TForm3Window> accountView(form3Window);
  form3.SetView(&accountView);

  shareView.file = folder + "/dialog-share-add.png";
  model.RunEvent([&] { form2.ShowShareEditor(0); });
  shareView.file = folder + "/dialog-share-edit.png";
  model.RunEvent([&] { form2.ShowShareEditor(shareId); });
  accountView.file = folder + "/dialog-account-add.png";
  model.RunEvent([&] { form3.ShowAccountEditor(0, true); });
  accountView.file = folder + "/dialog-account-edit.png";
  model.RunEvent([&] { form3.ShowAccountEditor(accountId, false); });
  return shareView.ok && accountView.ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vela-screenshots %s\n", VELA_VERSION);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs("usage: vela-screenshots [OUTPUT-FOLDER]\nTry 'vela-screenshots --help'.\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName(vela::kApplicationTitle);
  const vela::TToolkitSettingsFolder toolkitSettings;  // the file dialog's, not the user's
  // Made absolute now: the current directory becomes the temporary program folder below.
  const QString folder =
      QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots")).absolutePath();
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "vela-screenshots: cannot create %s\n", qPrintable(folder));
    return 1;
  }

  // The window opens "velacore.db" in the current directory when it is shown.
  QTemporaryDir programFolder;
  if (!programFolder.isValid() || !QDir::setCurrent(programFolder.path())) {
    std::fprintf(stderr, "vela-screenshots: cannot make a temporary program folder\n");
    return 1;
  }
  plat::MemoryRegistryStore registry;
  FillDemoSettings(registry);
  for (const char* picture : {"family.jpg", "garden.gif", "readme.txt"}) {
    QFile(picture).open(QIODevice::WriteOnly);  // for the file dialog to list
  }
  DemoProcess process;
  DemoResolver resolver;
  DemoHttpClient http;
  DemoDialogs dialogs;
  vela::TForm1 model(plat::Services{&registry, &process, &resolver, &http}, dialogs);
  vela::TForm1Window window(model, dialogs);
  window.show();
  FillDemoLists(model);
  QApplication::processEvents();

  bool ok = true;
  for (int page = 0; page < vela::kPageCount; ++page) {
    model.PageControl1TabClick(page);
    window.Refresh();
    QApplication::processEvents();
    QString tab = QString::fromStdString(vela::Pages()[page].Tab).toLower().replace(' ', '-');
    ok &= Save(window.grab(), QString("%1/page-%2-%3.png").arg(folder).arg(page).arg(tab));
  }

  // The Address page after a lookup that differed and one that agreed: all result texts shown.
  model.PageControl1TabClick(1);
  for (const char* reply : {"203.0.113.7", "192.168.1.20"}) {
    http.reply = reply;
    model.RunEvent([&] { model.ButtonLookupClick(); });
  }
  window.Refresh();
  QApplication::processEvents();
  ok &= Save(window.grab(), folder + "/page-1-address-after-lookup.png");

  // The Colors page's Browse button: the graphic file dialog.
  model.PageControl1TabClick(6);
  dialogs.file = folder + "/dialog-open-graphic.png";
  model.RunEvent([&] { model.Button7Click(); });
  ok &= dialogs.ok;

  // The Finish page of a wizard started with "-vela": the run-server text and link are gone.
  {
    DemoProcess velaProcess;
    velaProcess.arguments = {"-vela"};
    vela::TQtDialogs velaDialogs;
    vela::TForm1 velaModel(plat::Services{&registry, &velaProcess, &resolver, &http}, velaDialogs);
    vela::TForm1Window velaWindow(velaModel, velaDialogs);
    velaWindow.show();
    velaModel.PageControl1TabClick(vela::kFinishPage);
    velaWindow.Refresh();
    QApplication::processEvents();
    ok &= Save(velaWindow.grab(), folder + "/page-9-finish-vela.png");
  }

  vela::TQtFolderBrowser browser;
  ok &= SaveEditorDialogs(model, browser, folder);

  vela::TVdbLoginForm login("velacore.db");
  login.show();
  QApplication::processEvents();
  ok &= Save(login.grab(), folder + "/dialog-database-login.png");
  return ok ? 0 : 1;
}
