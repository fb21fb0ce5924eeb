// The conversion rules over bare memory images, without a logger object: the
// reading rules of the calibration fields and the samples a dump holds.
#include "plugin/LoggerConversion.h"

#include "LoggerTestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using kv::LoggerConversion;
using kv::LoggerKind;
using namespace kvtest;

struct Memory {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(8192, 0);
  std::array<std::uint8_t, kv::memory::IdSize> sensorId{};
  LoggerConversion rules(int generation, int memorySize = 8192) {
    return LoggerConversion(kv::LoggerMemoryMap(image), kv::SensorIdentityMap(sensorId),
                            LoggerKind{generation, memorySize, false});
  }
};

TEST(LoggerConversionRules, StoredFieldsReadWithTheLoggersRules) {
  const struct {
    const char *what;
    int generation;
    std::uint16_t article;
    float loggerGain, sensorOffset, sensorGain;
    int expectedArticle;
    float expectedLoggerGain, expectedSensorOffset, expectedSensorGain;
  } cases[] = {
      {"erased article, zero gain", 1, 0xFFFF, 0.0f, 5.0f, 2.0f, 0, 1.0f, 0.0f, 1.0f},
      {"plain logger ignores sample bytes at the sensor fields", 0, 18500, 2.5f, 5.0f, 2.0f, 18500, 2.5f,
       0.0f, 1.0f},
      {"sensor head reads its block", 2, 18540, 1.5f, 5.0f, 0.0f, 18540, 1.5f, 5.0f, 1.0f},
      {"generation 3 likewise", 3, 18540, 1.0f, -3.0f, 4.0f, 18540, 1.0f, -3.0f, 4.0f},
  };
  for (const auto &c : cases) {
    Memory memory;
    put16(memory.image, kv::memory::LoggerArticle, c.article);
    putFloat(memory.image, kv::memory::LoggerGain, c.loggerGain);
    putFloat(memory.image, kv::memory::SensorOffset, c.sensorOffset);
    putFloat(memory.image, kv::memory::SensorGain, c.sensorGain);
    const LoggerConversion rules = memory.rules(c.generation);
    EXPECT_EQ(rules.loggerArticle(), c.expectedArticle) << c.what;
    EXPECT_EQ(rules.gain(false), c.expectedLoggerGain) << c.what;
    EXPECT_EQ(rules.offset(true), c.expectedSensorOffset) << c.what;
    EXPECT_EQ(rules.gain(true), c.expectedSensorGain) << c.what;
  }
}

TEST(LoggerConversionRules, SampleSpanFromPointerAndWrapFlag) {
  const struct {
    int generation, memorySize, pointer;
    std::uint8_t flags;
    std::int32_t count, start;
  } cases[] = {
      {0, 2048, 98, 0, 0, 0},        // empty
      {0, 2048, 40, 0, 0, 0},        // pointer inside the header
      {0, 2048, 101, 0, 2, 0},       // one full group
      {0, 2048, 102, 0, 3, 0},       // a lone sample after it
      {0, 2048, 9000, 0, 1300, 0},   // pointer beyond the memory: all of it
      {0, 3072, 9000, 0, 1982, 0},   // a lone last byte of the memory holds no sample
      {0, 2048, 101, 0x01, 1299, 3}, // wrapped: capacity less one, after the current cycle
      {2, 8192, 353, 0, 0, 0},       // sensor head: data after the sensor block
      {2, 8192, 359, 0, 4, 0},
      {2, 8192, 8192, 0x01, 5225, 1}, // wrapped at the end of a cycle: sample one
  };
  for (const auto &c : cases) {
    Memory memory;
    put16(memory.image, kv::memory::LogPointer, static_cast<std::uint16_t>(c.pointer));
    memory.image[kv::memory::Flags] = c.flags;
    const kv::SampleSpan span = memory.rules(c.generation, c.memorySize).sampleSpan();
    EXPECT_EQ(span.count, c.count) << c.pointer;
    EXPECT_EQ(span.startPosition, c.start) << c.pointer;
  }
}

} // namespace
