#pragma once
// The 80-bit extended precision float of the long-name value stream, converted
// by hand: x86-64 compilers may map long double to it, other targets do not.
// Layout (little-endian): 64-bit mantissa with explicit integer bit, then a
// 16-bit word of sign (bit 15) and biased exponent (bias 16383).

#include <array>
#include <cstdint>

namespace kv {

using Extended80 = std::array<std::uint8_t, 10>;

/// Exact: every double, subnormals included, has an extended form.
Extended80 doubleToExtended(double value);
/// Rounds the 64-bit mantissa to 53 bits, halves to even; values beyond the
/// double range become infinities, values below it round to (signed) zero.
double extendedToDouble(const std::uint8_t *tenBytes);
inline double extendedToDouble(const Extended80 &bytes) {
  return extendedToDouble(bytes.data());
}

} // namespace kv
