#include "host/TLoggerPlugin.h"

#include "host/DumpProgress.h"
#include "host/ScreenCursor.h"
#include "host/TLoggerPluginManager.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/LogCategories.h"
#include "platform/ProcessMessages.h"
#include "platform/VardaMultiLang.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

namespace kv {

namespace {

/// The hourglass for the lifetime of the guard, then the default arrow.
class HourGlass {
public:
  HourGlass() { SetScreenCursor(TScreenCursor::scHourGlass); }
  ~HourGlass() { SetScreenCursor(TScreenCursor::scDefault); }
  HourGlass(const HourGlass &) = delete;
  HourGlass &operator=(const HourGlass &) = delete;
};

QString invalidPluginText(const QString &name, const char *exportName) {
  return Format(QStringLiteral("Invalid Plugin: %s.\r\nUnable to find \"%s\""),
                {name, QString::fromLatin1(exportName)});
}

} // namespace

void ShowPluginError(const QString &text) {
  MessageDialog(text, mtError, {mbOK});
}

extern "C" void PluginCallback(std::int32_t pluginId, std::int32_t message, std::int32_t param) {
  // Nothing may leave the callback towards the plug-in's code as an exception.
  try {
    if (message == cmCursor) {
      if (param == kCursorNormal)
        SetScreenCursor(TScreenCursor::scDefault);
      else if (param == kCursorHourglass)
        SetScreenCursor(TScreenCursor::scHourGlass);
      return;
    }
    if (TLoggerPluginManager *manager = TLoggerPluginManager::Instance())
      manager->DispatchMessage(pluginId, message, param);
  } catch (const Exception &error) {
    ShowPluginError(error.message());
  } catch (const std::exception &error) {
    ShowPluginError(QString::fromLocal8Bit(error.what()));
  }
}

TLoggerPlugin::TLoggerPlugin(TLoggerPluginManager *manager, std::int32_t id, const QString &fileName)
    : Id_(id), FileName_(fileName), Manager_(manager) {}

TLoggerPlugin::~TLoggerPlugin() {
  if (CallDepth_ > 0) {
    // Never free a library whose code is still on the stack: leave it loaded.
    Handle_ = nullptr;
    return;
  }
  UnloadNow();
}

void TLoggerPlugin::ResetExports() {
  Bound_ = false;
  Initialize_ = nullptr;
  Uninitialize_ = nullptr;
  GetPluginInfo_ = nullptr;
  AboutPlugin_ = nullptr;
  ConfigurePlugin_ = nullptr;
  InstallCallbackProc_ = nullptr;
  GetLoggerInfo_ = nullptr;
  GetSensorInfo_ = nullptr;
  ViewLoggerInfo_ = nullptr;
  PrintLoggerInfo_ = nullptr;
  ViewStartDialog_ = nullptr;
  StartLogger_ = nullptr;
  StartLoggerNoWindow_ = nullptr;
  DumpStart_ = nullptr;
  DumpComplete_ = nullptr;
  GetLoggedValue_ = nullptr;
  GetDumpStatus_ = nullptr;
  CalibrateLogger_ = nullptr;
  GetChannelInfo_ = nullptr;
  DisplayOnLineValues_ = nullptr;
  GetCustomMenuItem_ = nullptr;
  ExecuteCustomProc_ = nullptr;
}

void TLoggerPlugin::Load() {
  if (Handle_ != nullptr) {
    if (CallDepth_ > 0)
      return; // loaded and running; nothing to do
    UnloadNow();
  }
  UnloadPending_ = false;
  ResetExports();
  const QString path = (Manager_ ? Manager_->PluginDir() : QString()) + FileName_;
  Handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  qCDebug(lcHost).noquote() << "loading" << path << (Handle_ ? "" : "failed");
  if (Handle_ == nullptr) {
    // A library that cannot be loaded at all says why, in place of a missing "Initialize".
    const char *reason = dlerror();
    throw Exception(Format(QStringLiteral("Invalid Plugin: %s.\r\nUnable to load \"%s\": %s"),
                           {Name(), path, QString::fromLocal8Bit(reason ? reason : "")}));
  }
  if (Handle_ != nullptr && Manager_ && Manager_->OnLibraryLoaded)
    Manager_->OnLibraryLoaded(*this, Handle_);

  auto lookUp = [this](auto &slot, const char *name) {
    slot =
        Handle_ ? reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(Handle_, name)) : nullptr;
    return slot != nullptr;
  };
  auto require = [&](auto &slot, const char *name) {
    if (!lookUp(slot, name))
      throw Exception(invalidPluginText(Name(), name));
  };
  auto byCapability = [&](std::int32_t capability, auto &slot, const char *name) {
    if (HasCapability(capability))
      require(slot, name);
  };

  CallGuard guard(*this);
  require(Initialize_, kpi::Initialize);
  Initialize_(Manager_ ? &Manager_->HostInfo : nullptr);
  require(Uninitialize_, kpi::Uninitialize);
  require(GetPluginInfo_, kpi::GetPluginInfo);
  GetPluginInfo_(&Info);
  require(AboutPlugin_, kpi::AboutPlugin);
  byCapability(pcConfigure, ConfigurePlugin_, kpi::ConfigurePlugin);
  require(InstallCallbackProc_, kpi::InstallCallbackProc);
  if (!InstallCallbackProc_(Id_, &PluginCallback))
    MessageDialog(QStringLiteral("Unable to install callback procedure in Plugin."), mtCustom, {mbOK});
  require(GetLoggerInfo_, kpi::GetLoggerInfo);
  require(GetSensorInfo_, kpi::GetSensorInfo);
  require(ViewLoggerInfo_, kpi::ViewLoggerInfo);
  byCapability(pcPrintInfo, PrintLoggerInfo_, kpi::PrintLoggerInfo);
  byCapability(pcStart, ViewStartDialog_, kpi::ViewStartDialog);
  byCapability(pcStart, StartLogger_, kpi::StartLogger);
  if (HasCapability(pcStart))
    lookUp(StartLoggerNoWindow_, kpi::StartLoggerNoWindow);
  byCapability(pcDump, DumpStart_, kpi::DumpStart);
  byCapability(pcDump, DumpComplete_, kpi::DumpComplete);
  byCapability(pcDump, GetLoggedValue_, kpi::GetLoggedValue);
  byCapability(pcDump, GetDumpStatus_, kpi::GetDumpStatus);
  byCapability(pcCalibrate, CalibrateLogger_, kpi::CalibrateLogger);
  require(GetChannelInfo_, kpi::GetChannelInfo);
  byCapability(pcOnLine, DisplayOnLineValues_, kpi::DisplayOnLineValues);
  require(GetCustomMenuItem_, kpi::GetCustomMenuItem);
  require(ExecuteCustomProc_, kpi::ExecuteCustomProc);
  Bound_ = true;
}

void TLoggerPlugin::Unload() {
  if (CallDepth_ > 0) {
    UnloadPending_ = true;
    return;
  }
  UnloadNow();
}

void TLoggerPlugin::UnloadNow() {
  UnloadPending_ = false;
  if (Handle_ == nullptr)
    return;
  if (Uninitialize_) {
    CallGuard guard(*this);
    UnloadPending_ = false;
    Uninitialize_();
  }
  dlclose(Handle_);
  Handle_ = nullptr;
  ResetExports();
}

void TLoggerPlugin::SetActive(bool active) {
  Active_ = active;
  if (active)
    Load();
  else
    Unload();
}

bool TLoggerPlugin::CanRun(std::int32_t capability, const char *missingText) {
  if (capability != 0 && !HasCapability(capability)) {
    ShowPluginError(Format(QString::fromUtf8(missingText), {Name()}));
    return false;
  }
  if (Manager_ && Manager_->DumpRunning())
    return false; // the logger belongs to the dump until it ends
  if (Handle_ == nullptr || !Bound_ || UnloadPending_) {
    ShowPluginError(Format(QStringLiteral("\"%s\" is not loaded."), {Name().isEmpty() ? FileName_ : Name()}));
    return false;
  }
  return true;
}

void TLoggerPlugin::ShowAbout() {
  if (!CanRun(0, nullptr))
    return;
  CallGuard guard(*this);
  HourGlass hourGlass;
  AboutPlugin_();
}

void TLoggerPlugin::ShowLoggerInfo() {
  if (!CanRun(0, nullptr))
    return;
  CallGuard guard(*this);
  HourGlass hourGlass;
  ViewLoggerInfo_();
}

void TLoggerPlugin::Configure() {
  if (!CanRun(pcConfigure, "\"%s\" cannot be configured."))
    return;
  CallGuard guard(*this);
  HourGlass hourGlass;
  ConfigurePlugin_();
}

void TLoggerPlugin::Calibrate() {
  if (!CanRun(pcCalibrate, "\"%s\" cannot calibrate a logger."))
    return;
  CallGuard guard(*this);
  HourGlass hourGlass;
  CalibrateLogger_();
}

void TLoggerPlugin::ShowOnLineValues() {
  if (!CanRun(pcOnLine, "\"%s\" cannot display on-line values."))
    return;
  CallGuard guard(*this);
  HourGlass hourGlass;
  DisplayOnLineValues_();
}

void TLoggerPlugin::PrintProperties(void *printSettings) {
  if (!CanRun(pcPrintInfo, "\"%s\" does not have printing capabilities."))
    return;
  CallGuard guard(*this);
  PrintLoggerInfo_(printSettings);
}

void TLoggerPlugin::StartLoggers() {
  if (!CanRun(pcStart, "\"%s\" cannot start any logger."))
    return;
  CallGuard guard(*this);
  struct DefaultCursorAtEnd {
    ~DefaultCursorAtEnd() { SetScreenCursor(TScreenCursor::scDefault); }
  } atEnd;
  SetScreenCursor(TScreenCursor::scHourGlass);
  if (!ViewStartDialog_())
    return;
  bool startAnother = false;
  TStartInfo startInfo; // owned by the sequence; passed on as it stands
  std::memset(&startInfo, 0, sizeof startInfo);
  for (;;) {
    if (!StartLogger_(&startInfo)) {
      SetScreenCursor(TScreenCursor::scDefault);
      const TModalResult answer = MessageDialog(
          Translate(QStringLiteral("Unable to start the logger. Be sure that the logger is connected."), 0),
          mtError, {mbAbort, mbRetry});
      if (answer != mrRetry)
        return;
      SetScreenCursor(TScreenCursor::scHourGlass);
      continue;
    }
    TLoggerInfo loggerInfo;
    std::memset(&loggerInfo, 0, sizeof loggerInfo);
    if (!GetLoggerInfo_(&loggerInfo)) {
      ShowPluginError(Translate(
          QStringLiteral("The attempt to get information about the logger from Plug-in failed."), 18189));
      return;
    }
    RecordStartedLogger(loggerInfo, startInfo);
    const bool again = Manager_ && Manager_->OnShowStartInfo
                           ? Manager_->OnShowStartInfo(loggerInfo, startInfo, startAnother)
                           : false;
    if (!again)
      return;
    startAnother = true;
  }
}

bool TLoggerPlugin::StartLoggerNoWindow(const TStartRequest &request, TStartInfo &startInfo,
                                        TLoggerInfo &loggerInfo) {
  if (!CanRun(pcStart, "\"%s\" cannot start any logger."))
    return false;
  if (!StartLoggerNoWindow_) {
    ShowPluginError(Format(QStringLiteral("\"%s\" cannot start a logger without a window."), {Name()}));
    return false;
  }
  CallGuard guard(*this);
  std::memset(&startInfo, 0, sizeof startInfo);
  if (!StartLoggerNoWindow_(&request, &startInfo))
    return false;
  std::memset(&loggerInfo, 0, sizeof loggerInfo);
  if (!GetLoggerInfo_(&loggerInfo)) {
    ShowPluginError(Translate(
        QStringLiteral("The attempt to get information about the logger from Plug-in failed."), 18189));
    return false;
  }
  RecordStartedLogger(loggerInfo, startInfo);
  return true;
}

void TLoggerPlugin::RecordStartedLogger(const TLoggerInfo &loggerInfo, const TStartInfo &startInfo) {
  if (!Manager_)
    return;
  TKVDatabase &database = Manager_->Database();
  const QString loggerType = LoggerType();
  TKVDBItem *item = database.find(loggerType, loggerInfo.Name.text(), true, QString(),
                                  loggerInfo.SerialNumber.text(), loggerInfo.Article.text());
  if (item == nullptr)
    item = database.add();
  item->Name = loggerInfo.Name.text();
  item->Article = loggerInfo.Article.text();
  item->Title = loggerInfo.Title.text();
  item->SerialNumber = loggerInfo.SerialNumber.text();
  item->LoggerType = loggerType.left(TKVDBItem::kMaxLoggerTypeLength);
  item->StartTime = startInfo.StartTime;
  item->StopTime = startInfo.StopTime;
  item->Interval = startInfo.Interval;
  item->StartButton = startInfo.StartButton;
  item->StopButton = startInfo.StopButton;
  TString255 hostPart;
  std::memcpy(&hostPart, startInfo.HostPart, sizeof hostPart);
  item->HostPart = hostPart.text();
  Manager_->SaveDatabase();
}

void TLoggerPlugin::RemoveStartedLogger(const TLoggerInfo &loggerInfo) {
  if (!Manager_)
    return;
  TKVDatabase &database = Manager_->Database();
  if (const TKVDBItem *item =
          database.find(LoggerType(), loggerInfo.Name.text(), false, loggerInfo.Title.text(),
                        loggerInfo.SerialNumber.text(), loggerInfo.Article.text())) {
    database.remove(item);
    Manager_->SaveDatabase();
  }
}

bool TLoggerPlugin::ReadLoggerInfo(TLoggerInfo &info) {
  if (!GetLoggerInfo_)
    return false;
  CallGuard guard(*this);
  return GetLoggerInfo_(&info) != 0;
}

bool TLoggerPlugin::ReadSensorInfo(TSensorInfo &info) {
  if (!GetSensorInfo_)
    return false;
  CallGuard guard(*this);
  return GetSensorInfo_(&info) != 0;
}

bool TLoggerPlugin::ReadChannelInfo(int channel, TChannelInfo &info) {
  std::memset(&info, 0, sizeof info);
  if (!GetChannelInfo_)
    return false;
  CallGuard guard(*this);
  return GetChannelInfo_(channel, &info) != 0;
}

void TLoggerPlugin::HandleMessage(std::int32_t message, std::int32_t param) {
  switch (message) {
  case cmShowMessage:
    MessageDialog(Translate(QStringLiteral("Message ID"), 18180) +
                      Format(QStringLiteral(": %d\r\nParam: %d"), {message, param}),
                  mtCustom, {mbOK});
    break;
  case cmDumpStatus:
    UpdateDumpStatus();
    break;
  case cmDumpRequest:
    Dump();
    break;
  default:
    break;
  }
}

void TLoggerPlugin::UpdateDumpStatus() {
  if (!Dumping_ || DumpWnd_ == nullptr || !GetDumpStatus_)
    return;
  TDumpStatus status;
  std::memset(&status, 0, sizeof status);
  {
    CallGuard guard(*this);
    GetDumpStatus_(&status);
  }
  DumpWnd_->SetInfo(status.Text.text());
  if (status.Total != 0) {
    if (!DumpWnd_->ProgressRunning())
      DumpWnd_->StartProgress();
    const std::uint64_t percent = std::uint64_t(status.Done) * 100u / status.Total;
    DumpWnd_->SetPosition(static_cast<int>(std::min<std::uint64_t>(percent, 100u)));
  }
  DumpWnd_->Repaint();
  ProcessMessages(true);
}

} // namespace kv
