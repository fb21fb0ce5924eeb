#include "plugin/TLinTable.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kv {

int TSpline::Setup(const double *x, const double *y, int n) {
  valid_ = false;
  n_ = 0;
  if (n < 2 || n > kMaxPoints)
    return 4;
  for (int i = 0; i < n; ++i) {
    x_[i] = x[i];
    y_[i] = y[i];
  }
  for (int i = 0; i < n - 1; ++i)
    h_[i] = x_[i + 1] - x_[i];
  for (int i = 0; i < n - 1; ++i)
    if (h_[i] < 0)
      return 3;
  for (int i = 0; i < n - 1; ++i)
    if (std::fabs(h_[i]) < 1e-15)
      return 2;

  std::array<double, kMaxPoints> alpha{}, l{}, mu{}, z{};
  for (int i = 1; i <= n - 2; ++i)
    alpha[i] = 3.0 * (y_[i + 1] * h_[i - 1] - y_[i] * (x_[i + 1] - x_[i - 1]) + y_[i - 1] * h_[i]) /
               (h_[i - 1] * h_[i]);
  l[0] = 1;
  mu[0] = 0;
  z[0] = 0;
  for (int i = 1; i <= n - 2; ++i) {
    l[i] = 2.0 * (x_[i + 1] - x_[i - 1]) - h_[i - 1] * mu[i - 1];
    mu[i] = h_[i] / l[i];
    z[i] = (alpha[i] - h_[i - 1] * z[i - 1]) / l[i];
  }
  c_[n - 1] = 0;
  for (int i = n - 2; i >= 0; --i)
    c_[i] = z[i] - mu[i] * c_[i + 1];
  for (int i = n - 2; i >= 0; --i) {
    b_[i] = (y_[i + 1] - y_[i]) / h_[i] - h_[i] * (2.0 * c_[i] + c_[i + 1]) / 3.0;
    d_[i] = (c_[i + 1] - c_[i]) / (3.0 * h_[i]);
  }
  b_[n - 1] = 0;
  d_[n - 1] = 0;
  n_ = n;
  valid_ = true;
  return 0;
}

double TSpline::Evaluate(double x) const {
  if (!valid_)
    return 0;
  // The last piece whose start lies below x; the first piece below the table.
  const auto below = std::lower_bound(x_.begin(), x_.begin() + (n_ - 1), x) - x_.begin();
  const auto a = static_cast<std::size_t>(below > 0 ? below - 1 : 0);
  const double t = x - x_[a];
  return y_[a] + t * (b_[a] + t * (c_[a] + t * d_[a]));
}

TLinTable::TLinTable(int capacity, bool useSpline)
    : capacity_(capacity < 0 ? 0 : capacity), useSpline_(useSpline) {
  points_.reserve(static_cast<std::size_t>(capacity_));
}

void TLinTable::SetUseSpline(bool useSpline) {
  useSpline_ = useSpline;
  rebuildSpline();
}

void TLinTable::checkIndex(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("TLinTable: index out of range");
}

int TLinTable::Add(float ad, float value) {
  if (Count() >= capacity_)
    return -1;
  points_.push_back({ad, value});
  rebuildSpline();
  return Count() - 1;
}

float TLinTable::AD(int index) const {
  checkIndex(index);
  return points_[static_cast<std::size_t>(index)].ad;
}

float TLinTable::Value(int index) const {
  checkIndex(index);
  return points_[static_cast<std::size_t>(index)].value;
}

void TLinTable::SetAD(int index, float ad) {
  checkIndex(index);
  points_[static_cast<std::size_t>(index)].ad = ad;
  rebuildSpline();
}

void TLinTable::SetValue(int index, float value) {
  checkIndex(index);
  points_[static_cast<std::size_t>(index)].value = value;
  rebuildSpline();
}

void TLinTable::Delete(int index) {
  checkIndex(index);
  points_.erase(points_.begin() + index);
  rebuildSpline();
}

void TLinTable::Clear() {
  points_.clear();
  rebuildSpline();
}

void TLinTable::Assign(const TLinTable &other) {
  if (&other == this) {
    Normalize();
    return;
  }
  points_.clear();
  for (const Point &p : other.points_) {
    if (Count() >= capacity_)
      break;
    points_.push_back(p);
  }
  Normalize();
}

void TLinTable::Normalize() {
  // A point without a usable A/D cannot be ordered; it counts as empty.
  std::erase_if(points_, [](const Point &p) { return std::isnan(p.ad); });
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    std::size_t i = 1;
    while (i < points_.size()) {
      if (points_[i - 1].ad > points_[i].ad) {
        std::swap(points_[i - 1], points_[i]);
        exchanged = true;
        ++i;
      } else if (points_[i - 1].ad == points_[i].ad) {
        points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(i));
        exchanged = true;
      } else {
        ++i;
      }
    }
  }
  rebuildSpline();
}

void TLinTable::rebuildSpline() {
  if (!useSpline_ || points_.size() < 3 || points_.size() > TSpline::kMaxPoints) {
    spline_ = TSpline();
    return;
  }
  std::array<double, TSpline::kMaxPoints> x{}, y{};
  for (std::size_t i = 0; i < points_.size(); ++i) {
    x[i] = points_[i].ad;
    y[i] = points_[i].value;
  }
  spline_.Setup(x.data(), y.data(), Count());
}

double TLinTable::Evaluate(double x) const {
  if (Count() < 2)
    return x;
  if (Count() > 2 && useSpline_)
    return spline_.Evaluate(x);
  return EvaluateLinear(x);
}

double TLinTable::EvaluateLinear(double x) const {
  const int n = Count();
  if (n < 2)
    return x;
  int i = 0;
  while (i < n && points_[static_cast<std::size_t>(i)].ad < x)
    ++i;
  if (i < n && points_[static_cast<std::size_t>(i)].ad == x)
    return points_[static_cast<std::size_t>(i)].value;
  if (i >= n)
    i = n - 1;
  else if (i == 0)
    i = 1;
  const Point &p0 = points_[static_cast<std::size_t>(i - 1)];
  const Point &p1 = points_[static_cast<std::size_t>(i)];
  return (x - p0.ad) / (static_cast<double>(p1.ad) - p0.ad) * (static_cast<double>(p1.value) - p0.value) +
         p0.value;
}

} // namespace kv
