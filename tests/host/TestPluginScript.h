#pragma once
// What the test plug-in (TestPlugin.cpp) answers and what it counts. The test
// owns one script and hands its address to the library through the export
// TestPluginSetScript right after the library is opened.

#include "host/kpiInclude.h"

#include <cstdint>

namespace kvtest {

struct TestChannel {
  const char *name = "";
  const char *unit = "";
  double min = 0, max = 100, lowerLimit = 0, upperLimit = 100;
  bool digital = false;
  std::uint16_t adBits = 12;
  double offset = 0, gain = 1;
  int valueCount = 0;
  /// Value i of the channel: first + i * step at firstTime + i * interval (UTC days).
  double first = 0, step = 1;
  double firstTime = 46000, interval = 1.0 / 1440;
};

struct TestPluginScript {
  // Answers
  const char *name = "Test Plugin";
  const char *version = "1.2.3";
  const char *loggerType = "";
  std::int32_t capabilities = 0x3F;
  bool dumpStartResult = true;
  bool loggerInfoResult = true;
  bool sensorInfoResult = true;
  bool installCallbackResult = true;
  int failChannelInfoAt = -1;  ///< GetChannelInfo call number (from 0) that fails
  int failValueAt = -1;        ///< GetLoggedValue call number (from 0) that fails
  int startLoggerFailures = 0; ///< the first StartLogger calls that fail
  const char *loggerName = "Test Logger";
  const char *article = "4711";
  const char *serial = "99";
  const char *company = "Testers";
  const char *title = "Test title";
  const char *sensorName = "Sensor";
  bool detachable = false;
  double calibrated = 46000.5;
  const char *calibratedBy = "lab";
  double calibrationExpires = 0;
  int channelCount = 1;
  TestChannel channels[4];
  /// Messages sent from inside DumpStart (id as installed, or the given one when overrideId >= 0).
  struct Message {
    std::int32_t message, param, overrideId;
  } messages[8];
  int messageCount = 0;
  /// Called from inside DumpStart after the messages (lets a test act during the call).
  void (*duringDumpStart)(void *context) = nullptr;
  void *context = nullptr;
  std::uint32_t statusTotal = 100, statusDone = 50;

  // Counts
  int initializeCalls = 0, uninitializeCalls = 0, dumpStartCalls = 0, dumpCompleteCalls = 0;
  int getDumpStatusCalls = 0, channelInfoCalls = 0, valueCalls = 0, startLoggerCalls = 0;
  int viewStartDialogCalls = 0, configureCalls = 0, printCalls = 0;
  /// The 33 bytes of the print settings record PrintLoggerInfo received last.
  unsigned char printSettings[33] = {};
  int dumpCompleteWithoutStart = 0; ///< DumpComplete with no DumpStart before it
  std::int32_t installedId = -1;
  kv::THostInfo hostInfo{};
};

using TTestPluginSetScript = void (*)(TestPluginScript *);

} // namespace kvtest
