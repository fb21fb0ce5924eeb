#pragma once
// The preferences dialog: the measurement folder, whether the start screen
// is shown, and whether a dump also exports its data.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kv {

/// The settings the preferences dialog shows and changes.
struct TAppPreferences {
  QString measurementFolder;
  /// The settings file names the folder: it cannot be changed here.
  bool folderFixed = false;
  bool showStartScreen = true;
  bool exportOnDump = false;
};

class TAppPropertiesDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 18440;

  explicit TAppPropertiesDialog(const TAppPreferences &preferences, QWidget *parent = nullptr);

  /// The dialog's values (valid after OK).
  TAppPreferences preferences() const { return preferences_; }

  QLineEdit *folderEdit() const { return folderEdit_; }
  QCheckBox *exportDataCheck() const { return exportDataCB_; }

  void browseClick();
  /// Takes the values when the folder exists; else an error box, and the dialog stays.
  void okClick();
  void helpClick();

private:
  TAppPreferences preferences_;
  QTabWidget *pageControl_;
  QLabel *folderLbl_;
  QLineEdit *folderEdit_;
  QPushButton *browseBtn_;
  QCheckBox *showStartscreenCB_;
  QCheckBox *exportDataCB_;
};

/// The main window's "Preferences..." command: "Export data on logger dump"
/// is unchecked and disabled, the dialog shown; true with the preferences
/// updated after OK.
bool ShowPreferences(TAppPreferences &preferences, QWidget *parent = nullptr);

} // namespace kv
