#pragma once
// The main window's commands that go through a logger plug-in: owns the
// plug-in manager for the whole run, builds the Logger and Plug-in actions
// with their tool-bar twins from one table, keeps the plug-in box, the
// plug-in menu entries and the status panel in step with the active plug-in,
// checks the measurement folder before a dump and hands a dumped tape to
// the window. The window only wires it in.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QKeySequence;

namespace kv {

class TLoggerPluginManager;
class TMainWnd;

class TLoggerCommands : public QObject {
  Q_OBJECT
public:
  /// The window's way to make an action: (name, caption, text number, key, handler).
  using TAddAction = std::function<QAction *(const char *name, const QString &caption, int tag,
                                             const QKeySequence &key, std::function<void()> handler)>;

  /// Creates the manager and the actions; nothing is loaded yet.
  TLoggerCommands(TMainWnd &window, const TAddAction &addAction);
  ~TLoggerCommands() override;

  TLoggerPluginManager &manager() const { return *manager_; }

  /// The set-up at start: host information, the scan of the plug-in folder
  /// and the plug-in menu.
  void initialize();
  /// The plug-in box and the plug-in menu entries from the manager's list.
  void refreshPluginsMenu();
  /// The measurement folder changed: the next dump stores its tape there.
  void setMeasurementFolder(const QString &folder);
  /// Enabling rules of the logger commands and status panel 2.
  void updateUI();
  /// Nothing of a plug-in runs (a dump in particular), so the window may close.
  bool canClose() const;
  /// Saves the default plug-in and unloads every plug-in.
  void shutDown();

  // Commands; each needs an active plug-in ("No Plugin is set active!").
  void start();
  void dump();
  void showOnLine();
  void showProperties();
  void printProperties();
  void calibrate();
  void setup();
  void aboutPlugin();
  void pluginManager();
  void startedLoggers();

signals:
  /// A dump wrote a tape (after the box that says so).
  void tapeAvailable(const QString &path);

private:
  struct TCommand;
  static const TCommand kCommands[];

  /// The active plug-in exists; else the error box.
  bool requireActive() const;
  /// The measurement folder exists; else the folder message and the folder choice.
  bool measurementFolderUsable();
  void repaintButton(const char *twin) const;
  void activePluginCBChange(int index);
  void pluginMenuClick(QAction *entry);
  void synchronizeControls();

  TMainWnd &window_;
  std::unique_ptr<TLoggerPluginManager> manager_;
  /// The plug-in menu entries above PluginsMenuBreak.
  QList<QAction *> pluginEntries_;
  /// Makes the plug-in entries radio entries.
  QActionGroup *pluginGroup_ = nullptr;
  bool synchronizing_ = false;
};

} // namespace kv
