#pragma once
// Exports a selection of constants as a constant group file.

#include <QDialog>

class QListWidget;

namespace kv {

class TConstantList;

class TExportConstantDialog : public QDialog {
  Q_OBJECT
public:
  explicit TExportConstantDialog(const TConstantList &list, QWidget *parent = nullptr);

  QListWidget *constantList() const { return constantList_; }
  /// Asks for a file and exports the selected constants under its name;
  /// the dialog stays open when the file dialog is cancelled.
  void saveClick();

private:
  const TConstantList &list_;
  QListWidget *constantList_;
};

} // namespace kv
