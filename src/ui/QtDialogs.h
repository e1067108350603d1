#pragma once
// The models' message boxes and file-open dialog as Qt's QMessageBox and QFileDialog.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "wizard/Dialogs.h"

class QFileDialog;

namespace vela {

class TQtDialogs : public TDialogs {
 public:
  // The window the dialogs are centred on and block; may change once windows exist.
  void SetParent(QWidget* parent) { parent_ = parent; }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> ExecuteOpenDialog(const TOpenDialogRequest& request) override;
  // The file-open dialog of a request, not yet shown.
  std::unique_ptr<QFileDialog> OpenDialog(const TOpenDialogRequest& request) const;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace vela
