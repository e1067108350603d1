// Program entry: the application object, the three windows in their order, the event loop.
#include <QApplication>
#include <memory>

#include "platform/FileRegistry.h"
#include "platform/Http.h"
#include "platform/Network.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "ui/EditorWindows.h"
#include "ui/LoginForm.h"
#include "ui/QtDialogs.h"
#include "ui/WizardWindow.h"
#include "wizard/main.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(vela::kApplicationTitle);
  vela::TVdbLoginForm::InstallAsPasswordPrompt();

  plat::PosixProcess process(argc, argv);
  plat::FileRegistryStore registry(plat::DefaultRegistryLocation());
  std::unique_ptr<plat::HostResolver> resolver = plat::MakePosixHostResolver();
  std::unique_ptr<plat::HttpClient> http = plat::MakeCurlHttpClient();
  std::unique_ptr<plat::Shell> shell = plat::MakePosixShell();
  vela::TQtDialogs dialogs;

  vela::TForm1 form1(plat::Services{&registry, &process, resolver.get(), http.get(), shell.get()},
                     dialogs);
  vela::TForm1Window form1Window(form1, dialogs);
  vela::TForm2Window form2Window;
  vela::TForm3Window form3Window;

  form1Window.show();
  return QApplication::exec();
}
