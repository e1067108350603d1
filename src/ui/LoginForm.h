#pragma once
// The database password dialog: "Database Login" with the database's file name and a masked
// password box, built in code.

#include <QDialog>
#include <optional>
#include <string>

class QLineEdit;

namespace vela {

class TVdbLoginForm : public QDialog {
 public:
  explicit TVdbLoginForm(const std::string& databaseName, QWidget* parent = nullptr);

  std::string Password() const;

  // Shows the dialog modally; the entered password on OK, nothing on Cancel.
  static std::optional<std::string> Execute(const std::string& databaseName);

  // Makes this dialog the engine's password prompt for encrypted database files.
  static void InstallAsPasswordPrompt();

 private:
  QLineEdit* passwordEdit_ = nullptr;
};

}  // namespace vela
