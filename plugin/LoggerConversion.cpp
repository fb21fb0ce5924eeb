// The conversion rules of the logger memory: reading rules of the calibration
// fields, repairs before a conversion, the table, and the dump conversion.
#include "plugin/LoggerConversion.h"

#include "plugin/KvArticles.h"
#include "plugin/LoggerWire.h"
#include "plugin/TLinTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kv {

namespace {
constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 43200;
} // namespace

std::int32_t LoggerKind::capacity() const {
  const int bytes = memorySize - dataStart();
  return bytes > 0 ? (bytes * 2) / 3 : 0;
}

TDateTime loggerClockToUtc(std::int32_t clock) {
  return kSystemEpochDate + clock / kSecondsPerDay;
}

float toSingle(double x) {
  if (std::isnan(x))
    return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(x) > std::numeric_limits<float>::max())
    return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

float rawToValue(int raw, const TLinTable &table, const ConversionSetup &setup) {
  const double x = table.Evaluate(raw);
  if (!std::isfinite(x))
    return 0;
  float v = toSingle((x + setup.sensorOffset) * setup.sensorGain);
  if (!std::isfinite(v))
    return 0;
  v = toSingle((static_cast<double>(v) + setup.loggerOffset) * setup.loggerGain);
  if (!std::isfinite(v))
    return 0;
  if (v > setup.high)
    v = setup.high;
  if (v < setup.low)
    v = setup.low;
  if (setup.fahrenheit)
    v = toSingle(v * 9.0 / 5.0 + 32.0);
  return std::isfinite(v) ? v : 0.0f;
}

// ---------------------------------------------------------------------------
// Reading rules

int LoggerConversion::loggerArticle() const {
  const std::uint16_t value = memory_.loggerArticle();
  return value == 0xFFFF ? 0 : value;
}

int LoggerConversion::sensorArticle() const {
  const std::uint16_t value = sensorId_.article();
  return value == 0xFFFF ? 0 : value;
}

float LoggerConversion::offset(bool sensor) const {
  if (sensor)
    return kind_.hasSensorHead() ? memory_.sensorOffset() : 0.0f;
  return memory_.loggerOffset();
}

float LoggerConversion::gain(bool sensor) const {
  float value = 1;
  if (sensor)
    value = kind_.hasSensorHead() ? memory_.sensorGain() : 1.0f;
  else
    value = memory_.loggerGain();
  return value == 0 ? 1.0f : value;
}

float LoggerConversion::storedRange(int which) const {
  if (kind_.hasSensorHead())
    return memory_.range(which);
  const TArticleInfo info = ArticleInfo(loggerArticle());
  return which == 0 ? info.RangeLow : info.RangeHigh;
}

bool LoggerConversion::isTemperatureSensor() const {
  // A sensor head decides by its own article; a humidity head on a logger
  // with a temperature article is not a temperature sensor.
  return IsTemperatureArticle(kind_.hasSensorHead() ? sensorArticle() : loggerArticle());
}

float LoggerConversion::toDisplayUnit(float x) const {
  if (fahrenheit())
    return toSingle(x * 9.0 / 5.0 + 32.0);
  return x;
}

float LoggerConversion::fromDisplayUnit(float x) const {
  if (fahrenheit())
    return toSingle((x - 32.0) * 5.0 / 9.0);
  return x;
}

std::uint16_t LoggerConversion::intervalSeconds() const {
  return static_cast<std::uint16_t>(std::clamp<int>(memory_.interval(), kMinInterval, kMaxInterval));
}

// ---------------------------------------------------------------------------
// Repairs

void LoggerConversion::validateLoggerCalibration() const {
  if (loggerArticle() <= 2)
    memory_.setLoggerArticle(kind_.memorySize > 2048 ? 18501 : 18500);
  if (memory_.loggerOffsetErased() || memory_.loggerGainErased()) {
    const auto block = memory_.bytes().subspan(memory::Calibration, memory::CalibrationWriteSize);
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    memory_.setLoggerGain(1);
    memory_.clearCalibrationReserve();
    return;
  }
  // Not-a-number fails the magnitude checks as well.
  if (!(std::fabs(memory_.loggerOffset()) <= 1e10f)) {
    memory_.setLoggerOffset(0);
    memory_.clearCalibrationReserve();
  }
  const float value = std::fabs(memory_.loggerGain());
  if (value != 0 && !(value >= 1e-10f && value <= 1e10f)) {
    memory_.setLoggerGain(1);
    memory_.clearCalibrationReserve();
  }
}

void LoggerConversion::resetSensorBlock() const {
  const std::span<std::uint8_t> block = memory_.sensorBlock();
  std::fill(block.begin(), block.end(), std::uint8_t{0});
  memory_.setSensorGain(1);
  memory_.setRange(0, 0);
  memory_.setRange(1, 100);
}

bool LoggerConversion::validateSensorHead() const {
  if (!kind_.hasSensorHead())
    return true;
  bool valid = true;
  if (memory_.sensorBlockBlank()) {
    resetSensorBlock();
    valid = false;
  }
  if (memory_.sensorOffsetErased() || memory_.sensorGainErased()) {
    resetSensorBlock();
    return valid;
  }
  if (!(std::fabs(memory_.sensorOffset()) <= 1e10f))
    memory_.setSensorOffset(0);
  const float value = std::fabs(memory_.sensorGain());
  if (value != 0 && !(value >= 1e-10f && value <= 1e10f))
    memory_.setSensorGain(1);
  if (memory_.pointCount() > memory::MaxPoints)
    memory_.setPointCount(0);
  if (memory_.range(0) == 0 && memory_.range(1) == 0) {
    const std::int16_t n = memory_.pointCount();
    float low = 0, high = 100;
    if (n >= 1) {
      const float first = memory_.point(1).value;
      const float last = memory_.point(n).value;
      if (std::isfinite(first) && std::isfinite(last)) {
        low = std::min(first, last);
        high = std::max(first, last);
      }
    }
    // The ends are in the sensor's stored unit already.
    memory_.setRange(0, low);
    memory_.setRange(1, high);
  }
  return valid;
}

void LoggerConversion::buildLinTable(TLinTable &table) const {
  if (kind_.hasSensorHead()) {
    table.Clear();
    const std::int16_t n = memory_.pointCount();
    for (int k = 1; k <= std::min<int>(n, memory::MaxPoints); ++k) {
      const StoredPoint point = memory_.point(k);
      table.Add(static_cast<float>(point.raw), point.value);
    }
    table.Normalize();
    return;
  }
  // An article without a table passes raw values unchanged (no table is kept
  // over from the logger connected before).
  LoadArticleTable(table, ArticleInfo(loggerArticle()).Linearisation);
}

// ---------------------------------------------------------------------------
// Conversion

ConversionSetup LoggerConversion::setup() const {
  ConversionSetup result;
  const bool sensorHead = kind_.hasSensorHead();
  result.sensorOffset = sensorHead ? offset(true) : 0.0;
  result.sensorGain = sensorHead ? gain(true) : 1.0;
  result.loggerOffset = offset(false);
  result.loggerGain = gain(false);
  result.low = storedRange(0);
  result.high = storedRange(1);
  result.fahrenheit = fahrenheit();
  return result;
}

SampleSpan LoggerConversion::sampleSpan() const {
  const int d = kind_.dataStart();
  const int p = memory_.logPointer();
  const int e = p < d ? d : std::min(p, kind_.memorySize);
  const int b = e - d;
  const std::int32_t c = kind_.capacity();
  // A single byte left at the end of the memory holds no sample (its second
  // half would lie past the memory), so the count never exceeds the capacity.
  const int n = std::min(2 * (b / 3) + (b % 3 > 0 ? 1 : 0), c);
  if ((memory_.flags() & headerFlag::Wrapped) && c > 0)
    return {c - 1, (n + 1) % c};
  return {n, 0};
}

void LoggerConversion::convert(const TLinTable &table, SampleSpan span, plugin::TLoggedValues &values) const {
  const std::int32_t n = span.count;
  values.SetCount(n);
  values.Interval = intervalSeconds() / kSecondsPerDay;
  // The logger clock counts UTC seconds, so the times are reckoned in UTC:
  // local arithmetic would shift samples across a daylight-saving change.
  values.FirstTime = loggerClockToUtc(memory_.startTime()) + 1.0 / kSecondsPerDay - values.Interval * n;
  if (n <= 0)
    return;
  // Every sample is one of 4096 readings: convert each reading once.
  std::array<float, 4096> lookup;
  const ConversionSetup conversion = setup();
  for (int raw = 0; raw < 4096; ++raw)
    lookup[static_cast<std::size_t>(raw)] = rawToValue(raw, table, conversion);
  const auto sampleBytes =
      memory_.bytes().subspan(static_cast<std::size_t>(kind_.dataStart()),
                              static_cast<std::size_t>(kind_.memorySize - kind_.dataStart()));
  plugin::TLoggedValues::Item *out = values.Data();
  wire::unpackSamples(sampleBytes, kind_.capacity(), span.startPosition, n, [&](std::int64_t j, int raw) {
    out[j] = {lookup[static_cast<std::size_t>(raw)], static_cast<std::int16_t>(raw)};
  });
}

} // namespace kv
