#pragma once
// Builds a simulated logger's memory from a description (identity, a
// measurement in progress or finished, calibration, sensor head), or takes
// it from a raw memory file (the bytes a full memory read gives).

#include "tools/kvsim/SensorCurve.h"
#include "tools/kvsim/SimulatedLogger.h"
#include "tools/kvsim/Waveform.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvsim {

enum class LoggerState { Logging, Waiting, Stopped };

/// Texts are Windows-1252 bytes; times are logger clock values.
struct ImageSetup {
  int generation = 2;
  std::optional<int> versionMajor; ///< default: the generation's
  int versionMinor = 0;
  int memoryKiB = 32;

  int article = 18501;
  std::uint32_t serialNumber = 10000001;
  std::optional<int> sensorArticle; ///< generation 2; default: the logger's article
  std::uint32_t sensorSerialNumber = 20000001;
  bool sensorConnected = true;

  std::string title = "Simulated measurement";
  int intervalSeconds = 60;
  std::int64_t samples = 200;              ///< -1: as many as the memory holds
  std::optional<std::int32_t> firstSample; ///< default: the newest sample taken now
  std::optional<std::string> wave;         ///< Waveform::parse text; default by sensor kind
  bool replaceOldest = false;
  LoggerState state = LoggerState::Logging;
  bool startButton = false;
  bool stopButton = false;

  double loggerOffset = 0;
  double loggerGain = 1;
  double sensorOffset = 0;
  double sensorGain = 1;
  std::string calibratedBy = "kvsim";
  std::optional<std::int32_t> calibrationDate; ///< default: 30 days before the first sample
  int calibrationMonths = 12;
  std::optional<std::string> unit;
  std::optional<std::pair<double, double>> range;
  std::optional<std::vector<CurvePoint>> points;
};

/// The article that says what the channel measures: the sensor's on a
/// generation-2 logger, the logger's on the others.
int channelArticle(const ImageSetup &setup);

/// Throws std::invalid_argument with a message for the user on a setup that
/// no logger could hold.
SimulatedLogger buildLogger(const ImageSetup &setup, std::int32_t now);

/// A logger whose memory is the file's bytes (its size a whole number of KiB,
/// 1 to 128); generation, firmware, sensor identity and waveform come from
/// the setup. Throws std::invalid_argument.
SimulatedLogger loadLogger(const std::vector<std::uint8_t> &memory, const ImageSetup &setup);

/// The sensor identity block a sensor head carries: article, serial number,
/// calibration date, then its unit, calibration, points and range as in the
/// sensor block. A blank sensor block gives an erased (0xFF) identity.
void fillSensorIdentity(LoggerImage &image, int sensorArticle, std::uint32_t sensorSerialNumber);

} // namespace kvsim
