#pragma once
// The share editor and the account editor windows. They are created hidden at start, like the
// wizard window, and are shown modally by the pages that edit shares and accounts.

#include <QDialog>

namespace vela {

// The share editor: a fixed 434 x 381 dialog without system menu or window buttons.
class TForm2Window : public QDialog {
 public:
  explicit TForm2Window(QWidget* parent = nullptr);
};

// The account editor: a fixed 484 x 227 dialog with system menu and close button.
class TForm3Window : public QDialog {
 public:
  explicit TForm3Window(QWidget* parent = nullptr);
};

}  // namespace vela
