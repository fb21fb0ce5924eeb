// kvtool: the host's logger dump and tape access for scripts and servers.
#include "tools/kvtool/KvTool.h"

#include <QCoreApplication>

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  return kv::RunKvTool(arguments);
}
