#include "tools/kvsim/ImageBuilder.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <stdexcept>

namespace kvsim {

using namespace kv::le;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

void require(bool condition, const std::string &message) {
  if (!condition)
    throw std::invalid_argument(message);
}

std::int32_t clockValue(std::int64_t value, const char *what) {
  require(value >= INT32_MIN && value <= INT32_MAX,
          std::string(what) + " lies outside the logger clock's range (1932 to 2068)");
  return static_cast<std::int32_t>(value);
}

std::string defaultWave(const ArticleInfo &info, double low, double high) {
  char text[96];
  switch (info.kind) {
  case SensorKind::Temperature:
    return "sine:20,5";
  case SensorKind::Humidity:
    return "sine:50,20";
  case SensorKind::Other:
    break;
  }
  std::snprintf(text, sizeof text, "sine:%.6g,%.6g", (low + high) / 2, (high - low) / 5);
  return text;
}

void writeSensorBlock(LoggerImage &image, const ImageSetup &setup, const ArticleInfo &info,
                      std::int32_t calibrationDate) {
  auto memory = image.memory();
  if (!setup.sensorConnected) {
    std::fill_n(memory.begin() + address::SensorBlock, address::SensorBlockSize, std::uint8_t{0xFF});
    return;
  }
  const std::vector<CurvePoint> points = setup.points.value_or(info.table);
  require(points.size() <= static_cast<std::size_t>(kMaxLinearisationPoints),
          "a sensor holds at most 30 linearisation points");
  const auto range = setup.range.value_or(std::make_pair(info.rangeLow, info.rangeHigh));
  std::fill_n(memory.begin() + address::SensorBlock, address::SensorBlockSize, std::uint8_t{0});
  putI32(memory, address::SensorCalibrationDate, calibrationDate);
  image.putText(address::Unit, kUnitLength, setup.unit.value_or(info.unitCp1252));
  putF32(memory, address::SensorOffset, static_cast<float>(setup.sensorOffset));
  putF32(memory, address::SensorGain, static_cast<float>(setup.sensorGain));
  putI16(memory, address::PointCount, static_cast<std::int16_t>(points.size()));
  for (std::size_t k = 1; k <= points.size(); ++k) {
    const CurvePoint &point = points[k - 1];
    require(point.raw >= INT16_MIN && point.raw <= INT16_MAX,
            "a linearisation point's raw value must fit 16 bits");
    const int at = address::linearisationPoint(static_cast<int>(k));
    putI16(memory, static_cast<std::size_t>(at), static_cast<std::int16_t>(point.raw));
    putF32(memory, static_cast<std::size_t>(at + 2), static_cast<float>(point.value));
  }
  putF32(memory, address::RangeLow, static_cast<float>(range.first));
  putF32(memory, address::RangeHigh, static_cast<float>(range.second));
  image.putText(address::SensorCalibratedBy, kCalibratedByLength, setup.calibratedBy);
  putU8(memory, address::SensorCalibrationMonths, static_cast<std::uint8_t>(setup.calibrationMonths));
}

void checkSetup(const ImageSetup &setup) {
  require(setup.generation >= 0 && setup.generation <= 3, "the generation must be 0 to 3");
  if (setup.versionMajor) {
    require(*setup.versionMajor >= 0 && *setup.versionMajor <= 255, "the firmware major must be 0 to 255");
    require(generationOfMajor(*setup.versionMajor) == setup.generation,
            "firmware major " + std::to_string(*setup.versionMajor) + " makes a generation " +
                std::to_string(generationOfMajor(*setup.versionMajor)) + " logger, not generation " +
                std::to_string(setup.generation));
  }
  require(setup.versionMinor >= 0 && setup.versionMinor <= 255, "the firmware minor must be 0 to 255");
  require(setup.memoryKiB >= 1 && setup.memoryKiB <= 128, "the memory size must be 1 to 128 KiB");
  require(setup.article >= 0 && setup.article <= 0xFFFF, "the article number must be 0 to 65535");
  require(!setup.sensorArticle || (*setup.sensorArticle >= 0 && *setup.sensorArticle <= 0xFFFF),
          "the sensor article number must be 0 to 65535");
  require(setup.intervalSeconds >= 1 && setup.intervalSeconds <= 43200,
          "the interval must be 1 to 43200 seconds");
  require(setup.title.size() <= static_cast<std::size_t>(kTitleLength),
          "the title holds at most 34 characters");
  require(setup.calibratedBy.size() <= static_cast<std::size_t>(kCalibratedByLength),
          "the calibrated-by text holds at most 19 characters");
  require(!setup.unit || setup.unit->size() <= static_cast<std::size_t>(kUnitLength),
          "the unit text holds at most 20 characters");
  require(setup.calibrationMonths >= 0 && setup.calibrationMonths <= 255,
          "the calibration interval must be 0 to 255 months");
  require(setup.samples >= -1, "the number of samples cannot be negative");
  const bool sensorHead = setup.generation >= 2;
  require(sensorHead || (!setup.unit && !setup.range && !setup.points && setup.sensorOffset == 0 &&
                         setup.sensorGain == 1 && setup.sensorConnected),
          "only loggers with a sensor head (generation 2 and 3) have a sensor block");
  require(setup.generation != 0 || (!setup.startButton && !setup.stopButton),
          "a generation 0 logger has no start or stop button");
  require(!setup.startButton || setup.state == LoggerState::Waiting,
          "a start by button is a logger waiting for its start");
  require(setup.state != LoggerState::Waiting || setup.samples == 0,
          "a logger waiting for its start holds no samples yet");
}

} // namespace

int channelArticle(const ImageSetup &setup) {
  return setup.generation == 2 ? setup.sensorArticle.value_or(setup.article) : setup.article;
}

void fillSensorIdentity(LoggerImage &image, int sensorArticle, std::uint32_t sensorSerialNumber) {
  auto identity = image.sensorIdentity();
  const auto memory = image.memory();
  std::fill(identity.begin(), identity.end(), std::uint8_t{0});
  if (image.generation() == 3) {
    putU16(identity, 0, static_cast<std::uint16_t>(image.article()));
    putU32(identity, 2, image.serialNumber());
  } else if (image.generation() == 2) {
    if (memory[address::BlankSensorMark] == 0xFF) {
      std::fill(identity.begin(), identity.end(), std::uint8_t{0xFF});
      return;
    }
    putU16(identity, 0, static_cast<std::uint16_t>(sensorArticle));
    putU32(identity, 2, sensorSerialNumber);
    putI32(identity, 8, getI32(memory, address::SensorCalibrationDate));
    std::copy_n(memory.begin() + address::Unit, address::RangeHigh + 4 - address::Unit,
                identity.begin() + 12);
  }
}

SimulatedLogger buildLogger(const ImageSetup &setup, std::int32_t now) {
  checkSetup(setup);
  LoggerImage image(setup.generation, setup.memoryKiB * 1024);
  image.versionMajor =
      static_cast<std::uint8_t>(setup.versionMajor.value_or(defaultMajorOfGeneration(setup.generation)));
  image.versionMinor = static_cast<std::uint8_t>(setup.versionMinor);
  auto memory = image.memory();

  const int capacity = image.capacity();
  const std::int64_t samples = setup.samples < 0 ? capacity : setup.samples;
  require(samples <= capacity || setup.replaceOldest,
          std::to_string(samples) + " samples do not fit: the memory holds " + std::to_string(capacity) +
              " (let newer samples replace older ones to wrap the memory)");
  require(samples <= INT32_MAX, "too many samples");
  const std::int64_t interval = setup.intervalSeconds;
  const bool waiting = setup.state == LoggerState::Waiting;

  // First sample: by default the newest one was taken just now, so the next
  // is due an interval from now; a logger waiting for its start time begins
  // by default in an hour.
  const std::int64_t firstSample =
      setup.firstSample ? *setup.firstSample
                        : (waiting ? static_cast<std::int64_t>(now) + 3600 : now - (samples - 1) * interval);
  const std::int32_t calibrationDate =
      setup.calibrationDate ? *setup.calibrationDate
                            : clockValue(std::max<std::int64_t>(firstSample - 30 * kSecondsPerDay, INT32_MIN),
                                         "the calibration date");

  // Logger calibration block.
  putI32(memory, address::LoggerCalibrationDate, calibrationDate);
  putF32(memory, address::LoggerOffset, static_cast<float>(setup.loggerOffset));
  putF32(memory, address::LoggerGain, static_cast<float>(setup.loggerGain));
  image.putText(address::LoggerCalibratedBy, kCalibratedByLength, setup.calibratedBy);
  putU8(memory, address::LoggerCalibrationMonths, static_cast<std::uint8_t>(setup.calibrationMonths));
  putU16(memory, address::Article, static_cast<std::uint16_t>(setup.article));
  putU32(memory, address::SerialNumber, setup.serialNumber);

  const ArticleInfo info = articleInfo(channelArticle(setup));
  if (image.hasSensorHead())
    writeSensorBlock(image, setup, info, calibrationDate);
  fillSensorIdentity(image, channelArticle(setup), setup.sensorSerialNumber);

  // Setup header.
  image.setTitle(setup.title);
  image.setIntervalSeconds(setup.intervalSeconds);
  std::uint8_t flags = 0;
  if (setup.replaceOldest)
    flags |= flag::ReplaceOldest;
  if (setup.stopButton)
    flags |= flag::StopButton;

  const ValueModel model(image);
  const double low = image.hasSensorHead() ? model.rangeLow() : info.rangeLow;
  const double high = image.hasSensorHead() ? model.rangeHigh() : info.rangeHigh;
  const double waveLength = samples >= 2 ? static_cast<double>(samples) : 100.0;
  const Waveform wave = Waveform::parse(setup.wave.value_or(defaultWave(info, low, high)), waveLength);

  if (waiting) {
    flags |= flag::Waiting;
    if (setup.startButton) {
      flags |= flag::StartButton;
      image.setStartField(now - 1);
    } else {
      image.setStartField(clockValue(firstSample - 1, "the start time"));
    }
    image.setLoggerClock(now);
    image.setLogPointer(0);
  } else {
    image.setStartField(clockValue(firstSample - 1 + samples * interval, "the last sample's time"));
    image.setLoggerClock(clockValue(firstSample, "the start time"));
    // Older samples of a wrapped memory would be overwritten anyway.
    const std::int64_t first = samples > capacity ? std::max<std::int64_t>(0, samples - 2 * capacity) : 0;
    for (std::int64_t k = first; k < samples; ++k)
      image.writeSample(static_cast<int>(k % capacity), model.rawFor(wave.at(static_cast<double>(k))));
    const std::int64_t inCycle = samples > capacity ? samples % capacity : samples;
    image.setLogPointer(image.dataStart() + LoggerImage::bytesForSamples(static_cast<int>(inCycle)));
    if (samples > capacity)
      flags |= flag::Wrapped;
    const bool full = samples >= capacity && !setup.replaceOldest;
    if (setup.state == LoggerState::Logging && !full)
      flags |= flag::Logging;
  }
  image.setFlags(flags);
  return SimulatedLogger(std::move(image), wave, waiting ? 0 : samples);
}

SimulatedLogger loadLogger(const std::vector<std::uint8_t> &memory, const ImageSetup &setup) {
  require(memory.size() >= 1024 && memory.size() <= static_cast<std::size_t>(kMaxMemorySize) &&
              memory.size() % 1024 == 0,
          "a memory image is a whole number of KiB from 1 to 128, not " + std::to_string(memory.size()) +
              " bytes");
  require(setup.generation >= 0 && setup.generation <= 3, "the generation must be 0 to 3");
  require(!setup.versionMajor || generationOfMajor(*setup.versionMajor) == setup.generation,
          "the firmware major makes a logger of another generation");
  LoggerImage image(setup.generation, static_cast<int>(memory.size()));
  std::copy(memory.begin(), memory.end(), image.memory().begin());
  image.versionMajor =
      static_cast<std::uint8_t>(setup.versionMajor.value_or(defaultMajorOfGeneration(setup.generation)));
  image.versionMinor = static_cast<std::uint8_t>(setup.versionMinor);
  const int article = setup.generation == 2 ? setup.sensorArticle.value_or(image.article()) : image.article();
  fillSensorIdentity(image, article, setup.sensorSerialNumber);

  const ValueModel model(image);
  const ArticleInfo info = articleInfo(article);
  const double low = image.hasSensorHead() ? model.rangeLow() : info.rangeLow;
  const double high = image.hasSensorHead() ? model.rangeHigh() : info.rangeHigh;
  const Waveform wave = Waveform::parse(setup.wave.value_or(defaultWave(info, low, high)), 100.0);
  SimulatedLogger logger(std::move(image), wave, 0);
  return logger;
}

} // namespace kvsim
