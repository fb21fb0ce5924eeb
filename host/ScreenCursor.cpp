#include "host/ScreenCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace kv {

namespace {
TScreenCursor current = TScreenCursor::scDefault;
bool overridden = false;

bool guiRunning() {
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}
} // namespace

void SetScreenCursor(TScreenCursor cursor) {
  current = cursor;
  if (!guiRunning()) {
    overridden = false;
    return;
  }
  if (cursor == TScreenCursor::scHourGlass && !overridden) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    overridden = true;
  } else if (cursor == TScreenCursor::scDefault && overridden) {
    QGuiApplication::restoreOverrideCursor();
    overridden = false;
  }
}

TScreenCursor ScreenCursor() {
  return current;
}

} // namespace kv
