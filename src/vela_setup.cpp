// Program entry: the application object and its main window.
#include <QApplication>
#include <QDialog>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("vela setup wizard");
  QApplication::setApplicationDisplayName("vela setup wizard");
  QDialog window;
  window.setWindowTitle("Brookfern Corvane Setup");
  window.setFixedSize(600, 442);
  window.show();
  return QApplication::exec();
}
