// A small logger plug-in of the tests, built in variants that leave out
// exports (TEST_NO_INITIALIZE, TEST_NO_CHANNEL_INFO, TEST_NO_DUMP,
// TEST_NO_PRINT). Everything it answers comes from the test's script.
#include "tests/host/TestPluginScript.h"

#include <cstring>

// Gives each export C linkage and default visibility, so the host finds it in the shared library
// by its plain name.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace kv;
using kvtest::TestPluginScript;

namespace {
TestPluginScript fallback;
// Until a test hands over its own script, every export reads and counts in fallback, so script is
// never null.
TestPluginScript *script = &fallback;
THostCallback callback = nullptr;
// Kept from InstallCallbackProc so that DumpStart can send the scripted messages to the host.
std::int32_t pluginId = 0;

template <std::size_t N> void put(TShortString<N> &field, const char *text) {
  // Copies the text without its terminating zero, and setBytes receives the length.
  field.setBytes(text, std::strlen(text));
}
} // namespace

EXPORT void TestPluginSetScript(TestPluginScript *s) {
  // Passing null goes back to fallback, so later calls no longer touch a script the test has
  // already released.
  script = s ? s : &fallback;
}

#ifndef TEST_NO_INITIALIZE
EXPORT void Initialize(THostInfo *hostInfo) {
  ++script->initializeCalls;
  if (hostInfo)
    script->hostInfo = *hostInfo;
}
#endif

EXPORT void Uninitialize() {
  ++script->uninitializeCalls;
}

EXPORT TKpiResult GetPluginInfo(TPluginInfo *info) {
  put(info->Name, script->name);
  put(info->Version, script->version);
  put(info->LoggerType, script->loggerType);
  info->Capabilities = script->capabilities;
  return 1;
}

EXPORT void AboutPlugin() {}
EXPORT void ConfigurePlugin() {
  ++script->configureCalls;
}

EXPORT TKpiResult InstallCallbackProc(std::int32_t id, THostCallback proc) {
  pluginId = id;
  callback = proc;
  script->installedId = id;
  // The id and the procedure are stored even when the script says the call fails.
  return script->installCallbackResult ? 1 : 0;
}

EXPORT TKpiResult GetLoggerInfo(TLoggerInfo *info) {
  put(info->Name, script->loggerName);
  put(info->Article, script->article);
  put(info->SerialNumber, script->serial);
  put(info->Company, script->company);
  put(info->Title, script->title);
  return script->loggerInfoResult ? 1 : 0;
}

EXPORT TKpiResult GetSensorInfo(TSensorInfo *info) {
  put(info->Name, script->sensorName);
  put(info->Article, "1");
  put(info->SerialNumber, "2");
  put(info->Company, script->company);
  info->ChannelCount = script->channelCount;
  info->Detachable = script->detachable;
  info->Calibrated = script->calibrated;
  put(info->CalibratedBy, script->calibratedBy);
  info->CalibrationExpires = script->calibrationExpires;
  return script->sensorInfoResult ? 1 : 0;
}

EXPORT void ViewLoggerInfo() {}
#ifndef TEST_NO_PRINT
EXPORT void PrintLoggerInfo(void *settings) {
  ++script->printCalls;
  if (settings)
    std::memcpy(script->printSettings, settings, sizeof script->printSettings);
}
#endif
EXPORT TKpiResult ViewStartDialog() {
  ++script->viewStartDialogCalls;
  return 1;
}
EXPORT TKpiResult StartLogger(TStartInfo *info) {
  // The first startLoggerFailures calls return 0; with 2, calls 1 and 2 fail and call 3 succeeds.
  // A success sets only the start time and a one-minute interval.
  if (++script->startLoggerCalls <= script->startLoggerFailures)
    return 0;
  info->StartTime = 46001;
  info->Interval = 1.0 / 1440;
  return 1;
}

#ifndef TEST_NO_DUMP
namespace {
// Set by DumpStart and cleared by DumpComplete, so a DumpComplete with no open dump is counted in
// dumpCompleteWithoutStart.
bool dumpOpen = false;
}

EXPORT TKpiResult DumpStart() {
  ++script->dumpStartCalls;
  dumpOpen = true;
  // The messages reach the host while DumpStart is still running, before the duringDumpStart hook
  // and before the result; no callback means they are dropped.
  for (int i = 0; i < script->messageCount; ++i) {
    const auto &m = script->messages[i];
    if (callback)
      callback(m.overrideId >= 0 ? m.overrideId : pluginId, m.message, m.param);
  }
  if (script->duringDumpStart)
    script->duringDumpStart(script->context);
  return script->dumpStartResult ? 1 : 0;
}

EXPORT void DumpComplete() {
  ++script->dumpCompleteCalls;
  if (!dumpOpen)
    ++script->dumpCompleteWithoutStart;
  dumpOpen = false;
}

EXPORT void GetDumpStatus(TDumpStatus *status) {
  ++script->getDumpStatusCalls;
  put(status->Text, "Reading");
  status->Total = script->statusTotal;
  status->Done = script->statusDone;
}

EXPORT TKpiResult GetLoggedValue(std::int32_t channel, std::int32_t index, TLoggedValue *value) {
  // The counter also advances on calls that fail, so failValueAt counts every call from 0.
  const int call = script->valueCalls++;
  if (call == script->failValueAt || channel < 0 || channel >= script->channelCount)
    return 0;
  const kvtest::TestChannel &c = script->channels[channel];
  if (index < 0 || index >= c.valueCount)
    return 0;
  // With the defaults, index 3 gives the time 46000 + 3 / 1440 and the value 0 + 3 * 1 = 3.
  value->Time = c.firstTime + index * c.interval;
  value->Value = c.first + index * c.step;
  return 1;
}
#endif

EXPORT void CalibrateLogger() {}

#ifndef TEST_NO_CHANNEL_INFO
EXPORT TKpiResult GetChannelInfo(std::int32_t channel, TChannelInfo *info) {
  // Counted like GetLoggedValue, so failChannelInfoAt counts every call, failed or not.
  const int call = script->channelInfoCalls++;
  if (call == script->failChannelInfoAt || channel < 0 || channel >= script->channelCount)
    return 0;
  const kvtest::TestChannel &c = script->channels[channel];
  put(info->Name, c.name);
  put(info->Unit, c.unit);
  info->Min = c.min;
  info->Max = c.max;
  info->LowerLimit = c.lowerLimit;
  info->UpperLimit = c.upperLimit;
  info->Digital = c.digital;
  info->ADBits = c.adBits;
  info->Offset = c.offset;
  info->Gain = c.gain;
  info->ValueCount = c.valueCount;
  return 1;
}
#endif

EXPORT void DisplayOnLineValues() {}
EXPORT TKpiResult GetCustomMenuItem(TPluginMenuItem *) {
  return 1;
}
EXPORT void ExecuteCustomProc(std::int32_t) {}
