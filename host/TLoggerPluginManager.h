#pragma once
// The list of plug-ins of the program: finds the plug-in files in the
// "Plugins" folder beside the program, keeps the active plug-in loaded and
// remembers it between runs, installs and removes plug-ins from ".inf"
// descriptions, carries the host information every plug-in receives, routes
// the plug-ins' callback messages and keeps the started-loggers file of the
// measurement folder.

#include "host/kpiInclude.h"
#include "tape/TKVDatabase.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace kv {

class IDumpProgress;
class TLoggerPlugin;

class TLoggerPluginManager {
public:
  /// (sender, file path): the owner may change the path of a tape that exists.
  using TDuplicateFilesEvent = std::function<void(TLoggerPluginManager &sender, QString &fileName)>;
  /// (sender, path of the new tape).
  using TTapeAvailEvent = std::function<void(TLoggerPluginManager &sender, const QString &tape)>;
  /// After a logger was started: (logger, start settings, start-another preset) → start another one.
  using TStartInfoEvent =
      std::function<bool(const TLoggerInfo &logger, const TStartInfo &start, bool startAnother)>;
  /// Right after a plug-in library was opened, before anything of it runs.
  using TLibraryLoadedEvent = std::function<void(TLoggerPlugin &plugin, void *handle)>;

  TLoggerPluginManager();
  virtual ~TLoggerPluginManager();
  TLoggerPluginManager(const TLoggerPluginManager &) = delete;
  TLoggerPluginManager &operator=(const TLoggerPluginManager &) = delete;

  /// The manager that PluginCallback routes to (the last one created).
  static TLoggerPluginManager *Instance();

  virtual void DoDuplicateFiles(QString &fileName);
  virtual void DoTapeAvail(const QString &fileName);
  /// The scan at start-up.
  virtual void LoadPlugins();
  /// The progress display of a dump; the program's window by default.
  virtual std::unique_ptr<IDumpProgress> CreateDumpProgress();

  int AddPlugin(const QString &fileName);
  int Count() const { return static_cast<int>(plugins_.size()); }
  TLoggerPlugin *Plugins(int index) const;
  TLoggerPlugin *FindById(std::int32_t id) const;
  TLoggerPlugin *ActivePlugin() const { return activePlugin_; }
  /// False (nothing changes) while a plug-in call runs.
  bool SetActivePlugin(TLoggerPlugin *plugin);
  /// Names in list order with their plug-ins.
  std::vector<std::pair<QString, TLoggerPlugin *>> GetPluginNames() const;
  void DispatchMessage(std::int32_t id, std::int32_t message, std::int32_t param);
  /// False when the description is refused or names no library.
  bool InstallPlugin(const QString &infFile);
  /// False (nothing removed) while a plug-in call runs.
  bool RemovePlugin(TLoggerPlugin *plugin);
  bool DeletePlugin(TLoggerPlugin *plugin);
  /// The path with " (n)" before its extension, n = 2, 3, ..., for which no file exists.
  static QString UniqueFileName(const QString &filePath);

  void ShowPluginManager(QWidget *parent = nullptr);
  void ShowStartedLoggers(QWidget *parent = nullptr);

  /// A plug-in export is running: switching, removing plug-ins and closing wait.
  bool Busy() const;
  /// The main window may close (nothing of a plug-in runs).
  bool CanClose() const { return !Busy(); }
  /// A dump sequence runs; a second one is refused.
  bool DumpRunning() const { return dumpRunning_; }

  /// The plug-in folder, with a trailing delimiter.
  QString PluginDir() const { return pluginDir_; }
  /// Points the manager at another plug-in folder (tools; normally the scan sets it).
  void SetPluginDir(const QString &folder);
  /// Whether destruction writes the active plug-in as the default (tools leave it alone).
  void SetRememberDefault(bool remember) { rememberDefault_ = remember; }
  QString HostRegistryRoot() const { return hostRegistryRoot_; }
  void SetHostRegistryRoot(const QString &root) { hostRegistryRoot_ = root; }

  QString HostDocFolder() const;
  /// Also reloads the started-loggers file when the folder changes.
  void SetHostDocFolder(const QString &folder);
  QString HostIniFile() const { return HostInfo.HostIniFile.text(); }
  void SetHostIniFile(const QString &value) { HostInfo.HostIniFile = value; }
  QString HostName() const { return HostInfo.HostName.text(); }
  void SetHostName(const QString &value) { HostInfo.HostName = value; }
  QString HostVersion() const { return HostInfo.HostVersion.text(); }
  void SetHostVersion(const QString &value) { HostInfo.HostVersion = value; }
  /// The measurement folder with its trailing delimiter. Kept whole here: the
  /// plug-ins' record holds at most 255 characters, the host writes its tapes
  /// into the folder itself.
  QString DocFolder() const { return docFolder_; }

  /// The started loggers of the measurement folder.
  TKVDatabase &Database() { return database_; }
  /// Loads DocFolder + "kvdb.dat"; a file that cannot be read leaves the list empty
  /// and is never written over.
  void LoadDatabase();
  /// Saves the list unless the file failed to load.
  void SaveDatabase();
  bool DatabaseLoadFailed() const { return databaseLoadFailed_; }

  THostInfo HostInfo{};
  TDuplicateFilesEvent OnDuplicateFiles;
  TTapeAvailEvent OnTapeAvail;
  TStartInfoEvent OnShowStartInfo;
  TLibraryLoadedEvent OnLibraryLoaded;

private:
  friend class TLoggerPlugin;
  void SaveDefaultPlugin();

  std::vector<std::unique_ptr<TLoggerPlugin>> plugins_;
  TLoggerPlugin *activePlugin_ = nullptr;
  QString pluginDir_;
  QString hostRegistryRoot_;
  TKVDatabase database_;
  bool databaseLoadFailed_ = false;
  QString databaseFolder_;
  QString docFolder_;
  bool dumpRunning_ = false;
  bool rememberDefault_ = true;
};

/// The main window's answer to a dumped tape: "The measurement has been stored in the tape ...".
void ShowTapeStored(const QString &tape);

/// A file name without any folder part ("a.kpi"; not "", ".", "..", "x/a.kpi").
bool IsBareFileName(const QString &name);
/// A relative folder of plain names ("Data", "Kalvor/Data"; "\\" counts as "/"):
/// no "..", no ".", no absolute path; answers it with "/" separators and a
/// trailing "/", or nothing when refused. An empty text is the folder itself.
std::optional<QString> PlainRelativeFolder(const QString &folder);

} // namespace kv
