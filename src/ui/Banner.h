#pragma once
// The 600 x 50 banner at the top of the wizard window, drawn rather than shipped as a picture.

#include <QWidget>

namespace vela {

class TBanner : public QWidget {
 public:
  explicit TBanner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vela
