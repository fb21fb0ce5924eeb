#pragma once
// Time values of the system:
//  - TDateTime: days since 1899-12-30 with the time of day as fraction
//    (local time unless stated otherwise);
//  - system time value: seconds since 2000-01-01 00:00:00 (a double);
//  - stamp: days since 1900-01-01 (16 bit) and milliseconds of the day (32 bit);
//  - logger clock: signed 32-bit seconds since 2000-01-01 00:00 UTC.
// Local <-> UTC goes through the C library's tz database (TZ is honoured).

#include <cstdint>

namespace kv {

using TDateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMillisecondsPerDay = 86400000.0;
/// TDateTime of 1970-01-01 and of 2000-01-01.
inline constexpr double kUnixEpochDate = 25569.0;
inline constexpr double kSystemEpochDate = 36526.0;
/// Days between 0001-01-01 and 1899-12-30 (older long-name headers store dates that way).
inline constexpr double kDateDelta = 693594.0;

struct TStamp {
  std::uint16_t days = 0;         ///< days since 1900-01-01
  std::uint32_t milliseconds = 0; ///< milliseconds since midnight
  bool operator==(const TStamp &) const = default;
};

/// False for dates the calendar does not have (month 13, 30 February, year 0).
bool tryEncodeDate(int year, int month, int day, TDateTime &result);
TDateTime encodeDate(int year, int month, int day); ///< throws std::invalid_argument
TDateTime encodeTime(int hour, int minute, int second, int millisecond);
void decodeDate(TDateTime value, int &year, int &month, int &day);
/// Time of day rounded to the millisecond; a value that rounds up to 24:00 gives 23:59:59.999.
void decodeTime(TDateTime value, int &hour, int &minute, int &second, int &millisecond);
int dayOfWeek(TDateTime value); ///< 1 = Sunday .. 7 = Saturday
bool isLeapYear(int year);
int daysInMonth(int year, int month);

double dateTimeToSystemTime(TDateTime value);
TDateTime systemTimeToDateTime(double seconds);

TStamp systemTimeToStamp(double seconds);
double stampToSystemTime(const TStamp &stamp);

double loggerClockToSystemTime(std::int32_t clock);
/// Rounds to the nearest second.
std::int32_t systemTimeToLoggerClock(double seconds);

/// Local wall time of a UTC instant.
TDateTime utcToLocal(TDateTime utc);
/// UTC instant of a local wall time. A time that occurs twice (the hour
/// repeated when daylight-saving time ends) is taken as its first occurrence;
/// a time that does not occur (skipped when it begins) is moved forward by
/// the size of the gap.
TDateTime localToUtc(TDateTime local);
/// Offset of local time from UTC at a UTC instant, in seconds (east positive).
long utcOffsetSeconds(TDateTime utc);

TDateTime nowUtc();
TDateTime nowLocal();

TDateTime unixMillisecondsToDateTime(std::int64_t milliseconds);
/// Rounds to the millisecond.
std::int64_t dateTimeToUnixMilliseconds(TDateTime value);

} // namespace kv
