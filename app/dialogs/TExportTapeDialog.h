#pragma once
// Exports the raw values of chosen channels of one tape, exactly as stored,
// to a workbook (".xls", ".xlsx") or to tab-separated text, with the date and
// time formats the user picks.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kv {

class TLogFile;

class TExportTapeDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 18520;
  /// Characters of the target path "Export to" shows at least.
  static constexpr int kPathChars = 64;

  /// Opens the tape for reading (errors raise) and lists its channels, all checked.
  explicit TExportTapeDialog(const QString &tapePath, QWidget *parent = nullptr);
  ~TExportTapeDialog() override;

  /// The save dialog behind Browse...: the chosen name, or nothing when cancelled.
  std::function<std::optional<QString>(const QString &current)> OnBrowse;

  QStringList checkedChannels() const;
  QString fileName() const;
  QString dateFormat() const;
  QString timeFormat() const;
  /// Writes the checked channels to the target file under the wait cursor; errors raise.
  void exportData();

  QLineEdit *toFile() const { return ToFile; }
  QListWidget *channelList() const { return ChList; }
  QComboBox *dateFormatBox() const { return DateFormat; }
  QComboBox *timeFormatBox() const { return TimeFormat; }
  QPushButton *okButton() const { return OKBtn; }

private:
  void checkAll(bool checked);

  std::unique_ptr<TLogFile> tape_;
  QLineEdit *ToFile;
  QListWidget *ChList;
  QComboBox *DateFormat;
  QComboBox *TimeFormat;
  QPushButton *OKBtn;
};

} // namespace kv
