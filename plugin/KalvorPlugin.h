#pragma once
// The plug-in's state between Initialize and Uninitialize and the bodies of
// its exports. TKalvDM, the data module, owns the serial port and the logger
// object and runs the connect and disconnect steps around every logger
// command; TKalvorPlugin holds the edition, the host record, the settings,
// the host callback and the start state, and implements the exports. The
// exported C functions (KalvorExports.cpp) only forward here and keep every
// exception inside the library.

#include "host/kpiInclude.h"
#include "plugin/KvLoggerCom.h"
#include "plugin/TCiaComPort.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace kv {

class TKalvorPlugin;

/// The start parameters a start dialog hands over when it closes with OK.
struct TStartParameters {
  QString Title;
  int StartMode = 0;          ///< 0 now, 1 at a set time, 2 by the logger's button
  bool ReplaceOldest = false; ///< memory-full behaviour
  bool StopButton = false;
  TDateTime Interval = 0;  ///< days
  TDateTime StartTime = 0; ///< local date-time
};

class TKalvDM {
public:
  explicit TKalvDM(TKalvorPlugin &plugin);
  ~TKalvDM();
  TKalvDM(const TKalvDM &) = delete;
  TKalvDM &operator=(const TKalvDM &) = delete;

  TCiaComPort ComPort;
  TKalvorLogger Kalvor;

  /// The dump status that GetDumpStatus copies.
  TDumpStatus DumpStatus{};

  /// Set by the dialog open at the moment; called after every connect-error box.
  std::function<void()> OnConnectErrorNotify;

  /// USB logger first, then the COM port of the settings; opens the port and
  /// reads identity, calibration and sensor. False after telling the user why.
  bool Connect();
  void Disconnect();
  void KalvorConnectError(TKalvorLogger *sender, TKVResult errCode);

private:
  TKalvorPlugin &plugin_;
};

class TKalvorPlugin {
public:
  /// Capability bits of the exports this build serves.
  static constexpr std::int32_t kCapabilities = pcConfigure | pcStart | pcDump;

  /// Initialize: edition from the library's file name, host record, data module, settings.
  TKalvorPlugin(const THostInfo &hostInfo, const QString &libraryFile);
  ~TKalvorPlugin();
  TKalvorPlugin(const TKalvorPlugin &) = delete;
  TKalvorPlugin &operator=(const TKalvorPlugin &) = delete;

  bool IsTripo() const { return tripo_; }
  const QString &PluginName() const { return pluginName_; }
  const QString &Company() const { return company_; }
  const QString &HelpFile() const { return helpFile_; }
  const THostInfo &HostInfo() const { return hostInfo_; }
  int ComPortSetting() const { return comPort_; }
  bool Wizard() const { return wizard_; }
  TKalvDM &DataModule() { return *dm_; }
  /// The logger's family name without mark, or the plug-in name.
  QString ProductName() const;
  static QString FileVersionText();

  // Bodies of the exports.
  void GetPluginInfo(TPluginInfo &info) const;
  bool InstallCallbackProc(std::int32_t pluginId, THostCallback callback);
  void AboutPlugin();
  void ConfigurePlugin();
  bool GetCustomMenuItem(TPluginMenuItem &item) const;
  bool DumpStart();
  void GetDumpStatus(TDumpStatus &status) const;
  void DumpComplete();
  bool GetChannelInfo(std::int32_t channel, TChannelInfo &info);
  bool GetLoggedValue(std::int32_t channel, std::int32_t index, TLoggedValue &value) const;
  bool GetLoggerInfo(TLoggerInfo &info);
  bool GetSensorInfo(TSensorInfo &info) const;
  /// Connects, shows the start dialog of the setting "Start dialog" filled
  /// from the logger and keeps the chosen parameters in the logger object.
  bool ViewStartDialog();
  bool StartLogger(TStartInfo &info);
  /// The parameters of the request kept as a start dialog keeps them, then a
  /// first start; no window is opened (boxes go to the UI service in force).
  bool StartLoggerNoWindow(const TStartRequest &request, TStartInfo &info);

  // Start state.
  /// What a start dialog does when it opens: the counter starts again.
  void ResetStartCounter() { startCounter_ = 0; }
  int StartCounter() const { return startCounter_; }
  const QString &LastTitle() const { return lastTitle_; }
  /// What a start dialog does when it closes with OK: stores the parameters in
  /// the logger object and keeps the title; false (after the box) when the
  /// logger cannot start now without its sensor head.
  bool AcceptStartParameters(const TStartParameters &parameters);
  /// A logger with sensor heads, none attached, asked to start now: shows the box.
  bool SensorCheckFails();

  /// Writes "COM Port" and "Start dialog".
  void StoreSettings(int comPort, bool wizard);

private:
  void sendCallback(std::int32_t message, std::int32_t param) const;

  bool tripo_ = false;
  QString pluginName_;
  QString company_;
  QString helpFile_;
  THostInfo hostInfo_{};
  int comPort_ = 0;
  bool wizard_ = false;
  THostCallback callback_ = nullptr;
  std::int32_t pluginId_ = -1;
  std::unique_ptr<TKalvDM> dm_;
  int startCounter_ = 0;
  QString lastTitle_;
};

/// The first "%d" of a start title replaced by the counter; every other character as typed.
QString FormatStartTitle(const QString &title, int counter);
/// A date-time advanced by calendar months, the day clamped to the month's end.
TDateTime IncMonth(TDateTime value, int months);

} // namespace kv
