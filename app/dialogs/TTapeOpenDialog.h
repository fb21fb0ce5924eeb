#pragma once
// The tape open dialog: the file-open dialog with a panel below its file
// list that shows the selected tape's start, end and notes.

#include <QDialog>

class QFileDialog;
class QLabel;
class QPlainTextEdit;

namespace kv {

class TTapeOpenDialog : public QDialog {
  Q_OBJECT
public:
  explicit TTapeOpenDialog(QWidget *parent = nullptr);

  /// Pairs of description and patterns separated by '|'; "Tapes|*.!ld" unless changed.
  QString filter() const { return filter_; }
  void setFilter(const QString &filter);
  QString initialDir() const { return initialDir_; }
  void setInitialDir(const QString &folder) { initialDir_ = folder; }
  QString fileName() const { return fileName_; }
  void setFileName(const QString &fileName) { fileName_ = fileName; }
  QString defaultExt() const { return defaultExt_; }
  void setDefaultExt(const QString &ext) { defaultExt_ = ext; }
  QString title() const { return title_; }
  void setTitle(const QString &title) { title_ = title; }
  /// The plain dialog without the preview panel.
  bool oldStyle() const { return oldStyle_; }
  void setOldStyle(bool oldStyle) { oldStyle_ = oldStyle; }

  /// Shows the dialog; true with FileName set when a tape was chosen, and
  /// the initial folder moved to the chosen tape's folder. Where the UI
  /// service is not the real one (tests, tools) it answers the request.
  bool execute();

  /// Fills the panel from a tape; empty values when it does not exist or cannot be read.
  void showPreview(const QString &path);

  QFileDialog *fileDialog() const { return fileDialog_; }
  QLabel *startTimeValue() const { return startTimeValue_; }
  QLabel *endTimeValue() const { return endTimeValue_; }
  QPlainTextEdit *notesMemo() const { return notesMemo_; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  /// "Tapes|*.!ld" as "Tapes (*.!ld)" lines of the file dialog.
  static QStringList nameFilters(const QString &filter);

  QString filter_;
  QString initialDir_;
  QString fileName_;
  QString defaultExt_ = QStringLiteral("!ld");
  QString title_;
  bool oldStyle_ = false;
  QFileDialog *fileDialog_;
  QWidget *panel_;
  QLabel *startTimeValue_;
  QLabel *endTimeValue_;
  QPlainTextEdit *notesMemo_;
};

} // namespace kv
