#pragma once
// The simulated logger's memory: the flat byte array the host reads block by
// block, the identity the identify command reports, and the sensor's own
// identity block. Fields sit at fixed addresses, little-endian; times are
// logger clock values (seconds since 2000-01-01 00:00 UTC).
//
// This map is kept apart from the plug-in's (plugin/LoggerMemoryMap.h) on
// purpose: the simulator is an independent second reading of the format, so
// the end-to-end tests catch an address the plug-in gets wrong.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvsim {

/// Addresses of the fields in the logger's memory.
namespace address {
// Setup header, written by the host's start command.
inline constexpr int StartTime = 0;
inline constexpr int Interval = 4;
inline constexpr int Flags = 6;
inline constexpr int LogPointer = 7;
inline constexpr int LoggerClock = 9;
inline constexpr int Title = 13;
inline constexpr int TitleSize = 35;
inline constexpr int SetupHeaderSize = 48;
// Logger calibration block (read as 50 bytes, written as 44).
inline constexpr int LoggerCalibration = 48;
inline constexpr int LoggerCalibrationReadSize = 50;
inline constexpr int LoggerCalibrationWriteSize = 44;
inline constexpr int LoggerCalibrationDate = 48;
inline constexpr int LoggerOffset = 52;
inline constexpr int LoggerGain = 56;
inline constexpr int LoggerCalibratedBy = 60;
inline constexpr int LoggerCalibrationMonths = 79;
inline constexpr int Article = 92;
inline constexpr int SerialNumber = 94;
// Sensor block of loggers with a sensor head.
inline constexpr int SensorBlock = 98;
inline constexpr int SensorBlockSize = 255;
inline constexpr int SensorCalibrationDate = 106;
inline constexpr int Unit = 110;
inline constexpr int UnitSize = 21;
inline constexpr int BlankSensorMark = 130;
inline constexpr int SensorOffset = 131;
inline constexpr int SensorGain = 135;
inline constexpr int PointCount = 139;
inline constexpr int RangeLow = 321;
inline constexpr int RangeHigh = 325;
inline constexpr int SensorCalibratedBy = 329;
inline constexpr int SensorCalibrationMonths = 348;
/// Point k (1-based): Int16 raw A/D value, then the Single value.
constexpr int linearisationPoint(int k) {
  return 135 + 6 * k;
}
// Samples start after the calibration block, or after the sensor block.
inline constexpr int DataStartPlain = 98;
inline constexpr int DataStartSensor = 353;
} // namespace address

/// Bits of the setup header's flags byte.
namespace flag {
inline constexpr std::uint8_t Wrapped = 0x01;
inline constexpr std::uint8_t ReplaceOldest = 0x02;
inline constexpr std::uint8_t StartButton = 0x10;
inline constexpr std::uint8_t StopButton = 0x20;
inline constexpr std::uint8_t Waiting = 0x40;
inline constexpr std::uint8_t Logging = 0x80;
} // namespace flag

inline constexpr int kMaxMemorySize = 131072;
inline constexpr int kSensorIdentitySize = 255;
inline constexpr int kMaxLinearisationPoints = 30;
inline constexpr int kMaxRaw = 4095;
inline constexpr int kTitleLength = 34;
inline constexpr int kCalibratedByLength = 19;
inline constexpr int kUnitLength = 20;

/// Generation the host derives from the identify answer's major byte.
int generationOfMajor(int major);
/// The firmware major byte kvsim reports by default for a generation.
int defaultMajorOfGeneration(int generation);

class LoggerImage {
public:
  /// A zero-filled memory of memorySize bytes (a whole number of KiB, 1 to 128).
  LoggerImage(int generation, int memorySize);

  int generation() const { return generation_; }
  int memorySize() const { return static_cast<int>(memory_.size()); }
  bool hasSensorHead() const { return generation_ >= 2; }
  /// Address of the first sample.
  int dataStart() const { return hasSensorHead() ? address::DataStartSensor : address::DataStartPlain; }
  /// Number of samples the memory holds: two 12-bit samples in three bytes.
  int capacity() const { return (memorySize() - dataStart()) * 2 / 3; }

  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
  /// The three bytes answered to the identify polls: minor, major, memory size in KiB.
  std::array<std::uint8_t, 3> identifyAnswer() const;

  std::span<std::uint8_t> memory() { return memory_; }
  std::span<const std::uint8_t> memory() const { return memory_; }
  std::span<std::uint8_t> sensorIdentity() { return sensorIdentity_; }
  std::span<const std::uint8_t> sensorIdentity() const { return sensorIdentity_; }

  // Setup header.
  std::int32_t startField() const;
  void setStartField(std::int32_t clock);
  int intervalSeconds() const; ///< the stored word, 0 read as 1
  void setIntervalSeconds(int seconds);
  std::uint8_t flags() const;
  void setFlags(std::uint8_t flags);
  int logPointer() const;
  void setLogPointer(int pointer);
  void setLoggerClock(std::int32_t clock);
  /// Windows-1252 bytes, cut to the field's length.
  void setTitle(const std::string &cp1252);
  std::string title() const;

  int article() const;
  std::uint32_t serialNumber() const;

  /// A NUL-terminated text of at most maxLength bytes at an address.
  void putText(int address, int maxLength, const std::string &cp1252);
  std::string text(int address, int maxLength) const;

  /// Bytes a run of n samples occupies: a lone last sample takes two bytes.
  static int bytesForSamples(int count);
  /// Writes the sample at a ring position as the newest one: an even position
  /// keeps its high nibble in the second byte of its group until its odd
  /// partner arrives and the group is packed.
  void writeSample(int position, int raw);
  /// A sample of a full group (lone = false) or a lone last sample.
  int readSample(int position, bool lone) const;

private:
  int generation_;
  std::vector<std::uint8_t> memory_;
  std::array<std::uint8_t, kSensorIdentitySize> sensorIdentity_{};
};

} // namespace kvsim
