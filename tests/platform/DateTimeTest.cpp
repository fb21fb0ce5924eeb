#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kv::TDateTime;

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return kv::encodeDate(y, mo, d) + kv::encodeTime(h, mi, s, ms);
}

TEST(DateTime, EncodeDecodeTable) {
  struct Case {
    int y, m, d;
    double days;
  };
  const Case cases[] = {{1899, 12, 30, 0},   {1900, 1, 1, 2},      {2000, 1, 1, 36526},
                        {1970, 1, 1, 25569}, {2024, 2, 29, 45351}, {1899, 12, 29, -1}};
  for (const auto &c : cases) {
    EXPECT_EQ(kv::encodeDate(c.y, c.m, c.d), c.days);
    int y, m, d;
    kv::decodeDate(c.days + 0.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  TDateTime bad;
  EXPECT_FALSE(kv::tryEncodeDate(2023, 2, 29, bad));
  EXPECT_FALSE(kv::tryEncodeDate(2023, 13, 1, bad));
  EXPECT_THROW(kv::encodeDate(2023, 0, 1), std::invalid_argument);

  int h, mi, s, ms;
  kv::decodeTime(at(2020, 5, 6, 23, 59, 59, 999), h, mi, s, ms);
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
  EXPECT_EQ(kv::dayOfWeek(kv::encodeDate(2026, 12, 12)), 7); // a Saturday
  EXPECT_EQ(kv::dayOfWeek(kv::encodeDate(1899, 12, 31)), 1); // a Sunday

  // Values without a calendar date are clamped, never overflow.
  int y, m, d;
  kv::decodeDate(std::nan(""), y, m, d);
  EXPECT_EQ(y, 1);
  kv::decodeDate(HUGE_VAL, y, m, d);
  EXPECT_EQ(y, 10000);
  EXPECT_GE(kv::dayOfWeek(-HUGE_VAL), 1);
}

TEST(DateTime, StampsAndSystemTime) {
  struct Case {
    TDateTime when;
    std::uint16_t days;
    std::uint32_t ms;
  };
  const Case cases[] = {{at(1900, 1, 1), 0, 0},
                        {at(2000, 1, 1), 36524, 0},
                        {at(2026, 3, 29, 1, 30, 0, 250), 46108, 5400250},
                        {at(2000, 1, 1, 23, 59, 59, 999), 36524, 86399999}};
  for (const auto &c : cases) {
    double s = kv::dateTimeToSystemTime(c.when);
    kv::TStamp stamp = kv::systemTimeToStamp(s);
    EXPECT_EQ(stamp.days, c.days);
    EXPECT_EQ(stamp.milliseconds, c.ms);
    EXPECT_NEAR(kv::stampToSystemTime(stamp), s, 1e-6); // s comes from a day fraction
  }
  // Whole seconds and milliseconds convert exactly, so a value on a bucket
  // boundary stays on it.
  for (double seconds : {0.0, 1.0, 3600.0, 86399.999, 86400.0, 8.5e8 + 0.001, -86400.0})
    EXPECT_EQ(kv::stampToSystemTime(kv::systemTimeToStamp(seconds)), seconds) << seconds;
  EXPECT_EQ(kv::dateTimeToSystemTime(at(2000, 1, 1)), 0.0);
  EXPECT_EQ(kv::systemTimeToDateTime(86400.0 * 2 + 43200), 36528.5);
  EXPECT_EQ(kv::loggerClockToSystemTime(-86400), -86400.0);
  EXPECT_EQ(kv::systemTimeToLoggerClock(12.6), 13);
}

struct ZoneCase {
  const char *zone;
  TDateTime local;
  TDateTime utc;
};

TEST(DateTime, LocalAndUtcAcrossDaylightSaving) {
  const ZoneCase cases[] = {
      // Berlin: winter +1, summer +2; changes 2026-03-29 01:00 UTC and 2026-10-25 01:00 UTC.
      {"Europe/Berlin", at(2026, 1, 15, 12), at(2026, 1, 15, 11)},
      {"Europe/Berlin", at(2026, 7, 15, 12), at(2026, 7, 15, 10)},
      {"Europe/Berlin", at(2026, 3, 29, 1, 59, 59), at(2026, 3, 29, 0, 59, 59)},
      {"Europe/Berlin", at(2026, 3, 29, 3, 0, 0), at(2026, 3, 29, 1, 0, 0)},
      {"Europe/Berlin", at(2026, 10, 25, 3, 0, 0), at(2026, 10, 25, 2, 0, 0)},
      // New York: winter -5, summer -4; changes 2026-03-08 07:00 UTC and 2026-11-01 06:00 UTC.
      {"America/New_York", at(2026, 1, 15, 12), at(2026, 1, 15, 17)},
      {"America/New_York", at(2026, 7, 15, 12), at(2026, 7, 15, 16)},
      {"America/New_York", at(2026, 3, 8, 3, 0, 0), at(2026, 3, 8, 7, 0, 0)},
      {"America/New_York", at(2026, 11, 1, 2, 0, 0), at(2026, 11, 1, 7, 0, 0)},
  };
  for (const auto &c : cases) {
    kvtest::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::localToUtc(c.local)), kv::dateTimeToUnixMilliseconds(c.utc))
        << c.zone << " " << c.local;
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::utcToLocal(c.utc)), kv::dateTimeToUnixMilliseconds(c.local))
        << c.zone << " " << c.utc;
  }
}

TEST(DateTime, RepeatedAndSkippedLocalTimes) {
  {
    kvtest::ScopedTimeZone zone("Europe/Berlin");
    // 02:30 happens twice on 2026-10-25: the first (summer) occurrence is taken.
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::localToUtc(at(2026, 10, 25, 2, 30))),
              kv::dateTimeToUnixMilliseconds(at(2026, 10, 25, 0, 30)));
    // Both UTC instants show 02:30 locally.
    EXPECT_EQ(kv::utcToLocal(at(2026, 10, 25, 0, 30)), kv::utcToLocal(at(2026, 10, 25, 1, 30)));
    // 02:30 does not exist on 2026-03-29: it is moved forward to 03:30 summer time.
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::localToUtc(at(2026, 3, 29, 2, 30))),
              kv::dateTimeToUnixMilliseconds(at(2026, 3, 29, 1, 30)));
    EXPECT_EQ(kv::utcOffsetSeconds(at(2026, 7, 1)), 7200);
  }
  {
    kvtest::ScopedTimeZone zone("America/New_York");
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::localToUtc(at(2026, 11, 1, 1, 30))),
              kv::dateTimeToUnixMilliseconds(at(2026, 11, 1, 5, 30)));
    EXPECT_EQ(kv::dateTimeToUnixMilliseconds(kv::localToUtc(at(2026, 3, 8, 2, 30))),
              kv::dateTimeToUnixMilliseconds(at(2026, 3, 8, 7, 30)));
    EXPECT_EQ(kv::utcOffsetSeconds(at(2026, 1, 1)), -18000);
  }
}

} // namespace
