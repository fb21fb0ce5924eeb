#pragma once
// The Kalvor logger's memory by field name: the setup header (0 to 47), the
// logger calibration block (48 to 97), the sensor block of loggers with a
// sensor head (98 to 352) and the 255-byte sensor identity block. Every field
// is read and written little-endian through a bounds-checked span, so a field
// outside the bytes given throws std::out_of_range instead of touching memory.
//
// The fields are stored values; the reading rules of the logger (an erased
// article reads as 0, a gain of 0 as 1, ...) live in LoggerConversion. The
// simulator keeps its own map (tools/kvsim/LoggerImage.h) on purpose, as an
// independent second reading of the format for the tests.

#include <QString>
#include <cstdint>
#include <span>

namespace kv {

namespace memory {
// Setup header, written by the start.
inline constexpr int StartTime = 0;
inline constexpr int Interval = 4;
inline constexpr int Flags = 6;
inline constexpr int LogPointer = 7;
inline constexpr int LoggerClock = 9;
inline constexpr int Title = 13;
inline constexpr int TitleField = 35;
inline constexpr int TitleMax = 34;
inline constexpr int HeaderSize = 48;
// Logger calibration block.
inline constexpr int Calibration = 48;
inline constexpr int CalibrationReadSize = 50;
inline constexpr int CalibrationWriteSize = 44;
inline constexpr int LoggerCalibrationDate = 48;
inline constexpr int LoggerOffset = 52;
inline constexpr int LoggerGain = 56;
inline constexpr int LoggerCalibratedBy = 60;
inline constexpr int LoggerCalibrationMonths = 79;
inline constexpr int ClearedWithCalibration = 80; ///< cleared whenever offset or gain is set
inline constexpr int ClearedSize = 12;
inline constexpr int LoggerArticle = 92;
inline constexpr int LoggerSerial = 94;
// Sensor block.
inline constexpr int SensorBlock = 98;
inline constexpr int SensorBlockSize = 255;
inline constexpr int SensorCalibrationDate = 106;
inline constexpr int Unit = 110;
inline constexpr int UnitField = 21;
inline constexpr int UnitMax = 20;
inline constexpr int BlankMark = 130; ///< 0xFF marks a blank sensor block
inline constexpr int SensorOffset = 131;
inline constexpr int SensorGain = 135;
inline constexpr int PointCount = 139;
inline constexpr int MaxPoints = 30;
inline constexpr int RangeLow = 321;
inline constexpr int RangeHigh = 325;
inline constexpr int SensorCalibratedBy = 329;
inline constexpr int SensorCalibrationMonths = 348;
inline constexpr int CalibratedByMax = 19;
// Samples.
inline constexpr int DataStartPlain = 98;
inline constexpr int DataStartSensorHead = 353;
/// Linearisation point k (1 to 30): Int16 raw A/D value, then the Single value.
constexpr int linearisationPoint(int k) {
  return SensorGain + 6 * k;
}

// Sensor identity block.
inline constexpr int IdSize = 255;
inline constexpr int IdArticle = 0;
inline constexpr int IdSerial = 2;
inline constexpr int IdCalibrationDate = 8;
inline constexpr int IdCopyStart = 12; ///< the same 219 bytes as memory 110 to 328
inline constexpr int IdCopySize = 219;
inline constexpr int IdPointCount = IdCopyStart + (PointCount - Unit);
} // namespace memory

/// Bits of the setup header's flags byte.
namespace headerFlag {
inline constexpr std::uint8_t Wrapped = 0x01;     ///< memory has wrapped round
inline constexpr std::uint8_t Wrap = 0x02;        ///< replace the oldest value when full
inline constexpr std::uint8_t ButtonStart = 0x10; ///< start with the logger's button
inline constexpr std::uint8_t StopButton = 0x20;  ///< stop button enabled
inline constexpr std::uint8_t Waiting = 0x40;     ///< waiting for the start
inline constexpr std::uint8_t Logging = 0x80;     ///< logging
inline constexpr std::uint8_t KeptByStart = 0x72; ///< the bits a start keeps
} // namespace headerFlag

/// One linearisation point as stored.
struct StoredPoint {
  std::int16_t raw = 0;
  float value = 0;
};

/// The fields of the logger memory over a span starting at address 0.
class LoggerMemoryMap {
public:
  explicit LoggerMemoryMap(std::span<std::uint8_t> memory) : bytes_(memory) {}
  std::span<std::uint8_t> bytes() const { return bytes_; }

  // Setup header.
  std::int32_t startTime() const;
  void setStartTime(std::int32_t clock) const;
  std::uint16_t interval() const;
  void setInterval(std::uint16_t seconds) const;
  std::uint8_t flags() const;
  void setFlags(std::uint8_t flags) const;
  std::uint16_t logPointer() const;
  void setLogPointer(std::uint16_t pointer) const;
  std::int32_t loggerClock() const;
  void setLoggerClock(std::int32_t clock) const;
  QString title() const;
  /// At most 34 characters; the field is cleared first.
  void setTitle(const QString &title) const;

  // Logger calibration block.
  std::int32_t loggerCalibrationDate() const;
  void setLoggerCalibrationDate(std::int32_t clock) const;
  float loggerOffset() const;
  void setLoggerOffset(float offset) const;
  float loggerGain() const;
  void setLoggerGain(float gain) const;
  bool loggerOffsetErased() const;
  bool loggerGainErased() const;
  /// Zeroes the 12 bytes that go with offset and gain.
  void clearCalibrationReserve() const;
  QString loggerCalibratedBy() const;
  void setLoggerCalibratedBy(const QString &text) const;
  std::uint8_t loggerCalibrationMonths() const;
  void setLoggerCalibrationMonths(std::uint8_t months) const;
  std::uint16_t loggerArticle() const;
  void setLoggerArticle(std::uint16_t article) const;
  std::int32_t loggerSerial() const;
  void setLoggerSerial(std::int32_t serial) const;

  // Sensor block.
  std::span<std::uint8_t> sensorBlock() const;
  std::int32_t sensorCalibrationDate() const;
  void setSensorCalibrationDate(std::int32_t clock) const;
  QString unit() const;
  /// At most 20 characters; the field is cleared first.
  void setUnit(const QString &unit) const;
  bool sensorBlockBlank() const;
  float sensorOffset() const;
  void setSensorOffset(float offset) const;
  float sensorGain() const;
  void setSensorGain(float gain) const;
  bool sensorOffsetErased() const;
  bool sensorGainErased() const;
  std::int16_t pointCount() const;
  void setPointCount(std::int16_t count) const;
  /// Point k, 1 to 30.
  StoredPoint point(int k) const;
  void setPoint(int k, StoredPoint point) const;
  /// 0 lower, 1 upper end of the measuring range.
  float range(int which) const;
  void setRange(int which, float value) const;
  QString sensorCalibratedBy() const;
  void setSensorCalibratedBy(const QString &text) const;
  std::uint8_t sensorCalibrationMonths() const;
  void setSensorCalibrationMonths(std::uint8_t months) const;

private:
  QString text(int address, int maxLength) const;
  void setText(int address, int fieldLength, int maxLength, const QString &text) const;

  std::span<std::uint8_t> bytes_;
};

/// The fields of the 255-byte sensor identity block.
class SensorIdentityMap {
public:
  explicit SensorIdentityMap(std::span<std::uint8_t> block) : bytes_(block) {}
  std::uint16_t article() const;
  void setArticle(std::uint16_t article) const;
  std::uint32_t serial() const;
  void setSerial(std::uint32_t serial) const;
  std::int32_t calibrationDate() const;
  std::int16_t pointCount() const;
  /// Offsets 12 to 230: unit text to upper range end, as at memory 110.
  std::span<std::uint8_t> copyArea() const;

private:
  std::span<std::uint8_t> bytes_;
};

} // namespace kv
