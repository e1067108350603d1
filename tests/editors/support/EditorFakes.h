#pragma once
// A wizard window over a fresh core database with both editors wired to it, and scripted
// stand-ins for showing the editors' dialogs and the folder chooser.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coredb/dbcore.h"
#include "editors/EditorViews.h"
#include "editors/Editors.h"
#include "editors/addshare.h"
#include "editors/adduser.h"
#include "wizard/main.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela::testing {

// Each showing runs the script, which plays the user and returns how the dialog was closed.
class ScriptedView : public TModalView {
 public:
  int ShowModal() override {
    ++showings;
    return script ? script() : kMrOk;
  }

  std::function<int()> script;
  int showings = 0;
};

class FakeFolderBrowser : public TFolderBrowser {
 public:
  std::optional<std::string> Execute() override { return answer; }
  std::optional<std::string> answer;
};

class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    store.Hive(plat::RegRoot::LocalMachine).CreateKey("Software\\Brookfern Software\\vela");
    shareView.script = [] { return kMrOk; };
    accountView.script = [] { return kMrOk; };
    form2.SetView(&shareView);
    form3.SetView(&accountView);
    form1.SetEditors(&editors);
  }

  // The show-time steps: the lists are filled from the core database as it is now.
  void Show() {
    form1.RunEvent([this] { form1.FormShow(); });
  }
  // Runs a page handler as the window does, with the standard error report.
  void Click(void (TForm1::*handler)()) {
    form1.RunEvent([this, handler] { (form1.*handler)(); });
  }
  void Select(TListViewState& list, const std::string& caption) {
    list.ItemIndex = -1;
    for (std::size_t i = 0; i < list.Rows.size(); ++i) {
      if (list.Rows[i].Caption == caption) list.ItemIndex = static_cast<int>(i);
    }
    ASSERT_GE(list.ItemIndex, 0) << caption;
  }

  TempCurrentFolder folder;  // each test's core database starts new
  RecordingStore store;
  FakeProcess process;
  FakeDialogs dialogs;
  FakeResolver resolver;
  FakeHttpClient http;
  FakeShell shell;
  FakeFolderBrowser browser;
  ScriptedView shareView, accountView;
  TForm1 form1{plat::Services{&store, &process, &resolver, &http, &shell}, dialogs};
  TForm2 form2{form1, browser};
  TForm3 form3{form1};
  TEditors editors{form2, form3};
};

}  // namespace vela::testing
