#pragma once
// The binary interface between the host and its logger plug-ins (*.kpi):
// the packed records that cross the library boundary, the capability bits,
// the callback messages and the twenty exported functions, bound by name.
//
// Both sides include this one header. Records are host-owned buffers that
// the plug-in fills; their layout is fixed byte for byte (packed, little
// endian), so every size and field offset is checked at compile time.
// Exports use the platform's C calling convention (on x86-64 the only one).

#include "platform/Cp1252.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kv {

#pragma pack(push, 1)

/// Boolean of the records: one byte, 0 = false, any other value reads as true.
/// Kept as a byte so that a foreign plug-in's 0xFF is still a valid value.
struct TKpiBoolean {
  std::uint8_t Value;

  constexpr operator bool() const { return Value != 0; }
  constexpr TKpiBoolean &operator=(bool value) {
    Value = value ? 1 : 0;
    return *this;
  }
};

/// String[N]: a length byte followed by N bytes of Windows-1252 text; bytes
/// after the length are unspecified. A length byte above N (a foreign or
/// damaged record) reads as N.
template <std::size_t N> struct TShortString {
  static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");
  static constexpr std::size_t kCapacity = N;

  std::uint8_t Length;
  char Chars[N];

  std::size_t length() const { return std::min<std::size_t>(Length, N); }
  /// The raw Windows-1252 bytes.
  QByteArray bytes() const { return QByteArray(Chars, static_cast<qsizetype>(length())); }
  /// The text as Unicode.
  QString text() const { return fromCp1252(std::string_view(Chars, length())); }

  /// Stores raw bytes, cut to N.
  void setBytes(const char *data, std::size_t count) {
    count = std::min(count, N);
    if (count > 0)
      std::memcpy(Chars, data, count);
    Length = static_cast<std::uint8_t>(count);
  }
  void setBytes(const QByteArray &data) { setBytes(data.constData(), static_cast<std::size_t>(data.size())); }
  /// Stores the text in Windows-1252 (characters without a byte become '?'), cut to N characters.
  void setText(const QString &text) { setBytes(toCp1252(text)); }

  TShortString &operator=(const QString &text) {
    setText(text);
    return *this;
  }
};

using TString16 = TShortString<16>;
using TString255 = TShortString<255>;

/// Passed by the host to Initialize.
struct THostInfo {
  TString255 HostName;      ///< the host's product name
  TString255 HostVersion;   ///< the host's product version
  TString255 HostIniFile;   ///< full path of the host's settings file
  TString255 HostDocFolder; ///< the measurement folder, ending with a path delimiter
};

/// Filled by GetPluginInfo. The host's buffer is 812 bytes; the last two
/// follow the fields and are not used by either side.
struct TPluginInfo {
  TString255 Name;
  TString255 Company;
  TString255 Version;
  std::int32_t Capabilities; ///< pc* bits
  TString16 Digits;
  std::int32_t Mark;
  TString16 LoggerType; ///< type key of dumped tapes and of the started-loggers file
  std::uint8_t Reserved[2];
};

/// Filled by GetLoggerInfo.
struct TLoggerInfo {
  TString255 Name;
  TString255 Article;
  TString255 SerialNumber;
  TString255 Company;
  TString255 Title;
};

/// Filled by GetSensorInfo.
struct TSensorInfo {
  TString255 Name;
  TString255 Article;
  TString255 SerialNumber;
  TString255 Company;
  std::int32_t ChannelCount;
  TKpiBoolean Detachable;
  TDateTime Calibrated;
  TString255 CalibratedBy;
  TDateTime CalibrationExpires; ///< 0 when there is no calibration interval
};

/// Filled by GetChannelInfo.
struct TChannelInfo {
  TString255 Name; ///< empty: the host uses the 1-based channel number
  TString255 Unit;
  double Min;
  double Max;
  double LowerLimit; ///< equal to Min when there is none
  double UpperLimit; ///< equal to Max when there is none
  TKpiBoolean Digital;
  std::uint16_t ADBits;
  double Offset;
  double Gain;
  std::int32_t ValueCount;
};

/// Filled by GetLoggedValue.
struct TLoggedValue {
  TDateTime Time; ///< UTC
  double Value;
  std::uint16_t Flags;
};

/// Filled by GetDumpStatus.
struct TDumpStatus {
  TString255 Text;
  std::uint32_t Total; ///< 0 = no progress figure
  std::uint32_t Done;
};

/// Owned by the host and passed to StartLogger; the plug-in touches only the
/// first 26 bytes, the host keeps all of them in its started-loggers file.
struct TStartInfo {
  TDateTime StartTime; ///< 0: started with the logger's button
  TDateTime StopTime;  ///< 0: no end
  TDateTime Interval;  ///< fraction of a day; 0 = event logging
  TKpiBoolean StartButton;
  TKpiBoolean StopButton;
  std::uint8_t HostPart[256];
};

/// Passed by address to PrintLoggerInfo: the host's page set-up.
struct TPrintSettings {
  std::uint8_t Orientation; ///< 0 portrait, 1 landscape
  double LeftMargin;        ///< millimetres
  double TopMargin;
  double RightMargin;
  double BottomMargin;
};

/// The start parameters given to StartLoggerNoWindow, an export beyond the
/// twenty that starts a logger without opening a window.
struct TStartRequest {
  TString255 Title;
  std::int32_t StartMode;    ///< 0 now, 1 at StartTime, 2 by the logger's button
  TKpiBoolean ReplaceOldest; ///< memory-full behaviour
  TKpiBoolean StopButton;
  TDateTime Interval;  ///< fraction of a day
  TDateTime StartTime; ///< local date-time, for StartMode 1
};

/// Used by GetCustomMenuItem.
struct TPluginMenuItem {
  std::int32_t Index; ///< in: number of the custom command, from 0
  TString255 Caption; ///< out: its menu caption
};

#pragma pack(pop)

// The layout is the interface: sizes and offsets as both sides expect them.
static_assert(sizeof(TKpiBoolean) == 1);
static_assert(sizeof(TString16) == 17);
static_assert(sizeof(TString255) == 256);
static_assert(sizeof(TDateTime) == 8);
static_assert(sizeof(TStartRequest) == 278);
static_assert(offsetof(TStartRequest, StartMode) == 256);
static_assert(offsetof(TStartRequest, ReplaceOldest) == 260);
static_assert(offsetof(TStartRequest, StopButton) == 261);
static_assert(offsetof(TStartRequest, Interval) == 262);
static_assert(offsetof(TStartRequest, StartTime) == 270);

static_assert(sizeof(THostInfo) == 1024);
static_assert(offsetof(THostInfo, HostName) == 0);
static_assert(offsetof(THostInfo, HostVersion) == 256);
static_assert(offsetof(THostInfo, HostIniFile) == 512);
static_assert(offsetof(THostInfo, HostDocFolder) == 768);

static_assert(sizeof(TPluginInfo) == 812);
static_assert(offsetof(TPluginInfo, Name) == 0);
static_assert(offsetof(TPluginInfo, Company) == 256);
static_assert(offsetof(TPluginInfo, Version) == 512);
static_assert(offsetof(TPluginInfo, Capabilities) == 768);
static_assert(offsetof(TPluginInfo, Digits) == 772);
static_assert(offsetof(TPluginInfo, Mark) == 789);
static_assert(offsetof(TPluginInfo, LoggerType) == 793);
static_assert(offsetof(TPluginInfo, Reserved) == 810);

static_assert(sizeof(TPrintSettings) == 33);
static_assert(offsetof(TPrintSettings, Orientation) == 0);
static_assert(offsetof(TPrintSettings, LeftMargin) == 1);
static_assert(offsetof(TPrintSettings, TopMargin) == 9);
static_assert(offsetof(TPrintSettings, RightMargin) == 17);
static_assert(offsetof(TPrintSettings, BottomMargin) == 25);

static_assert(sizeof(TLoggerInfo) == 1280);
static_assert(offsetof(TLoggerInfo, Name) == 0);
static_assert(offsetof(TLoggerInfo, Article) == 256);
static_assert(offsetof(TLoggerInfo, SerialNumber) == 512);
static_assert(offsetof(TLoggerInfo, Company) == 768);
static_assert(offsetof(TLoggerInfo, Title) == 1024);

static_assert(sizeof(TSensorInfo) == 1301);
static_assert(offsetof(TSensorInfo, Name) == 0);
static_assert(offsetof(TSensorInfo, Article) == 256);
static_assert(offsetof(TSensorInfo, SerialNumber) == 512);
static_assert(offsetof(TSensorInfo, Company) == 768);
static_assert(offsetof(TSensorInfo, ChannelCount) == 1024);
static_assert(offsetof(TSensorInfo, Detachable) == 1028);
static_assert(offsetof(TSensorInfo, Calibrated) == 1029);
static_assert(offsetof(TSensorInfo, CalibratedBy) == 1037);
static_assert(offsetof(TSensorInfo, CalibrationExpires) == 1293);

static_assert(sizeof(TChannelInfo) == 567);
static_assert(offsetof(TChannelInfo, Name) == 0);
static_assert(offsetof(TChannelInfo, Unit) == 256);
static_assert(offsetof(TChannelInfo, Min) == 512);
static_assert(offsetof(TChannelInfo, Max) == 520);
static_assert(offsetof(TChannelInfo, LowerLimit) == 528);
static_assert(offsetof(TChannelInfo, UpperLimit) == 536);
static_assert(offsetof(TChannelInfo, Digital) == 544);
static_assert(offsetof(TChannelInfo, ADBits) == 545);
static_assert(offsetof(TChannelInfo, Offset) == 547);
static_assert(offsetof(TChannelInfo, Gain) == 555);
static_assert(offsetof(TChannelInfo, ValueCount) == 563);

static_assert(sizeof(TLoggedValue) == 18);
static_assert(offsetof(TLoggedValue, Time) == 0);
static_assert(offsetof(TLoggedValue, Value) == 8);
static_assert(offsetof(TLoggedValue, Flags) == 16);

static_assert(sizeof(TDumpStatus) == 264);
static_assert(offsetof(TDumpStatus, Text) == 0);
static_assert(offsetof(TDumpStatus, Total) == 256);
static_assert(offsetof(TDumpStatus, Done) == 260);

static_assert(sizeof(TStartInfo) == 282);
static_assert(offsetof(TStartInfo, StartTime) == 0);
static_assert(offsetof(TStartInfo, StopTime) == 8);
static_assert(offsetof(TStartInfo, Interval) == 16);
static_assert(offsetof(TStartInfo, StartButton) == 24);
static_assert(offsetof(TStartInfo, StopButton) == 25);
static_assert(offsetof(TStartInfo, HostPart) == 26);

static_assert(sizeof(TPluginMenuItem) == 260);
static_assert(offsetof(TPluginMenuItem, Index) == 0);
static_assert(offsetof(TPluginMenuItem, Caption) == 4);

/// Number of bytes of TStartInfo that belong to the plug-in.
inline constexpr std::size_t kStartInfoPluginBytes = 26;

/// Capability bits of TPluginInfo.Capabilities (present when Capabilities AND bit = bit).
inline constexpr std::int32_t pcConfigure = 1;  ///< ConfigurePlugin
inline constexpr std::int32_t pcStart = 2;      ///< ViewStartDialog, StartLogger
inline constexpr std::int32_t pcDump = 4;       ///< DumpStart, DumpComplete, GetLoggedValue, GetDumpStatus
inline constexpr std::int32_t pcOnLine = 8;     ///< DisplayOnLineValues
inline constexpr std::int32_t pcCalibrate = 16; ///< CalibrateLogger
inline constexpr std::int32_t pcPrintInfo = 32; ///< PrintLoggerInfo

/// Messages of THostCallback.
inline constexpr std::int32_t cmShowMessage = 200; ///< any parameter: message box with id and parameter
inline constexpr std::int32_t cmDumpStatus = 201;  ///< parameter 0: fetch GetDumpStatus, let messages run
inline constexpr std::int32_t cmDumpRequest = 300; ///< run the host's dump for this plug-in
inline constexpr std::int32_t cmCursor = 400;      ///< 1 = normal arrow, 2 = hourglass

inline constexpr std::int32_t kCursorNormal = 1;
inline constexpr std::int32_t kCursorHourglass = 2;

/// Boolean result of the exports: one byte, 0 = false, any other value true.
using TKpiResult = std::uint8_t;

extern "C" {
/// The host's callback: plug-in id as given to InstallCallbackProc, message id, parameter.
typedef void (*THostCallback)(std::int32_t pluginId, std::int32_t message, std::int32_t param);

typedef void (*TInitializeProc)(THostInfo *hostInfo);
typedef void (*TUninitializeProc)();
typedef TKpiResult (*TGetPluginInfoProc)(TPluginInfo *pluginInfo);
typedef void (*TAboutPluginProc)();
typedef void (*TConfigurePluginProc)();
typedef TKpiResult (*TInstallCallbackProcProc)(std::int32_t pluginId, THostCallback callback);
typedef TKpiResult (*TGetLoggerInfoProc)(TLoggerInfo *loggerInfo);
typedef TKpiResult (*TGetSensorInfoProc)(TSensorInfo *sensorInfo);
typedef void (*TViewLoggerInfoProc)();
typedef TKpiResult (*TViewStartDialogProc)();
typedef TKpiResult (*TStartLoggerProc)(TStartInfo *startInfo);
typedef TKpiResult (*TDumpStartProc)();
typedef void (*TDumpCompleteProc)();
typedef void (*TGetDumpStatusProc)(TDumpStatus *dumpStatus);
typedef TKpiResult (*TGetChannelInfoProc)(std::int32_t channel, TChannelInfo *channelInfo);
typedef void (*TCalibrateLoggerProc)();
typedef void (*TDisplayOnLineValuesProc)();
typedef TKpiResult (*TGetLoggedValueProc)(std::int32_t channel, std::int32_t index, TLoggedValue *value);
typedef TKpiResult (*TGetCustomMenuItemProc)(TPluginMenuItem *menuItem);
typedef void (*TExecuteCustomProcProc)(std::int32_t command);
/// Bound only when present: starts a logger from the request and fills the start record.
typedef TKpiResult (*TStartLoggerNoWindowProc)(const TStartRequest *request, TStartInfo *startInfo);
/// Bound only with pcPrintInfo: one pointer to the host's print settings record.
typedef void (*TPrintLoggerInfoProc)(void *printSettings);
}

/// The export names, exactly as the host looks them up.
namespace kpi {
inline constexpr const char *Initialize = "Initialize";
inline constexpr const char *Uninitialize = "Uninitialize";
inline constexpr const char *GetPluginInfo = "GetPluginInfo";
inline constexpr const char *AboutPlugin = "AboutPlugin";
inline constexpr const char *ConfigurePlugin = "ConfigurePlugin";
inline constexpr const char *InstallCallbackProc = "InstallCallbackProc";
inline constexpr const char *GetLoggerInfo = "GetLoggerInfo";
inline constexpr const char *GetSensorInfo = "GetSensorInfo";
inline constexpr const char *ViewLoggerInfo = "ViewLoggerInfo";
inline constexpr const char *ViewStartDialog = "ViewStartDialog";
inline constexpr const char *StartLogger = "StartLogger";
inline constexpr const char *DumpStart = "DumpStart";
inline constexpr const char *DumpComplete = "DumpComplete";
inline constexpr const char *GetDumpStatus = "GetDumpStatus";
inline constexpr const char *GetChannelInfo = "GetChannelInfo";
inline constexpr const char *CalibrateLogger = "CalibrateLogger";
inline constexpr const char *DisplayOnLineValues = "DisplayOnLineValues";
inline constexpr const char *GetLoggedValue = "GetLoggedValue";
inline constexpr const char *GetCustomMenuItem = "GetCustomMenuItem";
inline constexpr const char *ExecuteCustomProc = "ExecuteCustomProc";
/// Not one of the twenty; bound only when the plug-in reports pcPrintInfo.
inline constexpr const char *PrintLoggerInfo = "PrintLoggerInfo";

/// Not one of the twenty; bound only when the plug-in has it.
inline constexpr const char *StartLoggerNoWindow = "StartLoggerNoWindow";

/// The twenty exports of a logger plug-in.
inline constexpr const char *const kExportNames[] = {
    Initialize,          Uninitialize,        GetPluginInfo,  AboutPlugin,       ConfigurePlugin,
    InstallCallbackProc, GetLoggerInfo,       GetSensorInfo,  ViewLoggerInfo,    ViewStartDialog,
    StartLogger,         DumpStart,           DumpComplete,   GetDumpStatus,     GetChannelInfo,
    CalibrateLogger,     DisplayOnLineValues, GetLoggedValue, GetCustomMenuItem, ExecuteCustomProc,
};
static_assert(std::size(kExportNames) == 20);
} // namespace kpi

} // namespace kv

// The plug-in's definitions of its exports, declared here so that the
// compiler checks them against the types above. Only the plug-in library
// defines KV_KPI_PLUGIN; the host binds by name and never sees these.
#ifdef KV_KPI_PLUGIN
#define KV_KPI_EXPORT __attribute__((visibility("default")))
extern "C" {
KV_KPI_EXPORT void Initialize(kv::THostInfo *hostInfo);
KV_KPI_EXPORT void Uninitialize();
KV_KPI_EXPORT kv::TKpiResult GetPluginInfo(kv::TPluginInfo *pluginInfo);
KV_KPI_EXPORT void AboutPlugin();
KV_KPI_EXPORT void ConfigurePlugin();
KV_KPI_EXPORT kv::TKpiResult InstallCallbackProc(std::int32_t pluginId, kv::THostCallback callback);
KV_KPI_EXPORT kv::TKpiResult GetLoggerInfo(kv::TLoggerInfo *loggerInfo);
KV_KPI_EXPORT kv::TKpiResult GetSensorInfo(kv::TSensorInfo *sensorInfo);
KV_KPI_EXPORT void ViewLoggerInfo();
KV_KPI_EXPORT kv::TKpiResult ViewStartDialog();
KV_KPI_EXPORT kv::TKpiResult StartLogger(kv::TStartInfo *startInfo);
KV_KPI_EXPORT kv::TKpiResult DumpStart();
KV_KPI_EXPORT void DumpComplete();
KV_KPI_EXPORT void GetDumpStatus(kv::TDumpStatus *dumpStatus);
KV_KPI_EXPORT kv::TKpiResult GetChannelInfo(std::int32_t channel, kv::TChannelInfo *channelInfo);
KV_KPI_EXPORT void CalibrateLogger();
KV_KPI_EXPORT void DisplayOnLineValues();
KV_KPI_EXPORT kv::TKpiResult GetLoggedValue(std::int32_t channel, std::int32_t index,
                                            kv::TLoggedValue *value);
KV_KPI_EXPORT kv::TKpiResult GetCustomMenuItem(kv::TPluginMenuItem *menuItem);
KV_KPI_EXPORT void ExecuteCustomProc(std::int32_t command);
KV_KPI_EXPORT kv::TKpiResult StartLoggerNoWindow(const kv::TStartRequest *request, kv::TStartInfo *startInfo);
}
static_assert(std::is_same_v<decltype(&Initialize), kv::TInitializeProc>);
static_assert(std::is_same_v<decltype(&Uninitialize), kv::TUninitializeProc>);
static_assert(std::is_same_v<decltype(&GetPluginInfo), kv::TGetPluginInfoProc>);
static_assert(std::is_same_v<decltype(&AboutPlugin), kv::TAboutPluginProc>);
static_assert(std::is_same_v<decltype(&ConfigurePlugin), kv::TConfigurePluginProc>);
static_assert(std::is_same_v<decltype(&InstallCallbackProc), kv::TInstallCallbackProcProc>);
static_assert(std::is_same_v<decltype(&GetLoggerInfo), kv::TGetLoggerInfoProc>);
static_assert(std::is_same_v<decltype(&GetSensorInfo), kv::TGetSensorInfoProc>);
static_assert(std::is_same_v<decltype(&ViewLoggerInfo), kv::TViewLoggerInfoProc>);
static_assert(std::is_same_v<decltype(&ViewStartDialog), kv::TViewStartDialogProc>);
static_assert(std::is_same_v<decltype(&StartLogger), kv::TStartLoggerProc>);
static_assert(std::is_same_v<decltype(&DumpStart), kv::TDumpStartProc>);
static_assert(std::is_same_v<decltype(&DumpComplete), kv::TDumpCompleteProc>);
static_assert(std::is_same_v<decltype(&GetDumpStatus), kv::TGetDumpStatusProc>);
static_assert(std::is_same_v<decltype(&GetChannelInfo), kv::TGetChannelInfoProc>);
static_assert(std::is_same_v<decltype(&CalibrateLogger), kv::TCalibrateLoggerProc>);
static_assert(std::is_same_v<decltype(&DisplayOnLineValues), kv::TDisplayOnLineValuesProc>);
static_assert(std::is_same_v<decltype(&GetLoggedValue), kv::TGetLoggedValueProc>);
static_assert(std::is_same_v<decltype(&GetCustomMenuItem), kv::TGetCustomMenuItemProc>);
static_assert(std::is_same_v<decltype(&ExecuteCustomProc), kv::TExecuteCustomProcProc>);
#endif
