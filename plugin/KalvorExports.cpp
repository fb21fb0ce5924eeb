// The exported entry points of Kalvor.kpi. Each forwards to the plug-in
// object and keeps every exception inside the library: a failure shows its
// message in an error box and the export returns false (or nothing).
//
// KvTestInstallUiService is not part of the host interface. The library
// carries its own copy of the UI service; a test running in the same process
// installs its scripted service with it so that it sees the plug-in's boxes.

#include "plugin/KalvorPlugin.h"

#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <memory>

namespace {

std::unique_ptr<kv::TKalvorPlugin> thePlugin;

QString libraryFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&libraryFileName), &info) == 0 || !info.dli_fname)
    return QStringLiteral("Kalvor.kpi");
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

void showFailure(const QString &text) {
  try {
    kv::MessageDialog(text, kv::mtError, {kv::mbOK});
  } catch (...) {
    // Nothing more can be said.
  }
}

/// Runs a body; an exception becomes an error box and the fallback result.
template <typename Result, typename Body> Result guarded(Result fallback, Body body) {
  try {
    return body();
  } catch (const kv::Exception &error) {
    showFailure(error.message());
  } catch (const std::exception &error) {
    showFailure(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    showFailure(QStringLiteral("Unknown error"));
  }
  return fallback;
}

template <typename Body> void guardedVoid(Body body) {
  guarded(0, [&body] {
    body();
    return 0;
  });
}

kv::TKpiResult toResult(bool value) {
  return value ? 1 : 0;
}

} // namespace

extern "C" {

void Initialize(kv::THostInfo *hostInfo) {
  guardedVoid([hostInfo] {
    thePlugin.reset();
    kv::THostInfo copy{};
    if (hostInfo)
      copy = *hostInfo;
    thePlugin = std::make_unique<kv::TKalvorPlugin>(copy, libraryFileName());
  });
}

void Uninitialize() {
  guardedVoid([] { thePlugin.reset(); });
}

kv::TKpiResult GetPluginInfo(kv::TPluginInfo *pluginInfo) {
  return guarded<kv::TKpiResult>(1, [pluginInfo] {
    if (thePlugin && pluginInfo)
      thePlugin->GetPluginInfo(*pluginInfo);
    return kv::TKpiResult(1);
  });
}

void AboutPlugin() {
  guardedVoid([] {
    if (thePlugin)
      thePlugin->AboutPlugin();
  });
}

void ConfigurePlugin() {
  guardedVoid([] {
    if (thePlugin)
      thePlugin->ConfigurePlugin();
  });
}

kv::TKpiResult InstallCallbackProc(std::int32_t pluginId, kv::THostCallback callback) {
  return guarded<kv::TKpiResult>(
      0, [=] { return toResult(thePlugin && thePlugin->InstallCallbackProc(pluginId, callback)); });
}

kv::TKpiResult GetLoggerInfo(kv::TLoggerInfo *loggerInfo) {
  return guarded<kv::TKpiResult>(1, [loggerInfo] {
    if (thePlugin && loggerInfo)
      thePlugin->GetLoggerInfo(*loggerInfo);
    return kv::TKpiResult(1);
  });
}

kv::TKpiResult GetSensorInfo(kv::TSensorInfo *sensorInfo) {
  return guarded<kv::TKpiResult>(1, [sensorInfo] {
    if (thePlugin && sensorInfo)
      thePlugin->GetSensorInfo(*sensorInfo);
    return kv::TKpiResult(1);
  });
}

// The logger properties dialog, the calibration, the
// on-line window and the linearisation are not part of this build; their
// capability bits are not reported, and the exports do nothing.
void ViewLoggerInfo() {}

kv::TKpiResult ViewStartDialog() {
  return guarded<kv::TKpiResult>(0, [] { return toResult(thePlugin && thePlugin->ViewStartDialog()); });
}

kv::TKpiResult StartLogger(kv::TStartInfo *startInfo) {
  return guarded<kv::TKpiResult>(
      0, [startInfo] { return toResult(thePlugin && startInfo && thePlugin->StartLogger(*startInfo)); });
}

kv::TKpiResult DumpStart() {
  return guarded<kv::TKpiResult>(0, [] { return toResult(thePlugin && thePlugin->DumpStart()); });
}

void DumpComplete() {
  guardedVoid([] {
    if (thePlugin)
      thePlugin->DumpComplete();
  });
}

void GetDumpStatus(kv::TDumpStatus *dumpStatus) {
  guardedVoid([dumpStatus] {
    if (thePlugin && dumpStatus)
      thePlugin->GetDumpStatus(*dumpStatus);
  });
}

kv::TKpiResult GetChannelInfo(std::int32_t channel, kv::TChannelInfo *channelInfo) {
  return guarded<kv::TKpiResult>(1, [=] {
    if (thePlugin && channelInfo)
      thePlugin->GetChannelInfo(channel, *channelInfo);
    return kv::TKpiResult(1);
  });
}

void CalibrateLogger() {}

void DisplayOnLineValues() {}

kv::TKpiResult GetLoggedValue(std::int32_t channel, std::int32_t index, kv::TLoggedValue *value) {
  return guarded<kv::TKpiResult>(1, [=] {
    if (thePlugin && value)
      thePlugin->GetLoggedValue(channel, index, *value);
    return kv::TKpiResult(1);
  });
}

kv::TKpiResult GetCustomMenuItem(kv::TPluginMenuItem *menuItem) {
  return guarded<kv::TKpiResult>(1, [menuItem] {
    if (thePlugin && menuItem)
      thePlugin->GetCustomMenuItem(*menuItem);
    return kv::TKpiResult(1);
  });
}

void ExecuteCustomProc(std::int32_t) {}

kv::TKpiResult StartLoggerNoWindow(const kv::TStartRequest *request, kv::TStartInfo *startInfo) {
  return guarded<kv::TKpiResult>(0, [=] {
    return toResult(thePlugin && request && startInfo &&
                    thePlugin->StartLoggerNoWindow(*request, *startInfo));
  });
}

/// Test-only: installs a UI service in the plug-in's own copy of the UI
/// service (nullptr returns to the default); returns the previous one.
KV_KPI_EXPORT kv::IUiService *KvTestInstallUiService(kv::IUiService *service) {
  return kv::installUiService(service);
}

} // extern "C"
