#pragma once
// The editors' entry points as the wizard window's list pages call them: the share editor and
// the account editor behind one object that the window holds but does not own.

#include "wizard/EditorEntry.h"

namespace vela {

class TForm2;
class TForm3;

class TEditors : public TEditorEntryPoints {
 public:
  // The two editors are not owned and must outlive this object.
  TEditors(TForm2& shareEditor, TForm3& accountEditor)
      : shareEditor_(shareEditor), accountEditor_(accountEditor) {}

  void ShowShareEditor(int shareId) override;
  void ShowAccountEditor(int accountId, bool administrator) override;

 private:
  TForm2& shareEditor_;
  TForm3& accountEditor_;
};

}  // namespace vela
