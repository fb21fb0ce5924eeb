#include "tools/kvsim/Waveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kvsim {

namespace {

std::vector<double> parseNumbers(const std::string &text, const std::string &spec) {
  std::vector<double> numbers;
  std::stringstream stream(text);
  std::string item;
  while (std::getline(stream, item, ',')) {
    std::size_t used = 0;
    double value = 0;
    try {
      value = std::stod(item, &used);
    } catch (const std::exception &) {
      used = 0;
    }
    if (used == 0 || used != item.size() || !std::isfinite(value))
      throw std::invalid_argument("bad number '" + item + "' in waveform '" + spec + "'");
    numbers.push_back(value);
  }
  return numbers;
}

} // namespace

Waveform Waveform::parse(const std::string &spec, double defaultLength) {
  const auto colon = spec.find(':');
  const std::string kind = spec.substr(0, colon);
  const std::vector<double> numbers =
      colon == std::string::npos ? std::vector<double>{} : parseNumbers(spec.substr(colon + 1), spec);
  Waveform wave;
  if (kind == "constant" && numbers.size() == 1) {
    wave.kind = Kind::Constant;
    wave.first = numbers[0];
  } else if ((kind == "ramp" || kind == "sine") && (numbers.size() == 2 || numbers.size() == 3)) {
    wave.kind = kind == "ramp" ? Kind::Ramp : Kind::Sine;
    wave.first = numbers[0];
    wave.second = numbers[1];
    wave.length = numbers.size() == 3 ? numbers[2] : defaultLength;
    if (!(wave.length >= 1))
      throw std::invalid_argument("waveform length must be at least 1 sample in '" + spec + "'");
  } else {
    throw std::invalid_argument("bad waveform '" + spec +
                                "' (use constant:V, ramp:FROM,TO[,LENGTH] or sine:MEAN,AMPLITUDE[,PERIOD])");
  }
  return wave;
}

double Waveform::at(double index) const {
  switch (kind) {
  case Kind::Constant:
    return first;
  case Kind::Ramp: {
    if (length < 2)
      return first;
    const double phase = std::min(std::fmod(std::max(index, 0.0), length), length - 1);
    return first + (second - first) * phase / (length - 1);
  }
  case Kind::Sine:
    return first + second * std::sin(2 * std::numbers::pi * index / length);
  }
  return first;
}

} // namespace kvsim
