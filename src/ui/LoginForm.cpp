/*
 * Builds a fixed-size dialog that shows a database name read-only and takes a masked password.
 * Execute creates it on the stack, runs it modally and copies the password out before it is
 * destroyed, so each request starts with an empty box. InstallAsPasswordPrompt gives the storage
 * engine a callback around Execute, whose return value says whether the user confirmed.
 */
#include "ui/LoginForm.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/storage/Database.h"
#include "ui/Accessibility.h"
#include "ui/Text.h"

namespace vela {

TVdbLoginForm::TVdbLoginForm(const std::string& databaseName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("VdbLoginForm");
  setWindowTitle("Database Login");
  setFixedSize(281, 154);
  // Uses the font registered for message boxes, or the application's default where none is.
  setFont(QApplication::font("QMessageBox"));

  auto* panel = new QFrame(this);
  panel->setObjectName("BackPanel");
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  auto* fields = new QGridLayout(panel);
  auto* databaseEdit = new QLineEdit(ToQt(databaseName), panel);
  databaseEdit->setObjectName("DatabaseEdit");
  databaseEdit->setReadOnly(true);
  // Keeps the name box out of the tab cycle, which leaves the password box and the two buttons.
  databaseEdit->setFocusPolicy(Qt::NoFocus);
  QPalette colors = databaseEdit->palette();
  // The button colour as background marks the box as one that cannot be edited.
  colors.setColor(QPalette::Base, colors.color(QPalette::Button));
  databaseEdit->setPalette(colors);
  passwordEdit_ = new QLineEdit(panel);
  passwordEdit_->setObjectName("PasswordEdit");
  passwordEdit_->setEchoMode(QLineEdit::Password);
  passwordEdit_->setStyleSheet("lineedit-password-character: 42");  // "*"
  auto* databaseLabel = new QLabel("Database:", panel);
  auto* passwordLabel = new QLabel("Password:", panel);
  passwordLabel->setBuddy(passwordEdit_);
  SetAccessibleText(databaseEdit, "Database");
  SetAccessibleText(passwordEdit_, "Password");
  fields->addWidget(databaseLabel, 0, 0);
  fields->addWidget(databaseEdit, 0, 1);
  fields->addWidget(passwordLabel, 1, 0);
  fields->addWidget(passwordEdit_, 1, 1);

  auto* ok = new QPushButton("&OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("CancelButton");
  SetAccessibleText(ok, "OK");
  SetAccessibleText(cancel, "Cancel");
  // accept and reject end exec() with the code that Execute tests.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addLayout(buttons);
  setTabOrder(passwordEdit_, ok);
  setTabOrder(ok, cancel);
  passwordEdit_->setFocus();
  if (QScreen* screen = QApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

std::string TVdbLoginForm::Password() const { return FromQt(passwordEdit_->text()); }

std::optional<std::string> TVdbLoginForm::Execute(const std::string& databaseName) {
  // activeWindow() is null when no window of the application is active; the dialog then opens
  // without a parent.
  TVdbLoginForm form(databaseName, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return std::nullopt;
  return form.Password();
}

void TVdbLoginForm::InstallAsPasswordPrompt() {
  vdb::SetPasswordPrompt([](const std::string& fileName, std::string& password) {
    std::optional<std::string> entered = Execute(fileName);
    // On Cancel the caller's string stays as it was and the callback returns false. OK on an empty
    // box still returns true, because the optional then holds a string.
    if (entered) password = *entered;
    return entered.has_value();
  });
}

}  // namespace vela
