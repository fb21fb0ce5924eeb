#pragma once
// The main window of kvlt: owns the data sheet with its graph and table, the
// open-tape cluster, the named time intervals and the global constants for
// the whole run; opens tapes and presentations, saves presentations, and
// keeps its commands enabled according to the state of these objects.

#include "app/AppSettings.h"
#include "app/TFramePlacer.h"

#include <QMainWindow>
#include <QMargins>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace kv {

class TConstantList;
class TDataGraph;
class TDataSheet;
class TDataSheetGrid;
class TDataSheetStatusGrid;
class TIntervalList;
class TLogFileCluster;
class TLoggerCommands;
class TLongNameReader;
class TAxisDlg;
class TExportCommands;
class TPresentationFile;
class TPrintCommands;
class TXLSheetCollection;

class TMainWnd : public QMainWindow {
  Q_OBJECT
public:
  /// Creates and sets up the window (FormCreate): position, language,
  /// measurement folder (the welcome and folder choice when none is set;
  /// closeStartScreen runs before the welcome box), then InitializeApp.
  /// The files are opened when the window is first shown.
  TMainWnd(const TAppSettings &settings, const QStringList &files = {},
           std::function<void()> closeStartScreen = {}, QWidget *parent = nullptr);
  ~TMainWnd() override;

  // Shared objects.
  TDataSheet &dataSheet() const { return *DataSheet; }
  TDataGraph *graph() const { return Graph; }
  TDataSheetGrid *dataGrid() const { return DataGrid; }
  TLogFileCluster &cluster() const { return *cluster_; }
  TConstantList &constants() const { return *constants_; }
  TIntervalList &intervals() const { return *intervals_; }
  /// The workbooks loaded for imported columns, one per file.
  TXLSheetCollection &xlSheets() const { return *xlSheets_; }
  QTabWidget *pageControl() const { return PageControl; }
  const TAppSettings &settings() const { return settings_; }
  /// The action of a design name ("ViewTable"), or nullptr.
  QAction *action(const QString &name) const;

  // Presentation state.
  QString presentationPath() const { return presentationPath_; }
  bool modified() const { return modified_; }
  void setModified(bool modified);
  QString customTitle() const { return customTitle_; }
  void setCustomTitle(const QString &title) { customTitle_ = title; }
  int titleKind() const { return titleKind_; }
  void setTitleKind(int kind) { titleKind_ = kind; }
  /// Left, top, right, bottom in hundredths of a millimetre.
  QMargins pageMargins() const { return pageMargins_; }
  void setPageMargins(const QMargins &margins) { pageMargins_ = margins; }
  /// 0 portrait, 1 landscape.
  int printerOrientation() const { return printerOrientation_; }
  void setPrinterOrientation(int orientation) { printerOrientation_ = orientation == 0 ? 0 : 1; }
  /// The custom title for title kind 1, else the presentation name (always empty).
  QString presentationTitle() const;

  // Commands.
  /// Opens each name in order: presentations (.kvp) and tapes (.!ld) that
  /// exist; others are ignored, and an error on one does not stop the next.
  void openFiles(const QStringList &names);
  void openFile(const QString &name);
  /// Opens a tape as a new presentation with one column per channel; errors raise.
  void openTape(const QString &fileName);
  /// NewPresentation, then reads the file (errors are shown in a box).
  /// False when the question about unsaved changes was cancelled or its save failed.
  bool openPresentationFile(const QString &fileName);
  /// Reads a presentation into the current (new) one; errors raise.
  void readPresentation(const QString &fileName);
  /// Writes the presentation to a file; errors raise.
  void writePresentation(const QString &fileName);
  /// True when the presentation may be replaced (asks about unsaved changes).
  bool canDiscard();
  /// Starts a new presentation when canDiscard() allows; false otherwise.
  bool newPresentationCommand();
  /// The new empty presentation, without asking.
  void newPresentation();
  void openPresentationCommand();
  /// Saves (asking for a name when none or saveAs); true when saved.
  bool savePresentation(bool saveAs);
  void presentationPreferences();
  void updateUI();
  /// The path translation of the tape cluster (1 saving, 2 loading).
  void translateTapePath(int direction, QString &path) const;
  /// Drops the tapes no tape column uses; true when any was dropped.
  bool dropUnusedTapes();

  /// Measurement folder: the welcome box and folder choice.
  void welcome();
  void chooseFolder();
  void saveSettings();

  /// The handed-over parameters of a second copy: opened, window raised.
  void receiveParameters(const QStringList &parameters);

  /// Quit the application after the first paint of the graph once the
  /// command-line files are open (start-up measurements).
  void setQuitAfterPaint(bool on) { quitAfterPaint_ = on; }

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  friend class TPresentationFile;
  void createControls();
  void createActions();
  void createMenus();
  void createToolBar();
  QAction *addAction(const char *name, const QString &caption, int tag, const QKeySequence &shortcut,
                     std::function<void()> handler);
  void restoreWindowPosition();
  void initLanguage();
  void translateWindow();
  void initializeApp();
  void uninitializeApp();
  void pointFileDialogsAtFolder();

  // Handlers.
  void openMeasurementExecute();
  void viewPage(int page);
  void pageControlChange(int page);
  void graphMode(int mode);
  void insertCalculation();
  void setTimeInterval();
  void editAxis(int index);
  void editGraphOptions();
  void appPreferences();
  void execHelp();
  void copyTable();
  void dataSheetStatusChange();
  void axisDialogClose(bool modified);
  void graphZoomChanged();
  void unbindTapeColumns();
  void reportError(const QString &message);

  TAppSettings settings_;
  QStringList startFiles_;
  std::function<void()> closeStartScreen_;
  bool shownOnce_ = false;
  bool startFilesOpened_ = false;
  bool quitAfterPaint_ = false;
  bool closing_ = false;

  TFramePlacer *placer_ = nullptr;          ///< owned by the window
  TPrintCommands *printCommands_ = nullptr; ///< owned by the window
  std::unique_ptr<TDataSheet> DataSheet;
  std::unique_ptr<TLogFileCluster> cluster_;
  std::unique_ptr<TConstantList> constants_;
  std::unique_ptr<TIntervalList> intervals_;
  std::unique_ptr<TXLSheetCollection> xlSheets_;
  std::unique_ptr<TPresentationFile> presentationFile_;
  TExportCommands *exportCommands_ = nullptr;

  QString presentationPath_;
  bool modified_ = false;
  QString customTitle_;
  int titleKind_ = 0;
  QMargins pageMargins_{1500, 1500, 1500, 1500};
  int printerOrientation_ = 1;

  // Controls.
  QToolBar *ToolBar = nullptr;
  QTabWidget *PageControl = nullptr;
  QWidget *GraphView = nullptr;
  QWidget *TableView = nullptr;
  TDataGraph *Graph = nullptr;
  TAxisDlg *AxisDlg = nullptr;
  TDataSheetGrid *DataGrid = nullptr;
  TDataSheetStatusGrid *DataStatusGrid = nullptr;
  QLabel *ActivePluginLbl = nullptr;
  QComboBox *ActivePluginCB = nullptr;
  /// The logger and plug-in commands with the plug-in manager.
  TLoggerCommands *Logger = nullptr;
  QLabel *statusPanels_[3] = {nullptr, nullptr, nullptr};
  std::map<QString, QAction *> actions_;
  QString tapeDialogFilter_;
  QString tapeDialogFolder_;
  bool pageGuard_ = false;
  bool busyCursor_ = false;
  /// The constants changed since they were loaded: saved at the end.
  bool constantsChanged_ = false;
};

} // namespace kv
