#pragma once
// The share editor and the account editor windows, and the system's folder chooser. The two
// windows are created hidden at start and are shown modally by their models, which keep the
// controls' state between showings. Each widget's objectName is its control's name; user input
// goes into the model, a handler runs through the wizard window's event runner, and then every
// widget shows the model's state again.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

#include "editors/EditorViews.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace vela {

class TForm2;
class TForm3;
struct TCheckBoxState;
struct TControlState;
struct TTextControl;

// The share editor's folder browse: the system's folder dialog, starting at the home folder.
class TQtFolderBrowser : public TFolderBrowser {
 public:
  // The window the dialog is centred on and blocks.
  void SetParent(QWidget* parent) { parent_ = parent; }
  std::optional<std::string> Execute() override;

 private:
  QPointer<QWidget> parent_;
};

// The share editor: a fixed 434 x 381 dialog without system menu or window buttons.
class TForm2Window : public QDialog, public TModalView {
  Q_OBJECT
 public:
  // The model is not owned; the window makes itself the model's view.
  explicit TForm2Window(TForm2& model, QWidget* parent = nullptr);
  ~TForm2Window() override;

  int ShowModal() override;
  void Refresh();

 protected:
  void reject() override;  // Escape is Cancel
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run(const std::function<void()>& handler);
  void CloseIfDone();
  QLineEdit* NewEdit(const char* name, TTextControl& state);
  QCheckBox* NewCheck(const char* name, TCheckBoxState& state);
  QRadioButton* NewRadio(const char* name, TCheckBoxState& state);

  TForm2& model_;
  std::vector<std::function<void()>> refreshers_;
  QTextEdit* note_ = nullptr;
};

// The account editor: a fixed 484 x 227 dialog with system menu and close button; closing it
// by the title bar counts as Cancel.
class TForm3Window : public QDialog, public TModalView {
  Q_OBJECT
 public:
  // The model is not owned; the window makes itself the model's view.
  explicit TForm3Window(TForm3& model, QWidget* parent = nullptr);
  ~TForm3Window() override;

  int ShowModal() override;
  void Refresh();

 protected:
  void reject() override;  // the close button and Escape are Cancel

 private:
  void Run(const std::function<void()>& handler);
  void CloseIfDone();
  QLineEdit* NewEdit(const char* name, TTextControl& state);

  TForm3& model_;
  std::vector<std::function<void()>> refreshers_;
  QListWidget* shares_ = nullptr;
};

}  // namespace vela
