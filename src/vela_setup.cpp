// Program entry: the application object, the three windows in their order, the event loop.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <memory>

#include "editors/Editors.h"
#include "editors/MediaTypes.h"
#include "editors/addshare.h"
#include "editors/adduser.h"
#include "platform/FileRegistry.h"
#include "platform/Http.h"
#include "platform/Network.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "ui/EditorWindows.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "ui/ToolkitSettings.h"
#include "ui/WizardWindow.h"
#include "wizard/main.h"

namespace {

constexpr const char* kHelp =
    "Usage: vela_setup [-vela]\n"
    "Sets up the Corvane media server: its settings, accounts and shares.\n"
    "It works on the installation in its own program folder, the folder of its executable,\n"
    "and needs the server's settings key, which installing the server makes.\n"
    "\n"
    "  -vela      hide the Finish page's link that starts the server\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the wizard ends, also after it reported a missing installation;\n"
    "not 0 when no display could be opened.\n";

// Answers --help and --version before any window or display is needed; false otherwise.
bool AnswerInformationOption(int argc, char* argv[]) {
  // Starts at 1 to skip the program's name. The first of the two options found wins, and other
  // arguments are passed over without complaint.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("vela_setup %s\n", VELA_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerInformationOption(argc, argv)) return 0;
  // Must exist before any widget, and being declared first it is destroyed last. Qt takes argc by
  // reference and removes the options it handles itself, so MakeProcess below sees only the rest.
  QApplication application(argc, argv);
  QApplication::setApplicationName(vela::kApplicationTitle);
  QApplication::setApplicationVersion(VELA_VERSION);
  // Desktops use this name to match the windows with the installed desktop entry.
  QApplication::setDesktopFileName("com.brookfern.corvane");
  QIcon icon;
  // Both %1 marks take the same number, so 16 gives the folder "16x16". With several sizes Qt can
  // pick a fitting one instead of scaling a single image.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/icons/%1x%1/com.brookfern.corvane.png").arg(size));
  QApplication::setWindowIcon(icon);
  const vela::TToolkitSettingsFolder toolkitSettings;  // not the user's configuration folder
  // Installed before the wizard model fills its lists from the core database, which can ask for a
  // password.
  vela::TVdbLoginForm::InstallAsPasswordPrompt();

  // These objects own the services. The model gets raw pointers to them, so they are declared
  // before it and outlive it.
  std::unique_ptr<plat::Process> process = plat::MakeProcess(argc, argv);
  plat::FileRegistryStore registry(plat::DefaultRegistryLocation());
  std::unique_ptr<plat::HostResolver> resolver = plat::MakePosixHostResolver();
  std::unique_ptr<plat::HttpClient> http = plat::MakeCurlHttpClient();
  std::unique_ptr<plat::Shell> shell = plat::MakePosixShell();
  vela::TQtDialogs dialogs;
  vela::TQtFolderBrowser folderBrowser;
  const vela::TMediaTypeCatalogue mediaTypes;  // built at start, released at the end

  vela::TForm1 form1(
      plat::Services{&registry, process.get(), resolver.get(), http.get(), shell.get()}, dialogs);
  vela::TForm1Window form1Window(form1, dialogs);
  vela::TForm2 form2(form1, folderBrowser);
  // Declared after its parent window, and so destroyed before it; the parent then finds no child
  // left to delete. The same holds for form3Window.
  vela::TForm2Window form2Window(form2, &form1Window);
  // The browser is needed by form2 before form2Window exists, so its parent can only be set now.
  folderBrowser.SetParent(&form2Window);
  vela::TForm3 form3(form1);
  vela::TForm3Window form3Window(form3, &form1Window);
  vela::TEditors editors(form2, form3);
  // Closes the circle: the editors need form2 and form3, which need form1. Until this call the
  // model's add and edit buttons do nothing, so it precedes the show.
  form1.SetEditors(&editors);

  form1Window.show();
  return QApplication::exec();
}
