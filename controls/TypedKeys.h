#pragma once
// Key filtering shared by the edit controls that take only some characters.

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

namespace kv {

/// Keys that edit or move rather than type; they always pass, so that
/// Delete deletes and Escape reaches the dialog as in any field.
inline bool isControlKey(const QKeyEvent *event) {
  const QString text = event->text();
  if (text.isEmpty())
    return true; // arrows, Home, End, function keys
  // Escape, Delete, Tab and Return carry a control character as their text.
  if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
    return true;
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
