#pragma once
// The Kalvor loggers' wire protocol as pure functions over bytes: command
// frames, the checks of acknowledgements, echoes and terminators, the decoders
// of the identify and raw-value answers, and the unpacking of the 12-bit
// samples. No port, no clock: TKalvorLogger paces the bytes and calls these,
// and the tests feed them byte strings.

#include <QString>
#include <array>
#include <cstdint>
#include <span>

namespace kv::wire {

inline constexpr std::uint8_t kFrameStart = 0x01;
inline constexpr std::uint8_t kAddress = 0x85;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kPoll = 0x37;
inline constexpr std::uint8_t kTerminator = 0x04;

/// Command indexes; the letter sent depends on the generation.
enum Command : int {
  cmdIdentify = 0,
  cmdRawValue = 1,
  cmdStart = 2,
  cmdReadMemory = 3,
  cmdReadCalibration = 4,
  cmdWriteCalibration = 5,
  cmdUnused6 = 6,
  cmdReadSensorHead = 7,
  cmdWriteSensorHead = 8,
  cmdReadSensorId = 9,
  cmdUnused10 = 10,
  cmdUnused11 = 11,
};
inline constexpr int kCommandCount = 12;

/// What a check of received bytes says.
enum class Parse {
  complete, ///< the answer is there and right
  wrong,    ///< the answer is there and wrong
  needMore, ///< too few bytes yet
};

/// Generation of a logger from its firmware major version: 0 to 3.
int generationOfMajor(int major);

/// Letter of a command: table A for generation 0, table B for the others;
/// 0 for an index outside 0 to 11.
std::uint8_t commandLetter(int generation, int index);

/// The three bytes sent for a command.
std::array<std::uint8_t, 3> commandFrame(std::uint8_t letter);

/// The logger's acknowledgement of a command: 0x06 0x85 letter.
Parse checkAcknowledge(std::span<const std::uint8_t> received, std::uint8_t letter);

/// The echo of one byte of a block write.
Parse checkEcho(std::span<const std::uint8_t> received, std::uint8_t sent);

/// The terminator 0x04 that ends a block write.
Parse checkTerminator(std::span<const std::uint8_t> received);

/// The identify answer: minor version, major version, memory size in KiB.
struct IdentifyAnswer {
  int versionMinor = 0;
  int versionMajor = 1;
  int generation = 0;
  int memorySize = 2048; ///< bytes
  int firmwareVersion() const { return versionMajor * 256 + versionMinor; }
};

/// Decodes the identify answer: exactly three bytes. More bytes, a memory
/// size of 0, one without room for a sample or one above imageSize are wrong.
Parse decodeIdentify(std::span<const std::uint8_t> received, int imageSize, IdentifyAnswer &answer);

/// Decodes the raw-value answer: two bytes, low first, 12 bits kept.
Parse decodeRawValue(std::span<const std::uint8_t> received, int &raw);

/// The two samples of a full group of three bytes.
struct SamplePair {
  int even;
  int odd;
};
inline SamplePair unpackGroup(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  return {(b2 & 0xF0) * 16 + b0, (b2 & 0x0F) * 256 + b1};
}
/// A last sample alone in an incomplete group keeps its high nibble in b1.
inline int unpackLoneEven(std::uint8_t b0, std::uint8_t b1) {
  return (b1 & 0xF0) * 16 + b0;
}

/// Unpacks count samples from the sample bytes of the memory, starting at
/// ring position start of a ring of capacity samples (wrapping to 0), and
/// hands each to sink(index, raw) in list order. Bytes beyond the span read
/// as 0. A template so that the conversion's loop stays one pass.
template <typename Sink>
void unpackSamples(std::span<const std::uint8_t> sampleBytes, std::int32_t capacity, std::int32_t start,
                   std::int64_t count, Sink &&sink) {
  if (count <= 0 || capacity <= 0)
    return;
  const std::uint8_t *data = sampleBytes.data();
  const auto end = static_cast<std::int64_t>(sampleBytes.size());
  auto byteAt = [&](std::int64_t offset) -> std::uint8_t { return offset < end ? data[offset] : 0; };
  std::int64_t i = start < 0 ? 0 : (start >= capacity ? capacity - 1 : start); // ring position
  std::int64_t j = 0;                                                          // list index
  while (j < count) {
    const std::int64_t g = (i / 2) * 3;
    if (!(i & 1) && j + 1 < count && i + 1 < capacity && g + 2 < end) {
      // Both samples of a full group.
      const SamplePair pair = unpackGroup(data[g], data[g + 1], data[g + 2]);
      sink(j, pair.even);
      sink(j + 1, pair.odd);
      j += 2;
      i += 2;
    } else {
      int value;
      if (i & 1)
        value = unpackGroup(0, byteAt(g + 1), byteAt(g + 2)).odd;
      else if (j == count - 1 || g + 2 >= end)
        value = unpackLoneEven(byteAt(g), byteAt(g + 1));
      else
        value = unpackGroup(byteAt(g), 0, byteAt(g + 2)).even;
      sink(j, value);
      ++j;
      ++i;
    }
    if (i >= capacity)
      i = 0;
  }
}

/// The same into raw.size() values.
void unpackSamples(std::span<const std::uint8_t> sampleBytes, std::int32_t capacity, std::int32_t start,
                   std::span<std::int16_t> raw);

/// Bytes as hex pairs for the wire log ("01 85 50"); at most limit bytes,
/// then the count of the rest.
QString hexBytes(std::span<const std::uint8_t> bytes, std::size_t limit = 64);

} // namespace kv::wire
