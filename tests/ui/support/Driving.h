#pragma once
// Driving the real widgets as a person does in the UI tests: focus, keys, clicks and double
// clicks through Qt's test helpers, and playing the user in a modal dialog once it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <ostream>

// Test failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << qPrintable(text) << '"';
}

namespace vela::testing {

// Makes a shown window the active one, so that it has the keyboard focus.
inline bool Activate(QWidget* window) {
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return QTest::qWaitForWindowActive(window, 2000);
}

inline QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus->objectName() : QString("<none>");
}

// A key pressed and released where the keyboard focus is.
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr) << "nothing has the keyboard focus";
  QTest::keyClick(focus, key, modifiers);
}

// A click at a point of a widget, delivered as the window system delivers it.
inline void Click(QWidget* widget, QPoint point) {
  QWindow* window = widget->window()->windowHandle();
  QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(point)));
}

// A double click (press, release, press, release) as the window system delivers it, so that the
// toolkit itself turns the second press into a double click.
inline void DoubleClick(QWidget* widget, QPoint point) {
  QWindow* window = widget->window()->windowHandle();
  QTest::mouseDClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(point)));
}

// Plays the user in the next modal dialog once it shows; a dialog that never shows fails the
// test instead of blocking it.
inline void WhenModalShown(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, [poll, act, tries = 0]() mutable {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      if (++tries < 2000) return;
      ADD_FAILURE() << "no modal dialog was shown";
    } else {
      act(modal);
    }
    poll->stop();
    poll->deleteLater();
  });
  poll->start();
}

// Fails the test for every modal dialog that shows while it exists, and closes the dialog so that
// the test goes on instead of blocking.
class TNoModalExpected {
 public:
  TNoModalExpected() {
    QObject::connect(&poll_, &QTimer::timeout, [] {
      auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (modal == nullptr || !modal->isVisible()) return;
      const auto* box = qobject_cast<QMessageBox*>(modal);
      ADD_FAILURE() << "unexpected dialog: "
                    << qPrintable(box ? box->text() : modal->windowTitle());
      modal->reject();
    });
    poll_.start(5);
  }

 private:
  QTimer poll_;
};

}  // namespace vela::testing
