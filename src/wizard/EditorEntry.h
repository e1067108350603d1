#pragma once
// The entry points of the share editor and the account editor, as the wizard window's list pages
// call them. The editors implement it; the window holds a pointer that it does not own.

namespace vela {

class TEditorEntryPoints {
 public:
  virtual ~TEditorEntryPoints() = default;
  // An id below 1 adds a new share; any other id edits the share with that id.
  virtual void ShowShareEditor(int shareId) = 0;
  // An id below 1 adds a new account; `administrator` says which list the editor works for.
  virtual void ShowAccountEditor(int accountId, bool administrator) = 0;
};

}  // namespace vela
