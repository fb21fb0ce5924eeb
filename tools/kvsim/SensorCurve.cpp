#include "tools/kvsim/SensorCurve.h"

#include "platform/LittleEndian.h"
#include "tools/kvsim/LoggerImage.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kvsim {

using namespace kv::le;

namespace {

bool inAny(int article, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto &[low, high] : ranges)
    if (article >= low && article <= high)
      return true;
  return false;
}

const std::vector<CurvePoint> &tableA() {
  static const std::vector<CurvePoint> points = {
      {94, 140.43},   {119, 130.48},  {153, 120.35},  {199, 110.18},  {260, 100.18},
      {344, 90.04},   {457, 79.99},   {610, 70.02},   {816, 60.00},   {1084, 50.00},
      {1423, 39.95},  {2048, 24.90},  {2726, 9.85},   {3136, -0.21},  {3469, -9.99},
      {3602, -15.22}, {3713, -20.46}, {3934, -35.99}, {3978, -41.17}, {4036, -51.86}};
  return points;
}

const std::vector<CurvePoint> &tableB() {
  static const std::vector<CurvePoint> points = {
      {94, 139.95},   {119, 130.08},  {153, 120.03},  {199, 109.95},  {260, 100.03},
      {344, 89.97},   {457, 80.00},   {610, 70.02},   {816, 60.00},   {1084, 50.02},
      {1423, 40.01},  {2048, 25.00},  {2726, 10.00},  {3136, -0.02},  {3469, -10.01},
      {3602, -15.00}, {3713, -20.00}, {3934, -34.98}, {3978, -39.98}, {4036, -50.01}};
  return points;
}

const std::vector<CurvePoint> &tableH() {
  static const std::vector<CurvePoint> points = {{1735, 33.0}, {2090, 76.0}};
  return points;
}

const std::string kDegreesCelsius = "\xB0"
                                    "C";

bool allErased(std::span<const std::uint8_t> bytes, int offset) {
  return getU32(bytes, static_cast<std::size_t>(offset)) == 0xFFFFFFFFu;
}

// Offset and gain as the host validates them before it converts.
double validOffset(double offset) {
  return std::fabs(offset) > 1e10 ? 0.0 : offset;
}
double validGain(double gain) {
  const double magnitude = std::fabs(gain);
  return magnitude < 1e-10 || magnitude > 1e10 ? 1.0 : gain;
}

} // namespace

bool isHumidityArticle(int article) {
  return inAny(article, {{18316, 18317}, {18366, 18367}, {18516, 18517}, {18716, 18717}});
}

ArticleInfo articleInfo(int article) {
  ArticleInfo info;
  if (inAny(
          article,
          {{18300, 18309}, {18314, 18315}, {18318, 18319}, {18350, 18359}, {18364, 18365}, {18368, 18369}})) {
    info = {SensorKind::Temperature, kDegreesCelsius, -40, 140, tableA()};
  } else if (inAny(article, {{18320, 18322}, {18580, 18580}})) {
    info = {SensorKind::Temperature, "", 0, 100, {}};
  } else if (isHumidityArticle(article)) {
    info = {SensorKind::Humidity, "%", 0, 100, tableH()};
  } else if (inAny(article, {{18500, 18509},
                             {18514, 18515},
                             {18518, 18519},
                             {18700, 18709},
                             {18714, 18715},
                             {18718, 18719}})) {
    info = {SensorKind::Temperature, kDegreesCelsius, -40, 140, tableB()};
  } else if (inAny(article, {{18520, 18522}})) {
    info = {SensorKind::Temperature, kDegreesCelsius, 0, 100, {}};
  }
  return info;
}

SensorCurve::SensorCurve(std::vector<CurvePoint> points) {
  for (auto &point : points) {
    point.raw = static_cast<float>(point.raw);
    point.value = static_cast<float>(point.value);
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const CurvePoint &a, const CurvePoint &b) { return a.raw < b.raw; });
  for (const auto &point : points)
    if (points_.empty() || points_.back().raw != point.raw)
      points_.push_back(point);

  // Natural cubic spline through the points, for three or more.
  const std::size_t n = points_.size();
  if (n < 3)
    return;
  std::vector<double> h(n - 1), alpha(n, 0), l(n, 1), mu(n, 0), z(n, 0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    h[i] = points_[i + 1].raw - points_[i].raw;
    if (std::fabs(h[i]) < 1e-15)
      return;
  }
  auto x = [&](std::size_t i) { return points_[i].raw; };
  auto y = [&](std::size_t i) { return points_[i].value; };
  for (std::size_t i = 1; i + 1 < n; ++i)
    alpha[i] = 3 * (y(i + 1) * h[i - 1] - y(i) * (x(i + 1) - x(i - 1)) + y(i - 1) * h[i]) / (h[i - 1] * h[i]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    l[i] = 2 * (x(i + 1) - x(i - 1)) - h[i - 1] * mu[i - 1];
    mu[i] = h[i] / l[i];
    z[i] = (alpha[i] - h[i - 1] * z[i - 1]) / l[i];
  }
  b_.assign(n, 0);
  c_.assign(n, 0);
  d_.assign(n, 0);
  for (std::size_t i = n - 1; i-- > 0;)
    c_[i] = z[i] - mu[i] * c_[i + 1];
  for (std::size_t i = n - 1; i-- > 0;) {
    b_[i] = (y(i + 1) - y(i)) / h[i] - h[i] * (2 * c_[i] + c_[i + 1]) / 3;
    d_[i] = (c_[i + 1] - c_[i]) / (3 * h[i]);
  }
  splineValid_ = true;
}

double SensorCurve::evaluate(double raw) const {
  const std::size_t n = points_.size();
  if (n < 2)
    return raw;
  if (n > 2) {
    if (!splineValid_)
      return 0;
    std::size_t a = 0;
    for (std::size_t i = 0; i + 1 < n; ++i)
      if (raw > points_[i].raw)
        a = i;
    const double t = raw - points_[a].raw;
    return points_[a].value + t * (b_[a] + t * (c_[a] + t * d_[a]));
  }
  const CurvePoint &p0 = points_[0];
  const CurvePoint &p1 = points_[1];
  if (raw == p0.raw)
    return p0.value;
  if (raw == p1.raw)
    return p1.value;
  return (raw - p0.raw) / (p1.raw - p0.raw) * (p1.value - p0.value) + p0.value;
}

ValueModel::ValueModel(const LoggerImage &image) {
  const auto memory = image.memory();
  std::vector<CurvePoint> points;
  double sensorOffset = 0;
  double sensorGain = 1;
  if (image.hasSensorHead()) {
    const bool blank = memory[address::BlankSensorMark] == 0xFF || allErased(memory, address::SensorOffset) ||
                       allErased(memory, address::SensorGain);
    if (!blank) {
      sensorOffset = validOffset(getF32(memory, address::SensorOffset));
      sensorGain = validGain(getF32(memory, address::SensorGain));
      const int count = getI16(memory, address::PointCount);
      if (count >= 0 && count <= kMaxLinearisationPoints)
        for (int k = 1; k <= count; ++k)
          points.push_back({static_cast<double>(getI16(memory, address::linearisationPoint(k))),
                            getF32(memory, address::linearisationPoint(k) + 2)});
      rangeLow_ = getF32(memory, address::RangeLow);
      rangeHigh_ = getF32(memory, address::RangeHigh);
      if (rangeLow_ == 0 && rangeHigh_ == 0 && !points.empty()) {
        rangeLow_ = std::min(points.front().value, points.back().value);
        rangeHigh_ = std::max(points.front().value, points.back().value);
      }
    }
  } else {
    int article = image.article();
    if (article == 0xFFFF)
      article = 0;
    if (article <= 2)
      article = image.memorySize() > 2048 ? 18501 : 18500;
    const ArticleInfo info = articleInfo(article);
    points = info.table;
    rangeLow_ = info.rangeLow;
    rangeHigh_ = info.rangeHigh;
  }
  double loggerOffset = 0;
  double loggerGain = 1;
  if (!allErased(memory, address::LoggerOffset) && !allErased(memory, address::LoggerGain)) {
    loggerOffset = validOffset(getF32(memory, address::LoggerOffset));
    loggerGain = validGain(getF32(memory, address::LoggerGain));
  }

  const SensorCurve curve(points);
  byValue_.reserve(values_.size());
  for (int raw = 0; raw <= kMaxRaw; ++raw) {
    double v = static_cast<float>((curve.evaluate(raw) + sensorOffset) * sensorGain);
    v = static_cast<float>((v + loggerOffset) * loggerGain);
    values_[static_cast<std::size_t>(raw)] = v;
    if (std::isfinite(v))
      byValue_.emplace_back(v, raw);
  }
  std::sort(byValue_.begin(), byValue_.end());
}

int ValueModel::rawFor(double value) const {
  if (byValue_.empty() || !std::isfinite(value))
    return 0;
  auto it = std::lower_bound(byValue_.begin(), byValue_.end(), std::make_pair(value, -1));
  if (it == byValue_.end())
    return byValue_.back().second;
  if (it == byValue_.begin())
    return it->second;
  const auto before = std::prev(it);
  return value - before->first <= it->first - value ? before->second : it->second;
}

} // namespace kvsim
