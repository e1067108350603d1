#include "ui/LinkLabel.h"

#include <QMouseEvent>

namespace vela {

TLinkLabel::TLinkLabel(const QString& name, QWidget* parent) : QLabel(parent) {
  setObjectName(name);
  setTextFormat(Qt::PlainText);  // a caption from the installation's settings is never markup
  QFont linkFont("Verdana", font().pointSize());
  linkFont.setUnderline(true);
  setFont(linkFont);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  SetColor(Qt::blue);
}

void TLinkLabel::SetColor(const QColor& color) {
  QPalette colors = palette();
  colors.setColor(QPalette::WindowText, color);
  setPalette(colors);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  SetColor(Qt::black);
  QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  SetColor(QColor(128, 128, 128));
  QLabel::leaveEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
  QLabel::mouseReleaseEvent(event);
}

}  // namespace vela
