#include "tools/kvsim/SimulatedLogger.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kvsim {

using namespace kv::le;

namespace {
// Samples written in one call at most, so a logger that slept long with a
// short interval catches up in steps instead of stalling the line.
constexpr int kMaxSamplesPerAdvance = 200000;
} // namespace

SimulatedLogger::SimulatedLogger(LoggerImage image, Waveform wave, std::int64_t nextSampleIndex)
    : image_(std::move(image)), model_(image_), wave_(wave), nextSampleIndex_(nextSampleIndex) {}

int SimulatedLogger::samplesInCycle() const {
  const int start = image_.dataStart();
  const int pointer = image_.logPointer();
  if (pointer < start)
    return 0;
  const int bytes = std::min(pointer, image_.memorySize()) - start;
  return 2 * (bytes / 3) + (bytes % 3 > 0 ? 1 : 0);
}

void SimulatedLogger::beginLogging() {
  image_.setFlags(static_cast<std::uint8_t>((image_.flags() & ~flag::Waiting) | flag::Logging));
  image_.setLogPointer(image_.dataStart());
  nextSampleIndex_ = 0;
}

bool SimulatedLogger::logOneSample() {
  const int capacity = image_.capacity();
  int position = samplesInCycle();
  std::uint8_t flags = image_.flags();
  if (static_cast<std::int64_t>(image_.startField()) + image_.intervalSeconds() > INT32_MAX) {
    // The logger clock has run out of range: the logger stops.
    image_.setFlags(static_cast<std::uint8_t>(flags & ~flag::Logging));
    return false;
  }
  if (position >= capacity) {
    if (!(flags & flag::ReplaceOldest)) {
      image_.setFlags(static_cast<std::uint8_t>(flags & ~flag::Logging));
      return false;
    }
    position = 0;
    flags |= flag::Wrapped;
    image_.setFlags(flags);
  }
  image_.writeSample(position, model_.rawFor(wave_.at(static_cast<double>(nextSampleIndex_))));
  image_.setLogPointer(image_.dataStart() + LoggerImage::bytesForSamples(position + 1));
  image_.setStartField(image_.startField() + image_.intervalSeconds());
  ++nextSampleIndex_;
  if (position + 1 >= capacity && !(flags & flag::ReplaceOldest))
    image_.setFlags(static_cast<std::uint8_t>(flags & ~flag::Logging));
  return true;
}

int SimulatedLogger::advanceTo(std::int32_t now) {
  if (frozen_)
    return 0;
  const std::uint8_t flags = image_.flags();
  if ((flags & flag::Waiting) && !(flags & flag::StartButton) &&
      static_cast<std::int64_t>(now) >= static_cast<std::int64_t>(image_.startField()) + 1)
    beginLogging();
  int written = 0;
  while ((image_.flags() & flag::Logging) && written < kMaxSamplesPerAdvance &&
         static_cast<std::int64_t>(now) >= static_cast<std::int64_t>(image_.startField()) + 1) {
    if (!logOneSample())
      break;
    ++written;
  }
  return written;
}

std::optional<std::int32_t> SimulatedLogger::nextEvent() const {
  if (frozen_)
    return std::nullopt;
  const std::uint8_t flags = image_.flags();
  if ((flags & flag::Logging) || ((flags & flag::Waiting) && !(flags & flag::StartButton)))
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(image_.startField()) + 1, INT32_MAX));
  return std::nullopt;
}

int SimulatedLogger::rawReading(double now) const {
  if (fixedRaw_)
    return *fixedRaw_ & 0x0FFF;
  const double due = static_cast<double>(image_.startField()) + 1;
  const double index = static_cast<double>(nextSampleIndex_) + (now - due) / image_.intervalSeconds();
  return model_.rawFor(wave_.at(index));
}

std::vector<std::uint8_t> SimulatedLogger::memoryBlock() const {
  const auto memory = image_.memory();
  return {memory.begin(), memory.end()};
}

std::vector<std::uint8_t> SimulatedLogger::calibrationBlock() const {
  const auto memory = image_.memory().subspan(address::LoggerCalibration, address::LoggerCalibrationReadSize);
  return {memory.begin(), memory.end()};
}

std::vector<std::uint8_t> SimulatedLogger::sensorHeadBlock() const {
  const auto memory = image_.memory().subspan(address::SensorBlock, address::SensorBlockSize);
  return {memory.begin(), memory.end()};
}

std::vector<std::uint8_t> SimulatedLogger::sensorIdentityBlock() const {
  const auto identity = image_.sensorIdentity();
  return {identity.begin(), identity.end()};
}

void SimulatedLogger::hostStarted(std::int32_t now) {
  const std::uint8_t flags = image_.flags();
  nextSampleIndex_ = 0;
  if (flags & flag::Waiting)
    advanceTo(now);
  else if (!frozen_) {
    beginLogging();
    advanceTo(now);
  }
}

bool SimulatedLogger::pressStartButton(std::int32_t now) {
  const std::uint8_t flags = image_.flags();
  if (!(flags & flag::Waiting) || !(flags & flag::StartButton))
    return false;
  image_.setStartField(now - 1);
  beginLogging();
  advanceTo(now);
  return true;
}

bool SimulatedLogger::pressStopButton() {
  const std::uint8_t flags = image_.flags();
  if (!(flags & flag::StopButton) || !(flags & flag::Logging))
    return false;
  image_.setFlags(static_cast<std::uint8_t>(flags & ~flag::Logging));
  return true;
}

} // namespace kvsim
