#include "plugin/KvInputQuery.h"

#include "platform/WaitCursor.h"

#include <QApplication>
#include <QInputDialog>

namespace kv {

bool InputQuery(const QString &caption, const QString &prompt, QString &value) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QLatin1String(kInputQueryName));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(value);
  TArrowCursor arrow;
  if (dialog.exec() != QDialog::Accepted)
    return false;
  value = dialog.textValue();
  return true;
}

} // namespace kv
