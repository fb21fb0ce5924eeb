#include "platform/ProcessMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kv {

void ProcessMessages(bool force) {
  static QElapsedTimer sinceLast;
  if (!QCoreApplication::instance())
    return;
  if (!force && sinceLast.isValid() && sinceLast.elapsed() < 5)
    return;
  QCoreApplication::processEvents();
  sinceLast.start();
}

} // namespace kv
