#include "ui/EditorWindows.h"

namespace vela {

TForm2Window::TForm2Window(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("Form2");
  setFixedSize(434, 381);
}

TForm3Window::TForm3Window(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("Form3");
  setFixedSize(484, 227);
}

}  // namespace vela
