// Bucket reports over generated tapes: sparse and dense values, gaps, values
// on bucket edges and past the last whole bucket, read over many windows and
// intervals. Every stored value inside a window must be counted in exactly one
// bucket, and every bucket with samples must have an average inside its own
// minimum and maximum. The bucket of each value is worked out here from the
// stored times alone, independently of the report's walk.
#include "tape/TReport.h"

#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using kv::TLogFileStream;

namespace {

/// 2026-03-28 00:00:00 UTC, the day before a spring daylight-saving change in Europe.
const double T0 = kv::dateTimeToSystemTime(kv::encodeDate(2026, 3, 28));

struct Stored {
  double time;
  float value;
};

/// Milliseconds are what a tape keeps; times are generated in them.
double fromMilliseconds(std::int64_t ms) {
  return T0 + static_cast<double>(ms) / 1000.0;
}

/// A channel's values for one generated tape; times ascending.
std::vector<Stored> generate(std::mt19937 &random, int pattern) {
  std::vector<Stored> values;
  std::int64_t ms = 0;
  const auto add = [&](std::int64_t at) {
    values.push_back({fromMilliseconds(at), std::uniform_real_distribution<float>(-40.0f, 120.0f)(random)});
  };
  switch (pattern % 4) {
  case 0: // dense: a value every 1 to 60 seconds, now and then a gap of hours
    for (int i = 0; i < 600; ++i) {
      ms += std::uniform_int_distribution<std::int64_t>(1, 60)(random) * 1000;
      if (random() % 50 == 0)
        ms += std::uniform_int_distribution<std::int64_t>(1, 5)(random) * 3600000;
      add(ms);
    }
    break;
  case 1: // sparse: hours apart, odd milliseconds
    for (int i = 0; i < 40; ++i) {
      ms += std::uniform_int_distribution<std::int64_t>(1000, 8 * 3600000)(random);
      add(ms);
    }
    break;
  case 2: // on a grid of 30 s, so that many values lie on bucket edges; a few at one instant
    for (int i = 0; i < 300; ++i) {
      ms += 30000;
      add(ms);
      if (random() % 40 == 0)
        add(ms);
    }
    break;
  default: // a logger's rhythm with missing stretches
    for (int i = 0; i < 400; ++i) {
      ms += 60000;
      if (random() % 30 == 0)
        ms += std::uniform_int_distribution<std::int64_t>(2, 300)(random) * 60000;
      add(ms);
    }
    break;
  }
  return values;
}

/// The stored times as the tape gives them back (whole milliseconds of UTC stamps).
std::vector<Stored> readBack(TLogFileStream &stream) {
  std::vector<Stored> stored;
  stream.startReportAll(1);
  kv::TLargeTimedArray all;
  int count = 0;
  while (!stream.fetchAll(all, count)) {
  }
  for (int i = 1; i <= count; ++i)
    stored.push_back({all[static_cast<std::size_t>(i)].Time, all[static_cast<std::size_t>(i)].Value});
  return stored;
}

/// The bucket a time falls in when buckets are [S + b*I, S + b*I + I); values
/// from the last bucket's end up to the window's end belong to the last one.
int bucketOf(double time, double start, double interval, int buckets) {
  int b = static_cast<int>(std::floor((time - start) / interval));
  while (b > 0 && time < start + b * interval)
    --b;
  while (time >= start + b * interval + interval)
    ++b;
  return std::min(b, buckets - 1);
}

} // namespace

TEST(TapeReportProperty, EveryValueInOneBucketAndAveragesInsideTheirRange) {
  kvtest::TempDir dir;
  std::mt19937 random(20261213);
  const double intervals[] = {1.0, 30.0, 60.0, 45.5, 600.0, 3600.0, 7200.0, 86400.0};
  for (int tape = 0; tape < 16; ++tape) {
    const QString path = dir.file(QStringLiteral("gen%1.!ld").arg(tape));
    std::vector<Stored> values = generate(random, tape);
    {
      TLogFileStream writer(path, TLogFileStream::smCreate);
      for (const Stored &v : values)
        writer.addAnalogValue(1, v.time, v.value);
      writer.setStartTime(values.front().time);
      writer.setEndTime(values.back().time);
      writer.close();
    }
    TLogFileStream stream(path, TLogFileStream::smRead);
    const std::vector<Stored> stored = readBack(stream);
    ASSERT_EQ(stored.size(), values.size());
    const double first = stored.front().time;
    const double last = stored.back().time;

    for (int w = 0; w < 20; ++w) {
      const double interval = intervals[random() % std::size(intervals)];
      // Starts before, on and inside the tape, often on a stored value;
      // ends on a stored value, on the grid, or a fraction past it.
      double start = first + std::uniform_real_distribution<double>(-3.0, 0.5)(random) * interval;
      if (w % 3 == 0)
        start = stored[random() % stored.size()].time;
      if (w % 5 == 0)
        start = first;
      const double fractions[] = {0.0, 0.4, 0.5, 0.6, 0.99};
      double end = start + std::floor(std::uniform_real_distribution<double>(1.0, 400.0)(random)) * interval +
                   fractions[random() % std::size(fractions)] * interval;
      if (w % 4 == 1)
        end = last;
      if (w % 4 == 2)
        end = stored[random() % stored.size()].time;
      if (end <= start)
        end = start + 2.4 * interval;

      SCOPED_TRACE(testing::Message() << "tape " << tape << " window " << w << " start " << start - T0
                                      << " end " << end - T0 << " interval " << interval);
      double s = start;
      double e = end;
      stream.setQualifyAtLeast(static_cast<int>(random() % 3));
      stream.setQualifySpreadTime(static_cast<int>(random() % 60));
      kv::TReport report(stream, 1, s, e, interval);
      int steps = 0;
      while (!report.step())
        ASSERT_LT(++steps, 100000);
      int filled = 0;
      const kv::TLargeDataArray buckets = report.takeBuckets(filled);
      const int count = report.bucketCount();

      std::vector<int> expected(static_cast<std::size_t>(std::max(count, 0)), 0);
      int lastFilled = 0;
      for (const Stored &v : stored)
        if (count > 0 && v.time >= s && v.time <= e) {
          const int b = bucketOf(v.time, s, interval, count);
          ++expected[static_cast<std::size_t>(b)];
          lastFilled = b + 1;
        }
      ASSERT_EQ(filled, lastFilled);
      for (int b = 0; b < count; ++b) {
        SCOPED_TRACE(testing::Message() << "bucket " << b);
        ASSERT_EQ(report.sampleCount(b), expected[static_cast<std::size_t>(b)]);
        if (b >= filled)
          continue;
        // Packed elements: their fields are copied out before comparing.
        const kv::TLargeDataElement element = buckets[static_cast<std::size_t>(b) + 1];
        const int quality = element.Quality;
        const float minimum = element.Minimum, average = element.Average, maximum = element.Maximum;
        ASSERT_EQ(quality != 0, expected[static_cast<std::size_t>(b)] > 0);
        if (quality == 0)
          continue;
        ASSERT_LE(minimum, average);
        ASSERT_LE(average, maximum);
      }
    }
  }
}
