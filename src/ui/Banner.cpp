/*
 * Paints a fixed 600 x 50 strip in code: a left-to-right blue gradient, a small green frond at the
 * left, a bold title beside it and an italic subtitle at the right edge. Each repaint draws
 * everything afresh, and the gradient has to come first because it covers the whole widget.
 */
#include "ui/Banner.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vela {

TBanner::TBanner(QWidget* parent) : QWidget(parent) {
  setObjectName("Image1");
  setFixedSize(600, 50);
}

void TBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, width(), 0);
  sky.setColorAt(0, QColor(16, 42, 92));
  sky.setColorAt(0.6, QColor(36, 86, 158));
  sky.setColorAt(1, QColor(92, 150, 210));
  painter.fillRect(rect(), sky);

  // A stylised fern frond: the mark of the vendor.
  painter.setPen(QPen(QColor(150, 210, 120), 2));
  QPainterPath stem;
  stem.moveTo(18, 44);
  stem.cubicTo(22, 30, 30, 16, 44, 8);
  painter.drawPath(stem);
  for (int i = 0; i < 6; ++i) {
    // t runs from 0.15 to 0.85 along the stem, and the leaves shrink towards the tip: the left one
    // reaches 6 pixels sideways at i = 0 and 3 at i = 5.
    const qreal t = 0.15 + i * 0.14;
    const QPointF at = stem.pointAtPercent(t);
    painter.drawLine(at, at + QPointF(-6 + i * 0.6, -4 - i * 0.5));
    painter.drawLine(at, at + QPointF(6 - i * 0.6, 2 - i * 0.3));
  }

  QFont title = font();
  title.setPointSizeF(15);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(58, 0, 360, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   "Brookfern Corvane");
  QFont subtitle = font();
  subtitle.setPointSizeF(9);
  subtitle.setItalic(true);
  painter.setFont(subtitle);
  painter.setPen(QColor(220, 232, 248));
  painter.drawText(QRect(0, 0, width() - 16, height()), Qt::AlignVCenter | Qt::AlignRight,
                   "Media Server Setup");
}

}  // namespace vela
