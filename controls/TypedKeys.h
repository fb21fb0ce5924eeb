#pragma once
// Key filtering shared by the edit controls that take only some characters.

#include <QApplication>
#include <QKeyEvent>

namespace kv {

/// Keys that edit or move rather than type; they always pass.
inline bool isControlKey(const QKeyEvent *event) {
  if (event->text().isEmpty())
    return true; // arrows, Home, End, Delete, function keys
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
    return true; // clipboard and undo shortcuts; a pasted text is checked when read
  return false;
}

/// Refuses a typed key that carries a character the control does not take:
/// the key is consumed and the bell sounds. Returns whether it was refused.
template <class Accepts> bool refuseTypedKey(QKeyEvent *event, Accepts accepts) {
  if (isControlKey(event))
    return false;
  for (QChar c : event->text()) {
    if (!accepts(c)) {
      event->accept();
      QApplication::beep();
      return true;
    }
  }
  return false;
}

} // namespace kv
