// The baseline of bench_startup: a bare Qt program that opens an empty main
// window and ends after its first paint.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace {
class BareWindow : public QMainWindow {
protected:
  bool event(QEvent *event) override {
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return QMainWindow::event(event);
  }
};
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  BareWindow window;
  window.resize(800, 600);
  window.show();
  return app.exec();
}
