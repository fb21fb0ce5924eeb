#pragma once
// Linearisation table of a sensor channel: (A/D, value) points that map a raw
// reading to an engineering value, by natural cubic spline or piecewise-linear
// interpolation.

#include <array>
#include <vector>

namespace kv {

/// Natural cubic spline through up to 100 points with strictly increasing x.
class TSpline {
public:
  static constexpr int kMaxPoints = 100;

  /// Builds the spline; 0 on success, 4 when n < 2 (or n > 100), 3 when x
  /// decreases, 2 when two x lie closer than 1e-15. On failure the spline is
  /// invalid and evaluates to 0.
  int Setup(const double *x, const double *y, int n);
  bool Valid() const { return valid_; }
  int Count() const { return n_; }
  double Evaluate(double x) const;

private:
  std::array<double, kMaxPoints> x_{}, y_{}, b_{}, c_{}, d_{}, h_{};
  int n_ = 0;
  bool valid_ = false;
};

/// An ordered list of (A/D, value) points with a fixed capacity.
class TLinTable {
public:
  explicit TLinTable(int capacity = 30, bool useSpline = false);

  int Capacity() const { return capacity_; }
  int Count() const { return static_cast<int>(points_.size()); }
  bool UseSpline() const { return useSpline_; }
  void SetUseSpline(bool useSpline);

  /// Appends a point (A/D first, then its value); returns its index, or -1
  /// when the table is full.
  int Add(float ad, float value);
  float AD(int index) const;
  float Value(int index) const;
  void SetAD(int index, float ad);
  void SetValue(int index, float value);
  void Delete(int index);
  void Clear();
  /// Clears, takes every point of the other table (up to the capacity), normalises.
  void Assign(const TLinTable &other);
  /// Sorts by A/D and drops a point whose A/D equals its predecessor's; rebuilds
  /// the spline when it is in use.
  void Normalize();
  /// The engineering value of a reading: the reading itself with fewer than two
  /// points, the spline with three or more points when it is in use, else
  /// linear interpolation (first and last segment extended).
  double Evaluate(double x) const;
  double EvaluateLinear(double x) const;

private:
  struct Point {
    float ad;
    float value;
  };
  void checkIndex(int index) const;
  void rebuildSpline();

  std::vector<Point> points_;
  int capacity_;
  bool useSpline_;
  TSpline spline_;
};

} // namespace kv
