#pragma once
// A push button that Enter presses while it has the focus, as Space does (as buttons behave on
// Windows). Elsewhere in a dialog Enter still goes to the dialog's default button.

#include <QPushButton>

namespace vela {

class TPushButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TPushButton(const QString& text, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vela
