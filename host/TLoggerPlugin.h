#pragma once
// The host's wrapper of one plug-in file (*.kpi): loads the library, binds its
// exports by name, checks the capability bits before each command, runs the
// simple commands, the start sequence and the dump into a tape, and handles
// the messages the plug-in sends back through the host callback.
//
// A library is never unloaded while one of its exports runs: an unload asked
// for meanwhile (switching the active plug-in from a window that stays alive
// during a dump) waits until the outermost call returns.

#include "host/kpiInclude.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kv {

class IDumpProgress;
class TLoggerPluginManager;
class TLogFile;
struct TFileChannel;

/// The host's callback, the same procedure for every plug-in.
extern "C" void PluginCallback(std::int32_t pluginId, std::int32_t message, std::int32_t param);

class TLoggerPlugin {
public:
  TLoggerPlugin(TLoggerPluginManager *manager, std::int32_t id, const QString &fileName);
  virtual ~TLoggerPlugin();
  TLoggerPlugin(const TLoggerPlugin &) = delete;
  TLoggerPlugin &operator=(const TLoggerPlugin &) = delete;

  /// Loads and binds the library; a missing required export raises
  /// kv::Exception "Invalid Plugin: %s.\r\nUnable to find \"%s\"".
  virtual void Load();
  /// Uninitialize and free the library (deferred while an export runs).
  virtual void Unload();

  void SetActive(bool active);
  bool HasCapability(std::int32_t bits) const { return (Info.Capabilities & bits) == bits; }

  void ShowAbout();
  void ShowLoggerInfo();
  void Configure();
  void Calibrate();
  void ShowOnLineValues();
  void PrintProperties(void *printSettings);
  void StartLoggers();
  /// Starts a logger from given parameters without a window, through the
  /// plug-in's StartLoggerNoWindow, and records it among the started
  /// loggers; false (after a box) when the plug-in has no such export or the
  /// logger was not started. loggerInfo gets the started logger.
  bool StartLoggerNoWindow(const TStartRequest &request, TStartInfo &startInfo, TLoggerInfo &loggerInfo);
  bool CanStartWithoutWindow() const { return StartLoggerNoWindow_ != nullptr; }
  /// The dump into a tape; true when a tape was written completely.
  bool Dump();

  bool ReadLoggerInfo(TLoggerInfo &info);
  bool ReadSensorInfo(TSensorInfo &info);
  /// Zero-fills the record first.
  bool ReadChannelInfo(int channel, TChannelInfo &info);

  void HandleMessage(std::int32_t message, std::int32_t param);
  void UpdateDumpStatus();

  QString Name() const { return Info.Name.text(); }
  QString Version() const { return Info.Version.text(); }
  QString LoggerType() const { return Info.LoggerType.text(); }
  const QString &FileName() const { return FileName_; }
  std::int32_t Id() const { return Id_; }
  bool Active() const { return Active_; }
  bool Dumping() const { return Dumping_; }
  void *Handle() const { return Handle_; }
  bool Loaded() const { return Handle_ != nullptr; }
  /// Every export the plug-in's capabilities ask for was found at the last Load.
  bool Bound() const { return Bound_; }
  /// An export of this plug-in is running (callbacks arrive from inside it).
  bool InCall() const { return CallDepth_ > 0; }
  TLoggerPluginManager *Manager() const { return Manager_; }
  IDumpProgress *DumpWnd() const { return DumpWnd_; }

  TPluginInfo Info{};

private:
  /// Counts the running exports; an unload asked for meanwhile runs when
  /// the outermost call has returned.
  class CallGuard {
  public:
    explicit CallGuard(TLoggerPlugin &plugin) : plugin_(plugin) { ++plugin_.CallDepth_; }
    ~CallGuard() {
      if (--plugin_.CallDepth_ == 0 && plugin_.UnloadPending_)
        plugin_.UnloadNow();
    }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

  private:
    TLoggerPlugin &plugin_;
  };

  void UnloadNow();
  void ResetExports();
  /// A command may call exports: loaded, bound, and no dump of this host running.
  bool CanRun(std::int32_t capability, const char *missingText);
  void RecordStartedLogger(const TLoggerInfo &loggerInfo, const TStartInfo &startInfo);
  void RemoveStartedLogger(const TLoggerInfo &loggerInfo);

  // The dump, in steps (TLoggerPluginDump.cpp).
  enum class TCreateResult { crCreated, crChannelInfoFailed };
  TCreateResult CreateTape(TLogFile &tape, const TLoggerInfo &loggerInfo, const TSensorInfo &sensorInfo,
                           std::vector<TFileChannel *> &tapeChannels, std::int64_t &valueTotal);
  bool ReceiveValues(TLogFile &tape, const TLoggerInfo &loggerInfo,
                     const std::vector<TFileChannel *> &tapeChannels, std::int64_t valueTotal);

  IDumpProgress *DumpWnd_ = nullptr;
  bool Active_ = false;
  bool Dumping_ = false;
  void *Handle_ = nullptr;
  std::int32_t Id_ = 0;
  QString FileName_;
  TLoggerPluginManager *Manager_ = nullptr;
  bool Bound_ = false;
  int CallDepth_ = 0;
  bool UnloadPending_ = false;

  TInitializeProc Initialize_ = nullptr;
  TUninitializeProc Uninitialize_ = nullptr;
  TGetPluginInfoProc GetPluginInfo_ = nullptr;
  TAboutPluginProc AboutPlugin_ = nullptr;
  TConfigurePluginProc ConfigurePlugin_ = nullptr;
  TInstallCallbackProcProc InstallCallbackProc_ = nullptr;
  TGetLoggerInfoProc GetLoggerInfo_ = nullptr;
  TGetSensorInfoProc GetSensorInfo_ = nullptr;
  TViewLoggerInfoProc ViewLoggerInfo_ = nullptr;
  TPrintLoggerInfoProc PrintLoggerInfo_ = nullptr;
  TViewStartDialogProc ViewStartDialog_ = nullptr;
  TStartLoggerProc StartLogger_ = nullptr;
  TStartLoggerNoWindowProc StartLoggerNoWindow_ = nullptr;
  TDumpStartProc DumpStart_ = nullptr;
  TDumpCompleteProc DumpComplete_ = nullptr;
  TGetLoggedValueProc GetLoggedValue_ = nullptr;
  TGetDumpStatusProc GetDumpStatus_ = nullptr;
  TCalibrateLoggerProc CalibrateLogger_ = nullptr;
  TGetChannelInfoProc GetChannelInfo_ = nullptr;
  TDisplayOnLineValuesProc DisplayOnLineValues_ = nullptr;
  TGetCustomMenuItemProc GetCustomMenuItem_ = nullptr;
  TExecuteCustomProcProc ExecuteCustomProc_ = nullptr;
};

/// The error box of plug-in commands: error type, one OK button.
void ShowPluginError(const QString &text);

/// The tape's file name for a logger title: every one of <>:"/\|?* becomes a
/// blank, leading dots and blanks go, and a name left empty is "No title".
QString TapeFileNameOf(const QString &title);
/// Whether a file name (without folder) holds any of <>:"/\|?*.
bool HasInvalidFileNameChars(const QString &name);
/// The characters no tape file name may hold.
inline constexpr const char *kInvalidFileNameChars = "<>:\"/\\|?*";

/// The decimals of a channel's values: 4 for an empty range, else
/// 5 - trunc(log10(range)) - 1 within 0..9; both ends as 4-byte floats.
int ChannelDecimals(double min, double max);
/// The logger text of a tape: "[Logger]" and "[Sensor]" sections.
QStringList LoggerSections(const TLoggerInfo &logger, const TSensorInfo &sensor);
/// One "[Channel n]" section; name is the channel's name in the tape.
QStringList ChannelSection(int number, const QString &name, const TChannelInfo &channel);

} // namespace kv
