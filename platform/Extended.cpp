#include "platform/Extended.h"

#include <bit>
#include <cstring>

namespace kv {

namespace {
constexpr int kExtendedBias = 16383;
constexpr std::uint64_t kIntegerBit = 0x8000000000000000ULL;

Extended80 pack(bool negative, std::uint16_t exponent, std::uint64_t mantissa) {
  Extended80 out{};
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  std::uint16_t top = static_cast<std::uint16_t>(exponent | (negative ? 0x8000 : 0));
  out[8] = static_cast<std::uint8_t>(top);
  out[9] = static_cast<std::uint8_t>(top >> 8);
  return out;
}
} // namespace

Extended80 doubleToExtended(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((1ULL << 52) - 1);

  if (exponent == 0x7FF) {
    if (fraction == 0)
      return pack(negative, 0x7FFF, kIntegerBit);
    // Quiet NaN, payload kept in the high fraction bits.
    return pack(negative, 0x7FFF, kIntegerBit | 0x4000000000000000ULL | (fraction << 11));
  }
  if (exponent == 0) {
    if (fraction == 0)
      return pack(negative, 0, 0);
    // Subnormal double: normalise, the extended exponent range holds it.
    int shift = std::countl_zero(fraction);
    std::uint64_t mantissa = fraction << shift;
    return pack(negative, static_cast<std::uint16_t>(15372 - shift), mantissa);
  }
  return pack(negative, static_cast<std::uint16_t>(exponent - 1023 + kExtendedBias),
              kIntegerBit | (fraction << 11));
}

double extendedToDouble(const std::uint8_t *p) {
  std::uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i)
    mantissa = (mantissa << 8) | p[i];
  std::uint16_t top = static_cast<std::uint16_t>(p[8] | (p[9] << 8));
  bool negative = (top & 0x8000) != 0;
  int exponent = top & 0x7FFF;
  std::uint64_t sign = negative ? (1ULL << 63) : 0;

  if (exponent == 0x7FFF) {
    if ((mantissa << 1) == 0)
      return std::bit_cast<double>(sign | 0x7FF0000000000000ULL);
    return std::bit_cast<double>(sign | 0x7FF8000000000000ULL | ((mantissa << 1) >> 12));
  }
  if (mantissa == 0)
    return std::bit_cast<double>(sign);

  // value = mantissa * 2^(exponent - 16383 - 63); denormals use exponent 1.
  int effectiveExponent = exponent == 0 ? 1 : exponent;
  int shift = std::countl_zero(mantissa);
  std::uint64_t m = mantissa << shift; // top bit set
  int unbiased = effectiveExponent - kExtendedBias - shift;

  if (unbiased >= -1022) {
    std::uint64_t q = m >> 11;
    std::uint64_t rest = m & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (q & 1)))
      ++q;
    if (q == (1ULL << 53)) {
      q >>= 1;
      ++unbiased;
    }
    if (unbiased > 1023)
      return std::bit_cast<double>(sign | 0x7FF0000000000000ULL);
    return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(unbiased + 1023) << 52) |
                                 (q & ((1ULL << 52) - 1)));
  }

  // Subnormal result: value / 2^-1074 = m * 2^(unbiased - 63 + 1074).
  int rightShift = -(unbiased - 63 + 1074);
  if (rightShift > 64)
    return std::bit_cast<double>(sign);
  unsigned __int128 wide = m;
  std::uint64_t q = static_cast<std::uint64_t>(wide >> rightShift);
  unsigned __int128 rest = wide & ((static_cast<unsigned __int128>(1) << rightShift) - 1);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (rightShift - 1);
  if (rest > half || (rest == half && (q & 1)))
    ++q;
  // q == 2^52 is the smallest normal; the bit pattern is then still right.
  return std::bit_cast<double>(sign | q);
}

} // namespace kv
