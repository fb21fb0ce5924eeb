#pragma once
// Asked when a dumped tape's file exists: overwrite it, rename the new tape
// automatically (" (2)", " (3)" ...) or give it a name of one's own.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv {

class TDuplicateTapeDialog : public QDialog {
  Q_OBJECT
public:
  /// path: the existing tape file.
  explicit TDuplicateTapeDialog(const QString &path, QWidget *parent = nullptr);

  /// The path the new tape gets (the same path for overwriting).
  QString ResultPath() const;
  /// The manual name is acceptable (shows the error box when not).
  bool CheckName();

  QLabel *MessageL;
  QRadioButton *ReplaceR;
  QLabel *ReplaceL;
  QRadioButton *AutoRenameR;
  QLabel *AutoRenameL;
  QRadioButton *RenameR;
  QLineEdit *NewNameE;
  QPushButton *OkBtn;
  QPushButton *HelpBtn;

public slots:
  void accept() override;
  void reject() override;

private:
  void RadioClick();

  QString path_;
  QString folder_;
  QString extension_;
  QString auto_;
};

/// The main window's answer to an existing tape: runs the dialog and changes path.
void AskDuplicateTape(QString &path, QWidget *parent = nullptr);

} // namespace kv
