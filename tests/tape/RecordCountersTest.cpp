// The record counters (maximum, minimum, sum) of every path, in lanes or not,
// against the scalar reference on random records: ordinary values, zeros of
// both signs, NaN, infinities, the largest and smallest floats and day
// markers. The bits must agree.
#include "tape/RecordCounters.h"

#include "tape/ByteOrder.h"
#include "tape/TLogFileStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace kv::tapelayout;
using kv::RecordCounters;

constexpr int kRecordSize = kv::TLogFileStream::kAnalogRecordSize;
constexpr int kEntries = kv::TLogFileStream::kMaxEntries;

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult sameCounters(const RecordCounters &got, const RecordCounters &want) {
  if (sameBits(got.maximum, want.maximum) && sameBits(got.minimum, want.minimum) &&
      sameBits(got.sum, want.sum))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got max " << got.maximum << " min " << got.minimum << " sum " << got.sum << ", want max "
         << want.maximum << " min " << want.minimum << " sum " << want.sum;
}

/// A random analog record: entries, marker count and values by the mix asked for.
struct RandomRecord {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kRecordSize, 0);
  int entries = 0;
  int markers = 0;
  const std::uint8_t *first() const { return bytes.data() + kAnaEntries; }
};

float specialValue(std::mt19937 &random) {
  const float values[] = {
      0.0f,
      -0.0f,
      std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::max(),
      std::numeric_limits<float>::lowest(),
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::min(),
  };
  return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(random)];
}

RandomRecord makeRecord(std::mt19937 &random, bool full, double specialShare, double markerShare) {
  RandomRecord record;
  record.entries = full ? kEntries : std::uniform_int_distribution<int>(0, kEntries)(random);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  std::uniform_real_distribution<float> ordinary(-50.0f, 150.0f);
  std::span<std::uint8_t> bytes(record.bytes);
  for (int i = 0; i < record.entries; ++i) {
    const std::size_t at = kAnaEntries + 8 * static_cast<std::size_t>(i);
    if (i > 0 && chance(random) < markerShare) {
      kv::le::putU32(bytes, at, kDayMarkerBit | static_cast<std::uint32_t>(45000 + i));
      ++record.markers;
      continue;
    }
    kv::le::putU32(bytes, at, static_cast<std::uint32_t>(i) * 1000u);
    kv::le::putF32(bytes, at + 4, chance(random) < specialShare ? specialValue(random) : ordinary(random));
  }
  kv::le::putU16(bytes, kRcEntries, static_cast<std::uint16_t>(record.entries));
  kv::le::putU16(bytes, kRcMarkers, static_cast<std::uint16_t>(record.markers));
  return record;
}

struct Mix {
  const char *what;
  double specialShare;
  double markerShare;
};
constexpr Mix kMixes[] = {
    {"plain values", 0.0, 0.0},
    {"few special values", 0.02, 0.0},
    {"many special values", 0.3, 0.0},
    {"day markers", 0.0, 0.05},
    {"day markers and special values", 0.1, 0.05},
};

TEST(RecordCounters, ReferenceFollowsTheValuesInOrder) {
  // Hand-made: a NaN first stays the maximum and minimum; zeros keep the sign first met.
  std::vector<std::uint8_t> bytes(kRecordSize, 0);
  std::span<std::uint8_t> span(bytes);
  const float values[] = {-0.0f, 0.0f, 3.0f, -2.0f};
  for (int i = 0; i < 4; ++i)
    kv::le::putF32(span, kAnaEntries + 8 * i + 4, values[i]);
  kv::le::putU32(span, kAnaEntries + 8 * 2, kDayMarkerBit | 45000); // the 3.0 becomes a day marker
  const RecordCounters counters = kv::recordCountersReference(bytes.data() + kAnaEntries, 4);
  EXPECT_TRUE(sameBits(counters.maximum, -0.0f));
  EXPECT_TRUE(sameBits(counters.minimum, -2.0f));
  EXPECT_TRUE(sameBits(counters.sum, -2.0f));
}

TEST(RecordCounters, EveryPathAgreesWithTheReferenceOnRandomRecords) {
  std::mt19937 random(20261213);
  for (const Mix &mix : kMixes) {
    for (int round = 0; round < 300; ++round) {
      const RandomRecord record = makeRecord(random, round % 2 == 0, mix.specialShare, mix.markerShare);
      const RecordCounters want = kv::recordCountersReference(record.first(), record.entries);

      // From an empty record at once.
      RecordCounters whole;
      kv::addRecordValues(record.first(), 0, 0, record.entries, record.markers == 0, whole);
      EXPECT_TRUE(sameCounters(whole, want)) << mix.what << ", round " << round;

      // Caught up in two steps, as the writer does after a shortcut.
      const int split = std::uniform_int_distribution<int>(0, record.entries)(random);
      RecordCounters stepped;
      kv::addRecordValues(record.first(), 0, 0, split, record.markers == 0, stepped);
      kv::addRecordValues(record.first(), split, split, record.entries, record.markers == 0, stepped);
      EXPECT_TRUE(sameCounters(stepped, want)) << mix.what << ", round " << round << ", split " << split;
    }
  }
}

TEST(RecordCounters, FinisherAgreesWithTheReferenceOnRandomRecords) {
  std::mt19937 random(1213);
  for (const Mix &mix : kMixes) {
    for (int round = 0; round < 60; ++round) {
      // Groups of four full records take the side-by-side sums; the others, one by one.
      const int count = 1 + round % 9;
      std::vector<RandomRecord> records;
      std::vector<std::uint8_t *> pointers;
      for (int k = 0; k < count; ++k)
        records.push_back(makeRecord(random, round % 3 != 0, mix.specialShare, mix.markerShare));
      for (RandomRecord &record : records)
        pointers.push_back(record.bytes.data());
      kv::finishAnalogRecords(pointers.data(), count);
      for (const RandomRecord &record : records) {
        const RecordCounters want = kv::recordCountersReference(record.first(), record.entries);
        const std::span<const std::uint8_t> bytes(record.bytes);
        const RecordCounters got{kv::le::getF32(bytes, kAnaMaximum), kv::le::getF32(bytes, kAnaMinimum),
                                 kv::le::getF32(bytes, kAnaSum)};
        EXPECT_TRUE(sameCounters(got, want)) << mix.what << ", round " << round;
      }
    }
  }
}

} // namespace
