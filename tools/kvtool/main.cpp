// kvtool: the host's logger dump and tape access for scripts and servers.
#include "tools/kvtool/KvTool.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>
#include <memory>

int main(int argc, char *argv[]) {
  // Printing lays out fonts and draws the graph widget: it needs a GUI
  // application, on the offscreen platform so that no display is needed.
  const bool printing = argc > 1 && std::strcmp(argv[1], "print") == 0;
  if (printing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app =
      printing ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  return kv::RunKvTool(arguments);
}
