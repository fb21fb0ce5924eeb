#pragma once
// What a raw A/D reading means: the article tables of loggers without a
// sensor head, the linearisation points of a sensor block, and the mapping
// from raw readings to values under a calibration. The simulator needs it in
// the other direction, to turn the value a waveform asks for into the raw
// reading that the host will convert back to that value.

#include <array>
#include <string>
#include <vector>

namespace kvsim {

class LoggerImage;

struct CurvePoint {
  double raw = 0;
  double value = 0;
};

enum class SensorKind { Temperature, Humidity, Other };

/// What the article number of a logger without a sensor head (or of a
/// sensor) says about its channel.
struct ArticleInfo {
  SensorKind kind = SensorKind::Other;
  std::string unitCp1252; ///< "\xB0C", "%" or empty
  double rangeLow = 0;
  double rangeHigh = 100;
  std::vector<CurvePoint> table; ///< empty: the raw value is the value
};

ArticleInfo articleInfo(int article);
bool isHumidityArticle(int article);

/// Raw reading -> uncalibrated value through linearisation points: the raw
/// value itself below two points, a straight line through two, a natural
/// cubic spline through more. Points are held as 32-bit floats, sorted, and a
/// point with the raw value of its predecessor is dropped.
class SensorCurve {
public:
  explicit SensorCurve(std::vector<CurvePoint> points = {});
  double evaluate(double raw) const;
  const std::vector<CurvePoint> &points() const { return points_; }

private:
  std::vector<CurvePoint> points_;
  std::vector<double> b_, c_, d_;
  bool splineValid_ = false;
};

/// Every raw reading 0 to 4095 of a logger mapped to its value, with the
/// linearisation and the calibration found in the memory image; and back.
class ValueModel {
public:
  explicit ValueModel(const LoggerImage &image);
  double value(int raw) const { return values_[static_cast<std::size_t>(raw & 0x0FFF)]; }
  /// The raw reading whose value lies nearest to the one asked for.
  int rawFor(double value) const;
  double rangeLow() const { return rangeLow_; }
  double rangeHigh() const { return rangeHigh_; }

private:
  std::array<double, 4096> values_{};
  std::vector<std::pair<double, int>> byValue_;
  double rangeLow_ = 0;
  double rangeHigh_ = 100;
};

} // namespace kvsim
