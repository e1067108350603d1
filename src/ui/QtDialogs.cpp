/*
 * Answers the models' dialog requests with modal Qt boxes. Each request is translated into Qt's
 * terms, the box blocks until the user answers, and the answer goes back as an ID or as a
 * Windows-1252 path. Building the file dialog is separate from running it, so a dialog can be had
 * without being shown.
 */
#include "ui/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "ui/Text.h"

namespace vela {

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox box(parent_);
  box.setObjectName("MessageBox");
  box.setWindowTitle(ToQt(caption));
  box.setText(ToQt(text));
  box.setIcon((flags & kMbIconError) ? QMessageBox::Critical : QMessageBox::NoIcon);
  if (flags & kMbOkCancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  // Escape and the title bar's close count as a click on the escape button, so a box with OK alone
  // returns kIdOk for them.
  return box.clickedButton() == box.button(QMessageBox::Ok) ? kIdOk : kIdCancel;
}

std::unique_ptr<QFileDialog> TQtDialogs::OpenDialog(const TOpenDialogRequest& request) const {
  QStringList filters;
  for (const auto& [caption, patterns] : request.Filters) {
    QString patternList = ToQt(patterns);
    patternList.replace(';', ' ');
    filters << ToQt(caption) + " (" + patternList + ")";
  }
  auto dialog = std::make_unique<QFileDialog>(parent_, QString(), ToQt(request.InitialDir));
  dialog->setObjectName("OpenDialog");
  dialog->setFileMode(QFileDialog::ExistingFile);
  // The captions name their patterns already; the toolkit would show them a second time.
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setNameFilters(filters);
  // FilterIndex counts from 1: with two filters, 2 selects filters[1], while 0 or 3 selects
  // nothing here.
  if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size()) {
    dialog->selectNameFilter(filters[request.FilterIndex - 1]);
  }
  return dialog;
}

std::optional<std::string> TQtDialogs::ExecuteOpenDialog(const TOpenDialogRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = OpenDialog(request);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
  return FromQt(dialog->selectedFiles().front());
}

}  // namespace vela
