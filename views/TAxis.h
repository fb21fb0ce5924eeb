#pragma once
// One axis of the graph: the time axis at the bottom or a value axis at the
// left or right of the plot. It holds the range and the tick steps, chooses
// them from the data, maps values to page coordinates and back, paints itself
// on the graph's page, and lets the user drag it to pan and double-click it to
// edit it. Modes: plain values, absolute date-time, or time relative to the
// graph's time base in a chosen unit.

#include "views/TGraphCanvas.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace kv {

class TCustomGraph;

enum TAxisAlign { axBottom = 0, axLeft = 1, axRight = 2 };
enum TAxisMode { axmValue = 0, axmTime = 1, axmRelTime = 2 };
enum TAxisOption {
  axoAutoMin = 0,
  axoAutoMax = 1,
  axoAutoStep = 2,
  axoAutoMinorStep = 3,
  axoShowMinorStep = 4,
  axoAutoUnit = 5,
};
/// A set of TAxisOption, bit n for element n (stored as one byte).
using TAxisOptions = std::uint8_t;
inline constexpr TAxisOptions kAllAxisOptions = 0x3f;
constexpr TAxisOptions axisOption(TAxisOption option) {
  return static_cast<TAxisOptions>(1u << option);
}

enum TAxisModifiedInfo { amiEdit = 0, amiZoom = 1, amiDrag = 2 };

/// The scale arithmetic of the axes, free of any widget.
namespace axismath {
/// Order of magnitude of x (log10 truncated, one less below 1); 1 for x without a logarithm.
int Decade(double x);
/// A step near a fifth of the range: one digit times a power of ten.
double NiceStep(double range);
/// The value rounded outwards (up or down) to a multiple of a power of ten
/// a tenth of the range's order.
double NiceBound(bool up, double value, double range);
/// Step and minor step (days) of a time axis over a range of days.
void TimeSteps(double range, double &step, double &minor);
/// Text of a relative-time unit factor: "days", "hours", "minutes",
/// "seconds" (translated), or empty for any other factor.
QString RelativeUnitName(double factor);
} // namespace axismath

/// A tick of an axis with its label (major ticks) as painted.
struct TAxisTick {
  double value = 0.0;
  QString label;
  QString dateLine; ///< time axis: the date below the time, when the day changed
};

class TAxis : public QWidget {
  Q_OBJECT
public:
  /// Labels keep at most this many characters, and so does the unit.
  static constexpr int kMaxText = 20;

  TAxis(TCustomGraph *graph, TAxisAlign align);

  TCustomGraph *graph() const { return graph_; }

  bool allowUserChange() const { return allowUserChange_; }
  void setAllowUserChange(bool allow) { allowUserChange_ = allow; }
  TAxisAlign axisAlign() const { return axisAlign_; }
  void setAxisAlign(TAxisAlign align) { axisAlign_ = align; }
  QString axisUnit() const { return axisUnit_; }
  void setAxisUnit(const QString &unit);
  QString caption() const { return caption_; }
  void setCaption(const QString &caption);
  bool logarithm() const { return logarithm_; }
  void setLogarithm(bool on);

  double min() const { return min_; }
  double max() const { return max_; }
  double step() const { return step_; }
  double minorStep() const { return minorStep_; }
  void setMin(double value) { min_ = value; }
  void setMax(double value) { max_ = value; }
  void setStep(double value) { step_ = value; }
  void setMinorStep(double value) { minorStep_ = value; }
  /// 0 Min, 1 Max, 2 Step, 3 MinorStep; 4..7 the same in display units
  /// (relative mode: divided by RelTimeFactor).
  double value(int index) const;
  void setValue(int index, double value);

  TAxisMode mode() const { return mode_; }
  /// Time mode clears the unit; relative mode names the unit of the factor.
  void setMode(TAxisMode mode);
  TAxisOptions options() const { return options_; }
  void setOptions(TAxisOptions options);
  bool hasOption(int option) const;
  void setOption(int option, bool on);
  double relTimeFactor() const { return relTimeFactor_; }
  void setRelTimeFactor(double factor);

  /// Whether the axis is painted (the right axis starts hidden).
  bool axisVisible() const { return !isHidden(); }
  void setAxisVisible(bool visible) { setVisible(visible); }

  /// Recomputes the automatic parts from the graph's data range of this axis.
  void autoScale();
  /// Page coordinate of a value (x for the bottom axis, y for the side axes).
  int valueToCoord(double value) const;
  /// The same unrounded; false when the scale has no mapping.
  bool valueToCoordF(double value, double &coord) const;
  double coordToValue(double coord) const;
  /// Value under a mouse position given in this control's coordinates.
  double clientToValue(int x, int y) const;

  /// First tick of a kind (0 major, 1 minor, else unit steps).
  double firstTick(int kind);
  /// Advances to the next tick; false when done or when it did not advance.
  bool nextTick(double &value);
  bool isLogScale() const;

  /// Caps the steps so that at most 40 major and 200 minor ticks are drawn.
  void limitSteps();
  /// Major ticks with their labels (after limitSteps); painting leaves out
  /// a label that would touch the one before it.
  std::vector<TAxisTick> majorTicks();
  /// Minor tick values above Min as painted.
  std::vector<double> minorTicks();
  /// Label text of a value.
  QString labelText(double value) const;
  /// The date line of a time label.
  QString dateLineText(double value) const;

  void paint(TGraphCanvas &canvas, bool monochrome, bool symbols);
  /// AutoScale, repaint, tell the graph the axis changed, raise graph-changed.
  void updateAxis();
  /// Runs the graph's axis dialog for this axis, as a double-click does: after
  /// OK the axis change is reported, the axis updated and the graph told; true for OK.
  bool edit();

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
  int spanStart() const;
  int spanEnd() const;
  double scaleOf(double value) const;
  bool sideAxis() const { return axisAlign_ != axBottom; }
  void drawTick(TGraphCanvas &canvas, double coord, int length);
  int alongAxis(const QPoint &position) const;

  TCustomGraph *graph_;
  bool allowUserChange_ = true;
  TAxisAlign axisAlign_;
  QString axisUnit_;
  QString caption_;
  bool logarithm_ = false;
  double min_ = 0.0;
  double max_ = 100.0;
  double step_ = 20.0;
  double minorStep_ = 5.0;
  TAxisMode mode_ = axmValue;
  TAxisOptions options_ = kAllAxisOptions;
  double relTimeFactor_ = 1.0;

  int dragState_ = 0;
  int pressPosition_ = 0;
  double maxAtPress_ = 0.0;
  int tickKind_ = 0;
};

} // namespace kv
