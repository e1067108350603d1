#pragma once
// A link label: underlined Verdana text with a hand cursor, blue at first, black while the
// pointer is over it and grey once it has left. It does nothing by itself when clicked. It
// takes the keyboard focus like a button, and Enter or Space then click it.

#include <QLabel>

namespace vela {

class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& name, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetColor(const QColor& color);
};

}  // namespace vela
