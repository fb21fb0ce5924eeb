#include "tape/TReport.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using kv::TLargeDataArray;
using kv::TLargeTimedArray;
using kv::TLogFileStream;

namespace {

constexpr double kMinute = 60.0;
constexpr double kHour = 3600.0;

/// 2024-03-04 00:00:00 UTC as a system time value.
const double T0 = kv::dateTimeToSystemTime(kv::encodeDate(2024, 3, 4));

struct Sample {
  double time;
  float value;
};

/// Writes a tape whose channels hold the given samples; tape start and end are
/// the first and last sample unless given.
void writeTape(const QString &path, const std::vector<std::vector<Sample>> &channels, double tapeStart = -1,
               double tapeEnd = -1) {
  TLogFileStream stream(path, TLogFileStream::smCreate);
  double first = 1e300, last = -1e300;
  for (std::size_t c = 0; c < channels.size(); ++c)
    for (const Sample &s : channels[c]) {
      stream.addAnalogValue(static_cast<int>(c) + 1, s.time, s.value);
      first = std::min(first, s.time);
      last = std::max(last, s.time);
    }
  stream.setStartTime(tapeStart >= 0 ? tapeStart : first);
  stream.setEndTime(tapeEnd >= 0 ? tapeEnd : last);
  stream.close();
}

std::vector<Sample> everyMinute(int count, double from = T0) {
  std::vector<Sample> samples;
  for (int m = 0; m < count; ++m)
    samples.push_back({from + m * kMinute, static_cast<float>(m)});
  return samples;
}

struct ReportRun {
  TLargeDataArray buckets;
  int count = -1;
  int fetches = 0;
  double start = 0, end = 0;
};

ReportRun runReport(TLogFileStream &stream, int channel, double start, double end, double interval) {
  ReportRun run;
  run.start = start;
  run.end = end;
  stream.startReport(channel, run.start, run.end, interval);
  do
    ++run.fetches;
  while (!stream.fetchReport(run.buckets, run.count) && run.fetches < 100000);
  return run;
}

ReportRun runReport(const QString &path, int channel, double start, double end, double interval,
                    int atLeast = 0, int spread = 0) {
  TLogFileStream stream(path, TLogFileStream::smRead);
  stream.setQualifyAtLeast(atLeast);
  stream.setQualifySpreadTime(spread);
  return runReport(stream, channel, start, end, interval);
}

struct Expected {
  float average, minimum, maximum, last;
  int quality;
};

void expectBucket(const ReportRun &run, int bucket, const Expected &e) {
  SCOPED_TRACE(testing::Message() << "bucket " << bucket);
  ASSERT_LT(static_cast<std::size_t>(bucket) + 1, run.buckets.size());
  const kv::TLargeDataElement el = run.buckets[static_cast<std::size_t>(bucket) + 1];
  EXPECT_NEAR(el.Average, e.average, 1e-4);
  EXPECT_FLOAT_EQ(el.Minimum, e.minimum);
  EXPECT_FLOAT_EQ(el.Maximum, e.maximum);
  EXPECT_FLOAT_EQ(el.Last, e.last);
  EXPECT_EQ(el.Quality, e.quality);
}

void expectEmptyBucket(const ReportRun &run, int bucket) {
  expectBucket(run, bucket, {0, 0, 0, 0, 0});
}

class TapeReport : public testing::Test {
protected:
  kvtest::TempDir dir;
  QString path = dir.file("report.!ld");
};

TEST(TapeReportArrays, ElementsArePacked) {
  EXPECT_EQ(sizeof(kv::TLargeDataElement), 17u);
  EXPECT_EQ(sizeof(kv::TLargeTimedElement), 13u);
  EXPECT_EQ(offsetof(kv::TLargeDataElement, Quality), 12u);
  EXPECT_EQ(offsetof(kv::TLargeDataElement, Last), 13u);
  EXPECT_EQ(offsetof(kv::TLargeTimedElement, Time), 4u);
}

TEST(TapeReportTime, StampsOnWholeSecondsGiveExactTimes) {
  // 2024-03-04 01:00:00.000 and .001 UTC.
  const kv::TStamp stamp{static_cast<std::uint16_t>(45355 - 2), 3600000};
  EXPECT_EQ(kv::reportTime(stamp), T0 + kHour);
  EXPECT_DOUBLE_EQ(kv::reportTime({stamp.days, 3600001}), T0 + kHour + 0.001);
}

TEST_F(TapeReport, StartMovesForwardByWholeIntervalsAndEndBack) {
  std::vector<Sample> hourly;
  for (int h = 0; h <= 10; ++h)
    hourly.push_back({T0 + h * kHour, static_cast<float>(h)});
  writeTape(path, {hourly});
  const double tapeEnd = T0 + 10 * kHour;
  struct Case {
    double start, end, wantStart, wantEnd;
    int buckets;
  } cases[] = {
      // Less than one interval before the tape start: stays.
      {T0 - 0.5 * kHour, tapeEnd, T0 - 0.5 * kHour, tapeEnd, 10}, // 10.5 buckets round to even
      // Exactly one interval before: stays (the rule moves only when the start lies further out).
      {T0 - kHour, tapeEnd, T0 - kHour, tapeEnd, 11},
      // Two and a half intervals before: moved by two.
      {T0 - 2.5 * kHour, tapeEnd, T0 - 0.5 * kHour, tapeEnd, 10},
      // Three intervals before: moved by three, onto the tape start.
      {T0 - 3 * kHour, tapeEnd, T0, tapeEnd, 10},
      // The end 3.5 intervals after the tape end: moved back by three.
      {T0, tapeEnd + 3.5 * kHour, T0, tapeEnd + 0.5 * kHour, 10},
      // Less than an interval after the tape end: stays.
      {T0, tapeEnd + 0.5 * kHour, T0, tapeEnd + 0.5 * kHour, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << (c.start - T0) / kHour << " end " << (c.end - T0) / kHour);
    const ReportRun run = runReport(path, 1, c.start, c.end, kHour);
    EXPECT_DOUBLE_EQ(run.start, c.wantStart);
    EXPECT_DOUBLE_EQ(run.end, c.wantEnd);
    EXPECT_EQ(run.buckets.size(), static_cast<std::size_t>(c.buckets) + 1);
  }
}

TEST_F(TapeReport, EmptyBucketsCountOnlyBeforeAFilledOne) {
  // Channel 1: values in hours 0 and 2 only; channel 2 keeps the tape going for ten hours.
  writeTape(path, {{{T0, 1}, {T0 + 10 * kMinute, 3}, {T0 + 2 * kHour + 30 * kMinute, 7}},
                   {{T0, 0}, {T0 + 10 * kHour, 0}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 10 * kHour, kHour);
  ASSERT_EQ(run.buckets.size(), 11u);
  EXPECT_EQ(run.count, 3) << "trailing empty buckets are not counted";
  EXPECT_EQ(+run.buckets[0].Average, 3.0f);
  // 1 for 10 minutes, then 3 for 50 minutes.
  expectBucket(run, 0, {(1 * 10 + 3 * 50) / 60.0f, 1, 3, 3, 1});
  expectEmptyBucket(run, 1);
  // Two buckets passed: nothing is held over; the average starts at the sample.
  expectBucket(run, 2, {7, 7, 7, 7, 1});
  for (int b = 3; b < 10; ++b)
    expectEmptyBucket(run, b);
}

TEST_F(TapeReport, QualityFromTheAtLeastCountAndTheSpreadTime) {
  // Hour 0: two samples 20 minutes apart; hour 1: three samples 30 minutes apart in all;
  // hour 2: two samples 30 minutes apart.
  writeTape(path, {{{T0 + 5 * kMinute, 1},
                    {T0 + 25 * kMinute, 2},
                    {T0 + 70 * kMinute, 3},
                    {T0 + 85 * kMinute, 4},
                    {T0 + 100 * kMinute, 5},
                    {T0 + 130 * kMinute, 6},
                    {T0 + 160 * kMinute, 7}}});
  struct Case {
    int atLeast, spread;
    int quality[3];
  } cases[] = {
      {0, 0, {1, 1, 1}},  {0, 100, {1, 1, 1}}, // the spread time counts from an at-least count of 2 on
      {3, 0, {2, 1, 2}},  {2, 50, {2, 1, 1}},  // 20 minutes is less than half an hour; 30 minutes is enough
      {2, 60, {2, 2, 2}}, {4, 0, {2, 2, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "at least " << c.atLeast << " spread " << c.spread);
    const ReportRun run = runReport(path, 1, T0, T0 + 3 * kHour, kHour, c.atLeast, c.spread);
    ASSERT_EQ(run.count, 3);
    for (int b = 0; b < 3; ++b)
      EXPECT_EQ(run.buckets[static_cast<std::size_t>(b) + 1].Quality, c.quality[b]) << "bucket " << b;
  }
}

TEST_F(TapeReport, ValueOnABucketBoundaryOpensTheNextBucket) {
  writeTape(path, {{{T0, 1}, {T0 + 30 * kMinute, 2}, {T0 + kHour, 5}, {T0 + 90 * kMinute, 6}},
                   {{T0 + 2 * kHour, 0}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 2 * kHour, kHour);
  ASSERT_EQ(run.count, 2);
  expectBucket(run, 0, {1.5f, 1, 2, 2, 1});
  // The held 2 enters the minimum although the 5 replaces it at the bucket start.
  expectBucket(run, 1, {5.5f, 2, 6, 6, 1});
}

TEST_F(TapeReport, ValueAtTheEndBelongsToTheLastBucket) {
  // The default window: the tape's whole span, its newest value exactly at the end.
  writeTape(path, {{{T0, 1}, {T0 + 20 * kMinute, 2}, {T0 + kHour + 40 * kMinute, 3}, {T0 + 2 * kHour, 9}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 2 * kHour, kHour);
  ASSERT_EQ(run.buckets.size(), 3u);
  ASSERT_EQ(run.count, 2);
  expectBucket(run, 0, {(1 * 20 + 2 * 40) / 60.0f, 1, 2, 2, 1});
  // 2 held for 40 minutes, 3 for 20; the 9 at the end weighs nothing but is the last value.
  expectBucket(run, 1, {(2 * 40 + 3 * 20) / 60.0f, 2, 9, 9, 1});
}

TEST_F(TapeReport, ValuesBeyondTheLastWholeBucketCountInItWithoutDuration) {
  // Window of 2.4 hours: two buckets; a value in the uncovered 0.4 hour counts
  // in the last bucket (minimum, maximum, last) but weighs nothing in its average.
  writeTape(path, {{{T0, 1}, {T0 + kHour, 2}, {T0 + 2 * kHour + 10 * kMinute, 50}, {T0 + 3 * kHour, 0}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 2.4 * kHour, kHour);
  ASSERT_EQ(run.count, 2);
  expectBucket(run, 1, {2, 1, 50, 50, 1});
}

TEST_F(TapeReport, BucketWhoseValuesCarryNoDurationAveragesThem) {
  // The last bucket's only values lie past the last whole interval: two
  // buckets are passed, so nothing is held, and the values have no duration.
  // Their plain mean is the average, never 0.
  writeTape(path, {{{T0, 1}, {T0 + 3 * kHour + 10 * kMinute, 17.5f}, {T0 + 3 * kHour + 20 * kMinute, 18.5f}},
                   {{T0 + 5 * kHour, 0}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 3 * kHour + 24 * kMinute, kHour);
  ASSERT_EQ(run.buckets.size(), 4u);
  ASSERT_EQ(run.count, 3);
  expectBucket(run, 2, {18, 17.5f, 18.5f, 18.5f, 1});

  // One value alone at the window's end, 0.4 of an interval past the grid.
  writeTape(path, {{{T0, 1}, {T0 + 3 * kHour + 24 * kMinute, 17.5f}}});
  const ReportRun single = runReport(path, 1, T0, T0 + 3 * kHour + 24 * kMinute, kHour);
  ASSERT_EQ(single.count, 3);
  expectBucket(single, 2, {17.5f, 17.5f, 17.5f, 17.5f, 1});

  // Values all at one instant inside a bucket.
  kv::TStatistic s;
  s.resetBucket(100, true);
  s.addSample(200, 4);
  s.addSample(200, 6);
  EXPECT_EQ(s.average(), 5);
}

TEST_F(TapeReport, ChannelWithoutRecordsGivesAnEmptyResultAtOnce) {
  writeTape(path, {{}, {{T0, 1}, {T0 + kHour, 2}}});
  const ReportRun run = runReport(path, 1, T0, T0 + kHour, kMinute);
  EXPECT_EQ(run.fetches, 1);
  EXPECT_EQ(run.count, 0);
  ASSERT_EQ(run.buckets.size(), 61u);
  const ReportRun none = runReport(path, 5, T0, T0 + kHour, kMinute);
  EXPECT_EQ(none.fetches, 1);
  EXPECT_EQ(none.count, 0);
}

TEST_F(TapeReport, ReportWithoutBucketsFinishesAtOnce) {
  writeTape(path, {{{T0, 1}, {T0 + kHour, 2}}});
  for (double end : {T0, T0 + 0.4 * kHour, T0 - kHour}) {
    const ReportRun run = runReport(path, 1, T0, end, kHour);
    EXPECT_EQ(run.fetches, 1);
    EXPECT_EQ(run.count, 0);
    EXPECT_TRUE(run.buckets.empty());
  }
}

TEST_F(TapeReport, WalksRecordsAndHoldsTheValueBeforeTheStart) {
  // 250 values one a minute (value = minute) in records of 100, 100 and 50 entries.
  writeTape(path, {everyMinute(250)});
  {
    const ReportRun run = runReport(path, 1, T0, T0 + 4 * kHour, kHour);
    EXPECT_EQ(run.fetches, 3) << "minute 241 in the third record lies beyond the end";
    ASSERT_EQ(run.count, 4);
    expectBucket(run, 0, {29.5f, 0, 59, 59, 1});
    expectBucket(run, 1, {89.5f, 59, 119, 119, 1});
    expectBucket(run, 2, {149.5f, 119, 179, 179, 1});
    // Minute 240 lies exactly at the end.
    expectBucket(run, 3, {209.5f, 179, 240, 240, 1});
  }
  {
    // Starting at minute 150: the first record lies wholly before the window and is skipped.
    const ReportRun run = runReport(path, 1, T0 + 150 * kMinute, T0 + 210 * kMinute, 30 * kMinute);
    ASSERT_EQ(run.count, 2);
    expectBucket(run, 0, {164.5f, 150, 179, 179, 1});
    expectBucket(run, 1, {194.5f, 179, 210, 210, 1});
  }
  {
    // Starting at minute 100.5: minute 100, the first entry of the second record, is held
    // into the first bucket; it weighs in the average, so it bounds it with the first sample.
    const ReportRun run = runReport(path, 1, T0 + 100.5 * kMinute, T0 + 102.5 * kMinute, kMinute);
    ASSERT_EQ(run.count, 2);
    expectBucket(run, 0, {100.5f, 100, 101, 101, 1});
    expectBucket(run, 1, {101.5f, 101, 102, 102, 1});
  }
  {
    // Minute 99, the newest value of the first record, is held into a window starting at 99.5.
    const ReportRun run = runReport(path, 1, T0 + 99.5 * kMinute, T0 + 100.5 * kMinute, kMinute);
    ASSERT_EQ(run.count, 1);
    expectBucket(run, 0, {99.5f, 99, 100, 100, 1});
  }
}

// A channel of known values at irregular times over two days, read in 1-hour buckets;
// averages worked out by hand (value x minutes held, divided by the minutes averaged).
TEST_F(TapeReport, GoldenTwoDaysInHourlyBuckets) {
  const auto at = [](double hours, double minutes) { return T0 + hours * kHour + minutes * kMinute; };
  writeTape(path, {{{at(0, 0), 10},
                    {at(0, 15), 20},
                    {at(0, 45), 40},
                    {at(1, 30), 30},
                    {at(2, 0), 50},
                    {at(2, 20), 60},
                    {at(5, 10), 70},
                    {at(5, 40), -10},
                    {at(23, 50), 5},
                    {at(24, 10), 15},
                    {at(24, 40), 25},
                    {at(47, 59.99166666666667), 100}, // 47:59:59.500
                    {at(48, 0), 200}}});
  const ReportRun run = runReport(path, 1, T0, T0 + 48 * kHour, kHour, 2, 50);
  ASSERT_EQ(run.buckets.size(), 49u);
  ASSERT_EQ(run.count, 48);
  // 10 x 15 + 20 x 30 + 40 x 15 over 60 minutes.
  expectBucket(run, 0, {22.5f, 10, 40, 40, 1});
  // 40 held for 30 minutes, 30 for 30; one sample only.
  expectBucket(run, 1, {35, 30, 40, 30, 2});
  // 50 x 20 + 60 x 40; the held 30 enters the minimum; samples 20 minutes apart.
  expectBucket(run, 2, {(50 * 20 + 60 * 40) / 60.0f, 30, 60, 60, 2});
  expectEmptyBucket(run, 3);
  expectEmptyBucket(run, 4);
  // After empty buckets the average starts at the first sample: 70 x 30 - 10 x 20 over 50 minutes.
  expectBucket(run, 5, {38, -10, 70, -10, 1});
  for (int b = 6; b < 23; ++b)
    expectEmptyBucket(run, b);
  // From its sample at 23:50 on.
  expectBucket(run, 23, {5, 5, 5, 5, 2});
  // Across midnight (a day marker in the record): 5 x 10 + 15 x 30 + 25 x 20.
  expectBucket(run, 24, {(5 * 10 + 15 * 30 + 25 * 20) / 60.0f, 5, 25, 25, 1});
  for (int b = 25; b < 47; ++b)
    expectEmptyBucket(run, b);
  // 100 for half a second; the 200 at the end counts but weighs nothing.
  expectBucket(run, 47, {100, 100, 200, 200, 2});
}

TEST_F(TapeReport, GoldenWindowStartingInsideTheTape) {
  const auto at = [](double hours, double minutes) { return T0 + hours * kHour + minutes * kMinute; };
  writeTape(path, {{{at(0, 0), 10}, {at(0, 45), 40}, {at(1, 30), 30}, {at(3, 0), 0}}});
  const ReportRun run = runReport(path, 1, at(1, 0), at(2, 0), kHour);
  ASSERT_EQ(run.count, 1);
  // The 40 from before the window weighs from the window start, so it bounds
  // the bucket's range with the first sample.
  expectBucket(run, 0, {35, 30, 40, 30, 1});
}

TEST_F(TapeReport, ReportAllHandsOutEveryValueInThreeStepsPlusOne) {
  writeTape(path, {{}, everyMinute(250, T0 + 0.5)});
  TLogFileStream stream(path, TLogFileStream::smRead);
  stream.startReportAll(2);
  TLargeTimedArray values;
  int count = -1;
  int fetches = 0;
  while (!stream.fetchAll(values, count))
    ASSERT_LT(++fetches, 10);
  EXPECT_EQ(fetches, 3);
  ASSERT_EQ(count, 250);
  ASSERT_EQ(values.size(), 251u);
  EXPECT_EQ(+values[0].Value, 250.0f);
  for (int i = 1; i <= 250; ++i) {
    EXPECT_EQ(+values[static_cast<std::size_t>(i)].Value, static_cast<float>(i - 1));
    EXPECT_DOUBLE_EQ(+values[static_cast<std::size_t>(i)].Time, T0 + 0.5 + (i - 1) * kMinute);
  }
  // A channel without values.
  stream.startReportAll(1);
  EXPECT_TRUE(stream.fetchAll(values, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(values.empty());
}

TEST_F(TapeReport, ReportAllSkipsDayMarkersAndReadsDigitalStates) {
  {
    TLogFileStream stream(path, TLogFileStream::smCreate);
    stream.addAnalogValue(1, T0 + 23 * kHour, 1.5f);
    stream.addAnalogValue(1, T0 + 25 * kHour, 2.5f); // next day: a day marker
    stream.addDigitalValue(2, T0, true);
    stream.addDigitalValue(2, T0 + kMinute, false);
  }
  TLogFileStream stream(path, TLogFileStream::smRead);
  TLargeTimedArray values;
  int count = 0;
  stream.startReportAll(1);
  while (!stream.fetchAll(values, count)) {
  }
  ASSERT_EQ(count, 2);
  EXPECT_EQ(+values[2].Value, 2.5f);
  EXPECT_EQ(+values[2].Time, T0 + 25 * kHour);
  stream.startReportAll(2);
  while (!stream.fetchAll(values, count)) {
  }
  ASSERT_EQ(count, 2);
  EXPECT_EQ(+values[1].Value, 1.0f);
  EXPECT_EQ(+values[2].Value, 0.0f);
}

TEST_F(TapeReport, FetchWithoutAReportFails) {
  writeTape(path, {{{T0, 1}}});
  TLogFileStream stream(path, TLogFileStream::smRead);
  TLargeDataArray buckets;
  TLargeTimedArray values;
  int count = 0;
  const auto expectNotStarted = [&](const std::function<void()> &fetch) {
    try {
      fetch();
      ADD_FAILURE() << "no exception";
    } catch (const kv::Exception &e) {
      EXPECT_EQ(e.message(), "Report not started!");
    }
  };
  expectNotStarted([&] { stream.fetchReport(buckets, count); });
  expectNotStarted([&] { stream.fetchAll(values, count); });
  // A running report of the other kind does not count; a finished report is gone.
  stream.startReportAll(1);
  expectNotStarted([&] { stream.fetchReport(buckets, count); });
  double start = T0, end = T0 + kHour;
  stream.startReport(1, start, end, kHour); // replaces the running report
  expectNotStarted([&] { stream.fetchAll(values, count); });
  while (!stream.fetchReport(buckets, count)) {
  }
  EXPECT_EQ(stream.runningReport(), nullptr);
  expectNotStarted([&] { stream.fetchReport(buckets, count); });
}

TEST(TapeReportStatistic, HeldValueAndResets) {
  kv::TStatistic s;
  s.reset();
  s.resetBucket(100, true);
  s.hold(50, 4); // before the bucket
  s.addSample(110, 6);
  EXPECT_EQ(s.averagingStart(), 100); // a held value starts the average at the bucket start
  EXPECT_EQ(s.minimum(), 4) << "the held value weighs in the average, so it bounds it";
  EXPECT_EQ(s.maximum(), 6);
  s.integrateTo(120);
  EXPECT_DOUBLE_EQ(s.average(), (4 * 10 + 6 * 10) / 20.0);
  s.resetBucket(120, false);
  EXPECT_EQ(s.minimum(), 6);
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.average(), 0) << "no samples";
  s.resetBucket(120, true);
  EXPECT_FALSE(s.hasHeldValue());
  s.addSample(130, 8);
  s.integrateTo(130);
  EXPECT_EQ(s.average(), 8) << "no time averaged: the plain mean of the samples";
}

TEST(TapeReportStatistic, RunOfSamplesMatchesSampleBySample) {
  struct Case {
    const char *name;
    bool held; // a value held from before the bucket at 50
    std::vector<double> times;
    std::size_t taken; // the leading samples inside [100, 200) and not after 190
  };
  const std::vector<Case> cases = {
      {"rising", false, {100, 110, 150, 199.5}, 3},
      {"held value first", true, {105, 120, 130}, 3},
      {"times going back", false, {150, 120, 170, 110, 180}, 5},
      {"held, going back", true, {150, 101, 160}, 3},
      {"stops before the bucket", false, {120, 130, 90, 140}, 2},
      {"first outside", false, {95, 120}, 0},
      {"stops at the bucket end", true, {120, 200, 130}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values;
    for (std::size_t i = 0; i < c.times.size(); ++i)
      values.push_back(static_cast<float>((i * 7) % 5) - 1.5f);
    kv::TStatistic single, run;
    for (kv::TStatistic *s : {&single, &run}) {
      s->reset();
      s->resetBucket(100, true);
      if (c.held)
        s->hold(50, 4);
    }
    for (std::size_t i = 0; i < c.taken; ++i)
      single.addSample(c.times[i], values[i]);
    EXPECT_EQ(run.addRun(c.times.data(), values.data(), static_cast<int>(c.times.size()), 100, 200, 190),
              static_cast<int>(c.taken));
    single.integrateTo(200);
    run.integrateTo(200);
    EXPECT_EQ(run.count(), single.count());
    EXPECT_EQ(run.minimum(), single.minimum());
    EXPECT_EQ(run.maximum(), single.maximum());
    EXPECT_EQ(run.heldValue(), single.heldValue());
    EXPECT_EQ(run.average(), single.average());
    EXPECT_EQ(run.firstSampleTime(), single.firstSampleTime());
    EXPECT_EQ(run.lastSampleTime(), single.lastSampleTime());
    EXPECT_EQ(run.averagingStart(), single.averagingStart());
  }
}

} // namespace
