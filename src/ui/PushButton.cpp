/*
 * Makes an unmodified Enter click the focused button, and leaves other keys, repeats included, to
 * QPushButton.
 */
#include "ui/PushButton.h"

#include <QKeyEvent>

namespace vela {

TPushButton::TPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void TPushButton::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // The keypad flag is masked out, so Enter on the keypad counts as unmodified.
  if (enter && !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

}  // namespace vela
