#pragma once
// Turning a logger's memory into values, as pure functions over the memory
// map: the reading rules of the calibration fields, the repair of erased or
// impossible calibration and sensor blocks, the linearisation table, the raw
// to engineering value conversion and the dump conversion. No port, no clock:
// TKalvorLogger reads the memory and calls these; the tests feed them images.

#include "plugin/KvLoggedValues.h"
#include "plugin/LoggerMemoryMap.h"

#include "platform/DateTime.h"

#include <cstdint>

namespace kv {

class TLinTable;

/// What the conversion must know of a logger beyond its memory.
struct LoggerKind {
  int generation = 0;
  int memorySize = 2048;      ///< bytes
  bool imperialUnits = false; ///< temperatures shown in °F
  bool hasSensorHead() const { return generation == 2 || generation == 3; }
  /// Address of the first sample byte.
  int dataStart() const { return hasSensorHead() ? memory::DataStartSensorHead : memory::DataStartPlain; }
  /// Samples the ring holds.
  std::int32_t capacity() const;
};

/// Calibration and range, taken from the memory once per conversion.
struct ConversionSetup {
  double sensorOffset = 0, sensorGain = 1, loggerOffset = 0, loggerGain = 1;
  float low = 0, high = 100;
  bool fahrenheit = false; ///< shown in °F
};

/// The samples a dump holds: their number and the ring position of the oldest.
struct SampleSpan {
  std::int32_t count = 0;
  std::int32_t startPosition = 0;
};

/// UTC date-time of a logger clock value (seconds since 2000-01-01 UTC).
TDateTime loggerClockToUtc(std::int32_t clock);

/// The double as a Single; out of the Single's range gives an infinity of
/// its sign (the conversion itself would be undefined).
float toSingle(double x);

/// Converts the raw reading through the table, the sensor and the logger
/// calibration, limits it to the range and turns it to °F where asked.
/// Any arithmetic failure gives 0.
float rawToValue(int raw, const TLinTable &table, const ConversionSetup &setup);

/// The conversion rules over one logger's memory and sensor identity block.
class LoggerConversion {
public:
  LoggerConversion(LoggerMemoryMap memory, SensorIdentityMap sensorId, LoggerKind kind)
      : memory_(memory), sensorId_(sensorId), kind_(kind) {}

  // Reading rules of the stored fields.
  /// Article of the logger; an erased field (0xFFFF) reads as 0.
  int loggerArticle() const;
  /// Article of the sensor identity block; an erased field reads as 0.
  int sensorArticle() const;
  /// Offset of the sensor block (0 without a sensor head) or the logger block.
  float offset(bool sensor) const;
  /// Gain as offset; a stored gain of 0 reads as 1.
  float gain(bool sensor) const;
  /// Stored-unit lower (0) or upper (1) end of the range: the sensor block's,
  /// else the logger article's.
  float storedRange(int which) const;
  /// The article deciding the unit: the sensor's on a sensor head.
  bool isTemperatureSensor() const;
  /// Shown in °F: an imperial computer and a temperature sensor.
  bool fahrenheit() const { return kind_.imperialUnits && isTemperatureSensor(); }
  float toDisplayUnit(float x) const;
  float fromDisplayUnit(float x) const;
  /// The interval field limited to 1 s to 12 h.
  std::uint16_t intervalSeconds() const;

  // Repairs before a conversion.
  /// Gives an unset logger article a default, and an erased or impossible
  /// calibration neutral values.
  void validateLoggerCalibration() const;
  /// Resets a blank or erased sensor block, replaces impossible values and
  /// fills an unset range from the table. False for a blank block.
  bool validateSensorHead() const;
  /// Fills the table from the sensor block, or from the logger's article.
  void buildLinTable(TLinTable &table) const;

  ConversionSetup setup() const;
  SampleSpan sampleSpan() const;
  /// Fills values with the span's samples converted through table, at the
  /// interval, ending one second after the start time.
  void convert(const TLinTable &table, SampleSpan span, plugin::TLoggedValues &values) const;

private:
  void resetSensorBlock() const;

  LoggerMemoryMap memory_;
  SensorIdentityMap sensorId_;
  LoggerKind kind_;
};

} // namespace kv
