#include "plugin/LoggerWire.h"

#include "plugin/LoggerMemoryMap.h"

#include <algorithm>

namespace kv::wire {

namespace {
// Command letters of the oldest loggers (A) and of the later ones (B).
constexpr std::array<std::uint8_t, kCommandCount> kLettersA{'P', 'A', 'N', 'S', 'k', 'K',
                                                            'I', '?', '?', '?', '?', 0x90};
constexpr std::array<std::uint8_t, kCommandCount> kLettersB{'P', 'A', 'N', 's', 'c', 'K',
                                                            'I', 'g', 'G', 'o', 'O', 0x90};
} // namespace

int generationOfMajor(int major) {
  if (major < 3)
    return 0;
  if (major <= 49)
    return 1;
  if (major <= 79)
    return 2;
  if (major <= 99)
    return 3;
  return 0;
}

std::uint8_t commandLetter(int generation, int index) {
  if (index < 0 || index >= kCommandCount)
    return 0;
  const auto &letters = generation == 0 ? kLettersA : kLettersB;
  return letters[static_cast<std::size_t>(index)];
}

std::array<std::uint8_t, 3> commandFrame(std::uint8_t letter) {
  return {kFrameStart, kAddress, letter};
}

Parse checkAcknowledge(std::span<const std::uint8_t> received, std::uint8_t letter) {
  if (received.size() < 3)
    return Parse::needMore;
  return received[0] == kAck && received[1] == kAddress && received[2] == letter ? Parse::complete
                                                                                 : Parse::wrong;
}

Parse checkEcho(std::span<const std::uint8_t> received, std::uint8_t sent) {
  if (received.empty())
    return Parse::needMore;
  return received[0] == sent ? Parse::complete : Parse::wrong;
}

Parse checkTerminator(std::span<const std::uint8_t> received) {
  if (received.empty())
    return Parse::needMore;
  return received[0] == kTerminator ? Parse::complete : Parse::wrong;
}

Parse decodeIdentify(std::span<const std::uint8_t> received, int imageSize, IdentifyAnswer &answer) {
  if (received.size() < 3)
    return Parse::needMore;
  if (received.size() > 3)
    return Parse::wrong;
  const int generation = generationOfMajor(received[1]);
  const int bytes = received[2] * 1024;
  const int dataStart =
      (generation == 2 || generation == 3) ? memory::DataStartSensorHead : memory::DataStartPlain;
  // The image holds imageSize bytes; a size it cannot hold, or one without
  // room for a sample, is not an answer the plug-in can use.
  if (bytes <= dataStart || bytes > imageSize)
    return Parse::wrong;
  answer.versionMinor = received[0];
  answer.versionMajor = received[1];
  answer.generation = generation;
  answer.memorySize = bytes;
  return Parse::complete;
}

Parse decodeRawValue(std::span<const std::uint8_t> received, int &raw) {
  if (received.size() < 2)
    return Parse::needMore;
  raw = (received[1] * 256 + received[0]) & 0x0FFF;
  return Parse::complete;
}

void unpackSamples(std::span<const std::uint8_t> sampleBytes, std::int32_t capacity, std::int32_t start,
                   std::span<std::int16_t> raw) {
  unpackSamples(sampleBytes, capacity, start, static_cast<std::int64_t>(raw.size()),
                [&](std::int64_t j, int value) {
                  raw[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(value);
                });
}

QString hexBytes(std::span<const std::uint8_t> bytes, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t shown = std::min(bytes.size(), limit);
  QString text;
  text.reserve(static_cast<qsizetype>(shown * 3 + 24));
  for (std::size_t k = 0; k < shown; ++k) {
    if (k)
      text += QLatin1Char(' ');
    text += QLatin1Char(kDigits[bytes[k] >> 4]);
    text += QLatin1Char(kDigits[bytes[k] & 0x0F]);
  }
  if (shown < bytes.size())
    text += QStringLiteral(" … (%1 bytes)").arg(bytes.size());
  return text;
}

} // namespace kv::wire
