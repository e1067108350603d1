#pragma once
// Keeps the toolkit's own remembered state (the file dialogs' last folder, history and view)
// out of the user's configuration folder: it goes to a folder of this run, removed at its end.
// The wizard's settings never pass through the toolkit's settings, so nothing of them is lost.

#include <QString>
#include <QTemporaryDir>

namespace vela {

class TToolkitSettingsFolder {
 public:
  // Redirects the toolkit's per-user settings; make it before the first file dialog opens.
  TToolkitSettingsFolder();

  QString Path() const { return folder_.path(); }

 private:
  QTemporaryDir folder_;
};

}  // namespace vela
