#pragma once
// Builds logger memory images byte by byte at the documented addresses, and
// computes what a dump of them must give, independently of the logger object.

#include <QString>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kvtest {

inline void put16(std::span<std::uint8_t> image, int address, std::uint16_t value) {
  image[address] = static_cast<std::uint8_t>(value);
  image[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put32(std::span<std::uint8_t> image, int address, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    image[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putFloat(std::span<std::uint8_t> image, int address, float value) {
  put32(image, address, std::bit_cast<std::uint32_t>(value));
}

inline float getFloat(std::span<const std::uint8_t> image, int address) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i)
    bits = (bits << 8) | image[address + i];
  return std::bit_cast<float>(bits);
}

inline std::int32_t get32(std::span<const std::uint8_t> image, int address) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i)
    bits = (bits << 8) | image[address + i];
  return static_cast<std::int32_t>(bits);
}

/// Packs 12-bit samples two to three bytes from dataStart: sample 2k in b0 and
/// the high nibble of b2, sample 2k+1 in b1 and the low nibble of b2. A last
/// sample alone keeps its high nibble in the high nibble of b1.
inline int packSamples(std::span<std::uint8_t> image, int dataStart, const std::vector<int> &raws) {
  const int n = static_cast<int>(raws.size());
  for (int i = 0; i < n; i += 2) {
    const int g = dataStart + (i / 2) * 3;
    const int even = raws[i] & 0xFFF;
    if (i + 1 < n) {
      const int odd = raws[i + 1] & 0xFFF;
      image[g] = static_cast<std::uint8_t>(even & 0xFF);
      image[g + 1] = static_cast<std::uint8_t>(odd & 0xFF);
      image[g + 2] = static_cast<std::uint8_t>(((even >> 8) << 4) | (odd >> 8));
    } else {
      image[g] = static_cast<std::uint8_t>(even & 0xFF);
      image[g + 1] = static_cast<std::uint8_t>((even >> 8) << 4);
    }
  }
  // Address just after the last byte written.
  return dataStart + (n / 2) * 3 + (n % 2 ? 2 : 0);
}

/// Logger clock of a UTC calendar time (seconds since 2000-01-01 00:00 UTC).
inline std::int32_t clockOf(int year, int month, int day, int hour, int minute, int second) {
  // Days from civil, proleptic Gregorian (Howard Hinnant's algorithm).
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468; // since 1970-01-01
  const long since2000 = days - 10957;
  return static_cast<std::int32_t>(since2000 * 86400L + hour * 3600L + minute * 60L + second);
}

/// UTC date-time (days since 1899-12-30) of a logger clock value.
inline double utcDateTimeOfClock(double clock) {
  return 36526.0 + clock / 86400.0;
}

} // namespace kvtest

#include "plugin/KvLoggerCom.h"
#include <ostream>

namespace kv {
/// Results print as their numbers in test failures.
inline void PrintTo(TKVResult result, std::ostream *os) {
  *os << static_cast<int>(result);
}
} // namespace kv
