#include "platform/Extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

kv::Extended80 bytesOf(std::uint64_t mantissa, std::uint16_t top) {
  kv::Extended80 out{};
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(top);
  out[9] = static_cast<std::uint8_t>(top >> 8);
  return out;
}

TEST(Extended, KnownBytesDecode) {
  struct Case {
    std::uint64_t mantissa;
    std::uint16_t top;
    double expected;
  };
  const Case cases[] = {
      {0xC000000000000000ULL, 0x3FFF, 1.5},
      {0x8000000000000000ULL, 0xC000, -2.0},
      {0xC90FDAA22168C000ULL, 0x4000, 3.141592653589793},
      {0xFFFFFFFFFFFFF800ULL, 0x43FE, 1.7976931348623157e308},
      // 1e-310 is subnormal as a double but normal as an extended.
      {0x93445B8731580000ULL, 0x3BF9, 1e-310},
      {0, 0, 0.0},
  };
  for (const auto &c : cases) {
    double value = kv::extendedToDouble(bytesOf(c.mantissa, c.top));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.expected)) << c.expected;
    EXPECT_EQ(kv::doubleToExtended(c.expected), bytesOf(c.mantissa, c.top)) << c.expected;
  }
}

TEST(Extended, DoublesRoundTripExactly) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           1e-5,
                           123456.789,
                           -273.15,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           2.2250738585072009e-308, // largest subnormal
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           1e300,
                           static_cast<double>(1.5f)};
  for (double v : values) {
    double back = kv::extendedToDouble(kv::doubleToExtended(v));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << v;
  }
  EXPECT_TRUE(std::isnan(kv::extendedToDouble(kv::doubleToExtended(std::nan("")))));
}

TEST(Extended, SignedZeroAndInfinityBytes) {
  EXPECT_EQ(kv::doubleToExtended(-0.0), bytesOf(0, 0x8000));
  EXPECT_EQ(kv::doubleToExtended(HUGE_VAL), bytesOf(0x8000000000000000ULL, 0x7FFF));
  EXPECT_EQ(kv::doubleToExtended(-HUGE_VAL), bytesOf(0x8000000000000000ULL, 0xFFFF));
  EXPECT_TRUE(std::isnan(kv::extendedToDouble(bytesOf(0xC000000000000000ULL, 0x7FFF))));
}

TEST(Extended, RoundsToNearestEven) {
  // 1 + 2^-53 is half way between 1 and the next double: ties to even (1).
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000400ULL, 0x3FFF)), 1.0);
  // 1 + 3 * 2^-53 is half way between two doubles with an odd lower one: rounds up.
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000C00ULL, 0x3FFF)), 1.0 + 2 * std::ldexp(1.0, -52));
  // Just above half way rounds up.
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000401ULL, 0x3FFF)), 1.0 + std::ldexp(1.0, -52));
  // All ones rounds up to the next power of two.
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0xFFFFFFFFFFFFFFFFULL, 0x3FFF)), 2.0);
  // Beyond the double range: infinity; far below: zero with its sign.
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000000ULL, 0x4400)), HUGE_VAL);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(kv::extendedToDouble(bytesOf(0x8000000000000000ULL, 0x8001))),
            std::bit_cast<std::uint64_t>(-0.0));
  // Half of the smallest subnormal ties to even (zero); a bit more rounds up to it.
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000000ULL, 16383 - 1075)), 0.0);
  EXPECT_EQ(kv::extendedToDouble(bytesOf(0x8000000000000001ULL, 16383 - 1075)),
            std::numeric_limits<double>::denorm_min());
}

} // namespace
