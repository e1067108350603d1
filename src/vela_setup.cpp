// Program entry: the application object, the three windows in their order, the event loop.
#include <QApplication>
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
  vela::TQtFolderBrowser folderBrowser;
  const vela::TMediaTypeCatalogue mediaTypes;  // built at start, released at the end

  vela::TForm1 form1(plat::Services{&registry, &process, resolver.get(), http.get(), shell.get()},
                     dialogs);
  vela::TForm1Window form1Window(form1, dialogs);
  vela::TForm2 form2(form1, folderBrowser);
  vela::TForm2Window form2Window(form2, &form1Window);
  folderBrowser.SetParent(&form2Window);
  vela::TForm3 form3(form1);
  vela::TForm3Window form3Window(form3, &form1Window);
  vela::TEditors editors(form2, form3);
  form1.SetEditors(&editors);

  form1Window.show();
  return QApplication::exec();
}
