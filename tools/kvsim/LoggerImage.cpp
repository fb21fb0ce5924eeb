#include "tools/kvsim/LoggerImage.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <stdexcept>

namespace kvsim {

using namespace kv::le;

int generationOfMajor(int major) {
  if (major < 3)
    return 0;
  if (major < 50)
    return 1;
  if (major < 80)
    return 2;
  if (major < 100)
    return 3;
  return 0;
}

int defaultMajorOfGeneration(int generation) {
  static constexpr int majors[4] = {2, 20, 55, 85};
  return generation >= 0 && generation <= 3 ? majors[generation] : 2;
}

LoggerImage::LoggerImage(int generation, int memorySize) : generation_(generation) {
  if (generation < 0 || generation > 3)
    throw std::invalid_argument("generation must be 0 to 3");
  if (memorySize < 1024 || memorySize > kMaxMemorySize || memorySize % 1024 != 0)
    throw std::invalid_argument("memory size must be a whole number of KiB from 1 to 128");
  memory_.assign(static_cast<std::size_t>(memorySize), 0);
  versionMajor = static_cast<std::uint8_t>(defaultMajorOfGeneration(generation));
}

std::array<std::uint8_t, 3> LoggerImage::identifyAnswer() const {
  return {versionMinor, versionMajor, static_cast<std::uint8_t>(memorySize() / 1024)};
}

std::int32_t LoggerImage::startField() const {
  return getI32(memory_, address::StartTime);
}
void LoggerImage::setStartField(std::int32_t clock) {
  putI32(memory_, address::StartTime, clock);
}

int LoggerImage::intervalSeconds() const {
  return std::max<int>(1, getU16(memory_, address::Interval));
}
void LoggerImage::setIntervalSeconds(int seconds) {
  putU16(memory_, address::Interval, static_cast<std::uint16_t>(seconds));
}

std::uint8_t LoggerImage::flags() const {
  return getU8(memory_, address::Flags);
}
void LoggerImage::setFlags(std::uint8_t flags) {
  putU8(memory_, address::Flags, flags);
}

int LoggerImage::logPointer() const {
  return getU16(memory_, address::LogPointer);
}
void LoggerImage::setLogPointer(int pointer) {
  putU16(memory_, address::LogPointer, static_cast<std::uint16_t>(pointer));
}

void LoggerImage::setLoggerClock(std::int32_t clock) {
  putI32(memory_, address::LoggerClock, clock);
}

void LoggerImage::setTitle(const std::string &cp1252) {
  putText(address::Title, kTitleLength, cp1252);
}
std::string LoggerImage::title() const {
  return text(address::Title, kTitleLength);
}

int LoggerImage::article() const {
  return getU16(memory_, address::Article);
}
std::uint32_t LoggerImage::serialNumber() const {
  return getU32(memory_, address::SerialNumber);
}

void LoggerImage::putText(int address, int maxLength, const std::string &cp1252) {
  checkRange(memory_.size(), static_cast<std::size_t>(address), static_cast<std::size_t>(maxLength) + 1);
  const auto length = std::min<std::size_t>(cp1252.size(), static_cast<std::size_t>(maxLength));
  std::fill_n(memory_.begin() + address, maxLength + 1, std::uint8_t{0});
  std::copy_n(cp1252.begin(), length, memory_.begin() + address);
}

std::string LoggerImage::text(int address, int maxLength) const {
  checkRange(memory_.size(), static_cast<std::size_t>(address), static_cast<std::size_t>(maxLength));
  std::string result;
  for (int i = 0; i < maxLength && memory_[address + i] != 0; ++i)
    result += static_cast<char>(memory_[address + i]);
  return result;
}

int LoggerImage::bytesForSamples(int count) {
  return 3 * (count / 2) + (count % 2 ? 2 : 0);
}

void LoggerImage::writeSample(int position, int raw) {
  if (position < 0 || position >= capacity())
    throw std::out_of_range("sample position outside the memory");
  raw &= 0x0FFF;
  const int group = dataStart() + (position / 2) * 3;
  if (position % 2 == 0) {
    // b0 and the high nibble in b1; b2 stays until the odd partner packs the group.
    putU8(memory_, group, static_cast<std::uint8_t>(raw));
    putU8(memory_, group + 1, static_cast<std::uint8_t>((raw >> 8) << 4));
  } else {
    const int even = memory_[group] | ((memory_[group + 1] >> 4) << 8);
    putU8(memory_, group + 1, static_cast<std::uint8_t>(raw));
    putU8(memory_, group + 2, static_cast<std::uint8_t>(((even >> 8) << 4) | (raw >> 8)));
  }
}

int LoggerImage::readSample(int position, bool lone) const {
  const int group = dataStart() + (position / 2) * 3;
  const std::uint8_t b0 = getU8(memory_, group);
  const std::uint8_t b1 = getU8(memory_, group + 1);
  if (lone && position % 2 == 0)
    return (b1 & 0xF0) * 16 + b0;
  const std::uint8_t b2 = getU8(memory_, group + 2);
  if (position % 2 == 1)
    return (b2 & 0x0F) * 256 + b1;
  return (b2 & 0xF0) * 16 + b0;
}

} // namespace kvsim
