#pragma once
// Small helpers that build the controls of the dialogs: every control gets
// its design name as objectName and its text number as the "tag" property.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace kv {

inline void setTag(QObject *object, int tag) {
  object->setProperty("tag", tag);
}

template <class T> T *tagged(T *object, const char *name, int tag) {
  object->setObjectName(QString::fromLatin1(name));
  if (tag > 0)
    setTag(object, tag);
  return object;
}

inline QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, int tag) {
  return tagged(new QPushButton(text, parent), name, tag);
}

inline QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int tag) {
  return tagged(new QLabel(text, parent), name, tag);
}

/// Text numbers of the buttons every dialog shares.
enum TCommonButtonTag { tagOk = 1001, tagCancel = 1002, tagHelp = 1008, tagClose = 1009, tagBrowse = 1015 };

} // namespace kv
