#include <QApplication>
#include <QMainWindow>

#include "platform/Version.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kv::kInternalName);
  QApplication::setOrganizationName(kv::kCompanyName);
  QMainWindow window;
  window.setObjectName("MainForm");
  window.setWindowTitle(kv::kProductName);
  window.resize(800, 600);
  window.show();
  return app.exec();
}
