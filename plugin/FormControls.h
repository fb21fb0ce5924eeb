#pragma once
// Naming a form's control as the design names it: its objectName, and the
// text number its texts are translated by.

#include <QString>

namespace kv {

template <typename T> T *named(T *widget, const char *name, int tag = 0) {
  widget->setObjectName(QLatin1String(name));
  if (tag != 0)
    widget->setProperty("tag", tag);
  return widget;
}

} // namespace kv
