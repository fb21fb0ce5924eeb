#include "platform/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kv {

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

namespace {
// Days from 0001-01-01 (day 1) by the proleptic Gregorian calendar.
std::int64_t daysFromCivil(int year, int month, int day) {
  using namespace std::chrono;
  return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                  std::chrono::day(static_cast<unsigned>(day)))
      .time_since_epoch()
      .count();
}

// Dates outside years 1..9999 (and NaN) have no calendar meaning; they are
// clamped so that the integer arithmetic below never overflows.
std::int64_t toMilliseconds(TDateTime value) {
  constexpr double kLowest = -693593.0 - kUnixEpochDate;  // 0001-01-01, days from 1970
  constexpr double kHighest = 2958466.0 - kUnixEpochDate; // 10000-01-01
  double days = value - kUnixEpochDate;
  if (!(days >= kLowest))
    days = kLowest;
  else if (days > kHighest)
    days = kHighest;
  return std::llround(days * kMillisecondsPerDay);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

long offsetAtUnixSeconds(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}
} // namespace

bool tryEncodeDate(int year, int month, int day, TDateTime &result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
    return false;
  result = static_cast<double>(daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30));
  return true;
}

TDateTime encodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!tryEncodeDate(year, month, day, result))
    throw std::invalid_argument("Invalid argument to date encode");
  return result;
}

TDateTime encodeTime(int hour, int minute, int second, int millisecond) {
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMillisecondsPerDay;
}

void decodeDate(TDateTime value, int &year, int &month, int &day) {
  using namespace std::chrono;
  std::int64_t ms = toMilliseconds(value);
  std::int64_t unixDays = floorDiv(ms, 86400000LL);
  year_month_day ymd{sys_days(days(unixDays))};
  year = static_cast<int>(ymd.year());
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
}

void decodeTime(TDateTime value, int &hour, int &minute, int &second, int &millisecond) {
  std::int64_t ms = toMilliseconds(value);
  std::int64_t ofDay = ms - floorDiv(ms, 86400000LL) * 86400000LL;
  hour = static_cast<int>(ofDay / 3600000);
  minute = static_cast<int>(ofDay / 60000 % 60);
  second = static_cast<int>(ofDay / 1000 % 60);
  millisecond = static_cast<int>(ofDay % 1000);
}

int dayOfWeek(TDateTime value) {
  std::int64_t days = floorDiv(toMilliseconds(value), 86400000LL);
  // 1970-01-01 was a Thursday (5 when Sunday is 1).
  std::int64_t w = (days + 4) % 7;
  if (w < 0)
    w += 7;
  return static_cast<int>(w) + 1;
}

double dateTimeToSystemTime(TDateTime value) {
  return (value - kSystemEpochDate) * kSecondsPerDay;
}

TDateTime systemTimeToDateTime(double seconds) {
  return seconds / kSecondsPerDay + kSystemEpochDate;
}

// The time is taken to the nearest millisecond (halves to even) once, then
// split exactly into days and milliseconds of the day, so whole milliseconds
// convert both ways without loss. Adding 1.5 * 2^52 and taking it away rounds
// to the nearest integer, halves to even, without a library call (this is on
// the path of every stored value).
TStamp systemTimeToStamp(double seconds) {
  double milliseconds = seconds * 1000.0;
  if (!(std::fabs(milliseconds) < 1e15))
    return TStamp{};
  constexpr double kRoundingBias = 6755399441055744.0;
  double biased = milliseconds + kRoundingBias;
  std::int64_t total = static_cast<std::int64_t>(biased - kRoundingBias);
  std::int64_t days = floorDiv(total, 86400000LL);
  std::int64_t ofDay = total - days * 86400000LL;
  TStamp stamp;
  stamp.days = static_cast<std::uint16_t>(days + static_cast<std::int64_t>(kSystemEpochDate) - 2);
  stamp.milliseconds = static_cast<std::uint32_t>(ofDay);
  return stamp;
}

double stampToSystemTime(const TStamp &stamp) {
  return (stamp.days + 2.0 - kSystemEpochDate) * kSecondsPerDay + stamp.milliseconds / 1000.0;
}

double loggerClockToSystemTime(std::int32_t clock) {
  return static_cast<double>(clock);
}

std::int32_t systemTimeToLoggerClock(double seconds) {
  return static_cast<std::int32_t>(std::llround(seconds));
}

long utcOffsetSeconds(TDateTime utc) {
  return offsetAtUnixSeconds(floorDiv(toMilliseconds(utc), 1000));
}

TDateTime utcToLocal(TDateTime utc) {
  std::int64_t ms = toMilliseconds(utc);
  long offset = offsetAtUnixSeconds(floorDiv(ms, 1000));
  return unixMillisecondsToDateTime(ms + offset * 1000LL);
}

TDateTime localToUtc(TDateTime local) {
  std::int64_t ms = toMilliseconds(local);
  std::int64_t wall = floorDiv(ms, 1000);
  // Offsets in force a day before and after bound the candidates.
  long early = offsetAtUnixSeconds(wall - 86400);
  long late = offsetAtUnixSeconds(wall + 86400);
  long first = early > late ? early : late; // the larger offset gives the earlier instant
  long second = early > late ? late : early;
  for (long offset : {first, second}) {
    if (offsetAtUnixSeconds(wall - offset) == offset)
      return unixMillisecondsToDateTime(ms - offset * 1000LL);
  }
  // In a gap: use the offset before the change, which moves the time forward.
  return unixMillisecondsToDateTime(ms - early * 1000LL);
}

TDateTime nowUtc() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return unixMillisecondsToDateTime(ms);
}

TDateTime nowLocal() {
  return utcToLocal(nowUtc());
}

TDateTime unixMillisecondsToDateTime(std::int64_t milliseconds) {
  return static_cast<double>(milliseconds) / kMillisecondsPerDay + kUnixEpochDate;
}

std::int64_t dateTimeToUnixMilliseconds(TDateTime value) {
  return toMilliseconds(value);
}

} // namespace kv
