#pragma once
// The values the simulated logger measures, as a function of the sample
// index since its measurement began.

#include <string>

namespace kvsim {

struct Waveform {
  enum class Kind { Constant, Ramp, Sine };
  Kind kind = Kind::Constant;
  double first = 0;  ///< constant value, ramp start, sine mean
  double second = 0; ///< ramp end, sine amplitude
  double length = 1; ///< ramp length or sine period, in samples

  /// "constant:V", "ramp:FROM,TO[,LENGTH]" or "sine:MEAN,AMPLITUDE[,PERIOD]".
  /// A missing LENGTH or PERIOD takes defaultLength. Throws std::invalid_argument.
  static Waveform parse(const std::string &spec, double defaultLength);

  /// The value at a (possibly fractional) sample index: a ramp rises from
  /// FROM to TO over LENGTH samples and starts again (a saw tooth).
  double at(double index) const;
};

} // namespace kvsim
