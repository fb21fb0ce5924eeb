#include "platform/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace kv {

namespace {
bool pushCursor(Qt::CursorShape shape) {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return false;
  QGuiApplication::setOverrideCursor(QCursor(shape));
  return true;
}

void popCursor(bool active) {
  if (active && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    QGuiApplication::restoreOverrideCursor();
}
} // namespace

TWaitCursor::TWaitCursor() : active_(pushCursor(Qt::WaitCursor)) {}
TWaitCursor::~TWaitCursor() {
  popCursor(active_);
}

TArrowCursor::TArrowCursor() : active_(pushCursor(Qt::ArrowCursor)) {}
TArrowCursor::~TArrowCursor() {
  popCursor(active_);
}

} // namespace kv
