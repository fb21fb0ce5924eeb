#include "plugin/LoggerMemoryMap.h"

#include "platform/Cp1252.h"
#include "platform/LittleEndian.h"

#include <algorithm>
#include <stdexcept>

namespace kv {

using namespace memory;

namespace {
void checkPoint(int k) {
  if (k < 1 || k > MaxPoints)
    throw std::out_of_range("linearisation point outside 1 to 30");
}
} // namespace

// ---- Setup header ----

std::int32_t LoggerMemoryMap::startTime() const {
  return le::getI32(bytes_, StartTime);
}
void LoggerMemoryMap::setStartTime(std::int32_t clock) const {
  le::putI32(bytes_, StartTime, clock);
}
std::uint16_t LoggerMemoryMap::interval() const {
  return le::getU16(bytes_, Interval);
}
void LoggerMemoryMap::setInterval(std::uint16_t seconds) const {
  le::putU16(bytes_, Interval, seconds);
}
std::uint8_t LoggerMemoryMap::flags() const {
  return le::getU8(bytes_, Flags);
}
void LoggerMemoryMap::setFlags(std::uint8_t flags) const {
  le::putU8(bytes_, Flags, flags);
}
std::uint16_t LoggerMemoryMap::logPointer() const {
  return le::getU16(bytes_, LogPointer);
}
void LoggerMemoryMap::setLogPointer(std::uint16_t pointer) const {
  le::putU16(bytes_, LogPointer, pointer);
}
std::int32_t LoggerMemoryMap::loggerClock() const {
  return le::getI32(bytes_, LoggerClock);
}
void LoggerMemoryMap::setLoggerClock(std::int32_t clock) const {
  le::putI32(bytes_, LoggerClock, clock);
}
QString LoggerMemoryMap::title() const {
  return text(Title, TitleMax);
}
void LoggerMemoryMap::setTitle(const QString &title) const {
  setText(Title, TitleField, TitleMax, title);
}

// ---- Logger calibration block ----

std::int32_t LoggerMemoryMap::loggerCalibrationDate() const {
  return le::getI32(bytes_, LoggerCalibrationDate);
}
void LoggerMemoryMap::setLoggerCalibrationDate(std::int32_t clock) const {
  le::putI32(bytes_, LoggerCalibrationDate, clock);
}
float LoggerMemoryMap::loggerOffset() const {
  return le::getF32(bytes_, LoggerOffset);
}
void LoggerMemoryMap::setLoggerOffset(float offset) const {
  le::putF32(bytes_, LoggerOffset, offset);
}
float LoggerMemoryMap::loggerGain() const {
  return le::getF32(bytes_, LoggerGain);
}
void LoggerMemoryMap::setLoggerGain(float gain) const {
  le::putF32(bytes_, LoggerGain, gain);
}
bool LoggerMemoryMap::loggerOffsetErased() const {
  return le::isErased(bytes_, LoggerOffset, 4);
}
bool LoggerMemoryMap::loggerGainErased() const {
  return le::isErased(bytes_, LoggerGain, 4);
}
void LoggerMemoryMap::clearCalibrationReserve() const {
  le::checkRange(bytes_.size(), ClearedWithCalibration, ClearedSize);
  std::fill_n(bytes_.begin() + ClearedWithCalibration, ClearedSize, std::uint8_t{0});
}
QString LoggerMemoryMap::loggerCalibratedBy() const {
  return text(LoggerCalibratedBy, CalibratedByMax);
}
void LoggerMemoryMap::setLoggerCalibratedBy(const QString &text) const {
  setText(LoggerCalibratedBy, CalibratedByMax, CalibratedByMax, text);
}
std::uint8_t LoggerMemoryMap::loggerCalibrationMonths() const {
  return le::getU8(bytes_, LoggerCalibrationMonths);
}
void LoggerMemoryMap::setLoggerCalibrationMonths(std::uint8_t months) const {
  le::putU8(bytes_, LoggerCalibrationMonths, months);
}
std::uint16_t LoggerMemoryMap::loggerArticle() const {
  return le::getU16(bytes_, LoggerArticle);
}
void LoggerMemoryMap::setLoggerArticle(std::uint16_t article) const {
  le::putU16(bytes_, LoggerArticle, article);
}
std::int32_t LoggerMemoryMap::loggerSerial() const {
  return le::getI32(bytes_, LoggerSerial);
}
void LoggerMemoryMap::setLoggerSerial(std::int32_t serial) const {
  le::putI32(bytes_, LoggerSerial, serial);
}

// ---- Sensor block ----

std::span<std::uint8_t> LoggerMemoryMap::sensorBlock() const {
  le::checkRange(bytes_.size(), SensorBlock, SensorBlockSize);
  return bytes_.subspan(SensorBlock, SensorBlockSize);
}
std::int32_t LoggerMemoryMap::sensorCalibrationDate() const {
  return le::getI32(bytes_, SensorCalibrationDate);
}
void LoggerMemoryMap::setSensorCalibrationDate(std::int32_t clock) const {
  le::putI32(bytes_, SensorCalibrationDate, clock);
}
QString LoggerMemoryMap::unit() const {
  return text(Unit, UnitMax);
}
void LoggerMemoryMap::setUnit(const QString &unit) const {
  setText(Unit, UnitField, UnitMax, unit);
}
bool LoggerMemoryMap::sensorBlockBlank() const {
  return le::getU8(bytes_, BlankMark) == 0xFF;
}
float LoggerMemoryMap::sensorOffset() const {
  return le::getF32(bytes_, SensorOffset);
}
void LoggerMemoryMap::setSensorOffset(float offset) const {
  le::putF32(bytes_, SensorOffset, offset);
}
float LoggerMemoryMap::sensorGain() const {
  return le::getF32(bytes_, SensorGain);
}
void LoggerMemoryMap::setSensorGain(float gain) const {
  le::putF32(bytes_, SensorGain, gain);
}
bool LoggerMemoryMap::sensorOffsetErased() const {
  return le::isErased(bytes_, SensorOffset, 4);
}
bool LoggerMemoryMap::sensorGainErased() const {
  return le::isErased(bytes_, SensorGain, 4);
}
std::int16_t LoggerMemoryMap::pointCount() const {
  return le::getI16(bytes_, PointCount);
}
void LoggerMemoryMap::setPointCount(std::int16_t count) const {
  le::putI16(bytes_, PointCount, count);
}
StoredPoint LoggerMemoryMap::point(int k) const {
  checkPoint(k);
  return {le::getI16(bytes_, static_cast<std::size_t>(linearisationPoint(k))),
          le::getF32(bytes_, static_cast<std::size_t>(linearisationPoint(k) + 2))};
}
void LoggerMemoryMap::setPoint(int k, StoredPoint point) const {
  checkPoint(k);
  le::putI16(bytes_, static_cast<std::size_t>(linearisationPoint(k)), point.raw);
  le::putF32(bytes_, static_cast<std::size_t>(linearisationPoint(k) + 2), point.value);
}
float LoggerMemoryMap::range(int which) const {
  return le::getF32(bytes_, which == 0 ? RangeLow : RangeHigh);
}
void LoggerMemoryMap::setRange(int which, float value) const {
  le::putF32(bytes_, which == 0 ? RangeLow : RangeHigh, value);
}
QString LoggerMemoryMap::sensorCalibratedBy() const {
  return text(SensorCalibratedBy, CalibratedByMax);
}
void LoggerMemoryMap::setSensorCalibratedBy(const QString &text) const {
  setText(SensorCalibratedBy, CalibratedByMax, CalibratedByMax, text);
}
std::uint8_t LoggerMemoryMap::sensorCalibrationMonths() const {
  return le::getU8(bytes_, SensorCalibrationMonths);
}
void LoggerMemoryMap::setSensorCalibrationMonths(std::uint8_t months) const {
  le::putU8(bytes_, SensorCalibrationMonths, months);
}

// ---- Texts ----

QString LoggerMemoryMap::text(int address, int maxLength) const {
  le::checkRange(bytes_.size(), static_cast<std::size_t>(address), static_cast<std::size_t>(maxLength));
  const auto *begin = reinterpret_cast<const char *>(bytes_.data() + address);
  int length = 0;
  while (length < maxLength && begin[length] != 0)
    ++length;
  return fromCp1252(std::string_view(begin, static_cast<std::size_t>(length)));
}

void LoggerMemoryMap::setText(int address, int fieldLength, int maxLength, const QString &text) const {
  le::checkRange(bytes_.size(), static_cast<std::size_t>(address), static_cast<std::size_t>(fieldLength));
  const QByteArray encoded = toCp1252(text.left(maxLength));
  const auto field = bytes_.subspan(static_cast<std::size_t>(address), static_cast<std::size_t>(fieldLength));
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  std::copy_n(encoded.constData(), std::min<qsizetype>(encoded.size(), std::min(fieldLength, maxLength)),
              field.begin());
}

// ---- Sensor identity block ----

std::uint16_t SensorIdentityMap::article() const {
  return le::getU16(bytes_, IdArticle);
}
void SensorIdentityMap::setArticle(std::uint16_t article) const {
  le::putU16(bytes_, IdArticle, article);
}
std::uint32_t SensorIdentityMap::serial() const {
  return le::getU32(bytes_, IdSerial);
}
void SensorIdentityMap::setSerial(std::uint32_t serial) const {
  le::putU32(bytes_, IdSerial, serial);
}
std::int32_t SensorIdentityMap::calibrationDate() const {
  return le::getI32(bytes_, IdCalibrationDate);
}
std::int16_t SensorIdentityMap::pointCount() const {
  return le::getI16(bytes_, IdPointCount);
}
std::span<std::uint8_t> SensorIdentityMap::copyArea() const {
  le::checkRange(bytes_.size(), IdCopyStart, IdCopySize);
  return bytes_.subspan(IdCopyStart, IdCopySize);
}

} // namespace kv
