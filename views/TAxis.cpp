#include "views/TAxis.h"

#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "views/TCustomGraph.h"

#include <QMouseEvent>
#include <cmath>
#include <limits>
#include <optional>

namespace kv {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 60.0 * kSecond;
constexpr double kHour = 60.0 * kMinute;

double log10Of(double x) {
  return std::log(x) / std::log(10.0);
}
double pow10Of(double x) {
  return std::exp(x * std::log(10.0));
}
double roundEven(double x) {
  return std::nearbyint(x);
}
bool usable(double x) {
  return std::isfinite(x);
}

struct TTimeStepRow {
  double above;
  double step;
  double minor;
};

// Row n: a range above `above` uses `step` and `minor`.
constexpr TTimeStepRow kTimeSteps[] = {
    {2 * kSecond, 0.5 * kSecond, 0.1 * kSecond},
    {4 * kSecond, 1 * kSecond, 0.2 * kSecond},
    {8 * kSecond, 2 * kSecond, 0.5 * kSecond},
    {15 * kSecond, 5 * kSecond, 1 * kSecond},
    {30 * kSecond, 10 * kSecond, 2 * kSecond},
    {60 * kSecond, 15 * kSecond, 5 * kSecond},
    {2 * kMinute, 30 * kSecond, 10 * kSecond},
    {4 * kMinute, 1 * kMinute, 15 * kSecond},
    {8 * kMinute, 2 * kMinute, 30 * kSecond},
    {15 * kMinute, 5 * kMinute, 1 * kMinute},
    {30 * kMinute, 10 * kMinute, 2 * kMinute},
    {1 * kHour, 15 * kMinute, 5 * kMinute},
    {2 * kHour, 30 * kMinute, 10 * kMinute},
    {3 * kHour, 1 * kHour, 15 * kMinute},
    {6 * kHour, 2 * kHour, 30 * kMinute},
    {12 * kHour, 3 * kHour, 1 * kHour},
    {1.0, 6 * kHour, 2 * kHour},
    {2.0, 12 * kHour, 3 * kHour},
    {4.0, 1.0, 12 * kHour},
    {7.0, 3.0, 1.0},
    {21.0, 7.0, 1.0},
    {70.0, 28.0, 7.0},
    {182.0, 56.0, 7.0},
};
constexpr double kTimeStepsEnd = 371.0;

QString cut(const QString &text) {
  return text.left(TAxis::kMaxText);
}

} // namespace

namespace axismath {

int Decade(double x) {
  double e = log10Of(x);
  if (!usable(e))
    e = 1.0;
  int result = static_cast<int>(std::trunc(e + 0.01));
  if (e < 0)
    --result;
  return result;
}

double NiceStep(double range) {
  const double a = log10Of(range / 3);
  if (!usable(a))
    return std::numeric_limits<double>::quiet_NaN();
  const double m = pow10Of(a >= 0 ? std::trunc(a) : std::trunc(a - 1));
  return m * roundEven(range / 5 / m);
}

double NiceBound(bool up, double value, double range) {
  const double m = pow10Of(roundEven(log10Of(range) - 1));
  if (!usable(m) || m <= 0.0 || !usable(value))
    return std::numeric_limits<double>::quiet_NaN();
  const double r = m * std::trunc(value / m);
  if (up)
    return value > r ? r + m : r;
  return value < r ? r - m : r;
}

void TimeSteps(double range, double &step, double &minor) {
  if (range > kTimeStepsEnd || !(range > kTimeSteps[0].above)) {
    step = NiceStep(range);
    minor = NiceStep(step);
    return;
  }
  for (int row = static_cast<int>(std::size(kTimeSteps)) - 1; row >= 0; --row) {
    if (kTimeSteps[row].above < range) {
      step = kTimeSteps[row].step;
      minor = kTimeSteps[row].minor;
      return;
    }
  }
}

QString RelativeUnitName(double factor) {
  const double seconds = roundEven(factor * 86400.0);
  if (seconds >= 86399 && seconds <= 86401)
    return Translate(QStringLiteral("days"), 2200);
  if (seconds >= 3599 && seconds <= 3601)
    return Translate(QStringLiteral("hours"), 2201);
  if (seconds >= 59 && seconds <= 61)
    return Translate(QStringLiteral("minutes"), 2202);
  if (seconds >= 0 && seconds <= 2)
    return Translate(QStringLiteral("seconds"), 2203);
  return QString();
}

} // namespace axismath

using namespace axismath;

TAxis::TAxis(TCustomGraph *graph, TAxisAlign align) : QWidget(graph), graph_(graph), axisAlign_(align) {
  setMouseTracking(false);
}

void TAxis::setAxisUnit(const QString &unit) {
  axisUnit_ = cut(unit);
}

void TAxis::setCaption(const QString &caption) {
  caption_ = caption;
}

void TAxis::setLogarithm(bool on) {
  logarithm_ = on;
}

double TAxis::value(int index) const {
  const double stored[4] = {min_, max_, step_, minorStep_};
  if (index >= 0 && index < 4)
    return stored[index];
  if (index >= 4 && index < 8) {
    const double v = stored[index - 4];
    return mode_ == axmRelTime && relTimeFactor_ != 0.0 ? v / relTimeFactor_ : v;
  }
  return 0.0;
}

void TAxis::setValue(int index, double value) {
  if (index >= 4 && index < 8) {
    if (mode_ == axmRelTime)
      value *= relTimeFactor_;
    index -= 4;
  }
  switch (index) {
  case 0:
    min_ = value;
    break;
  case 1:
    max_ = value;
    break;
  case 2:
    step_ = value;
    break;
  case 3:
    minorStep_ = value;
    break;
  default:
    break;
  }
}

void TAxis::setMode(TAxisMode mode) {
  mode_ = mode;
  if (mode == axmTime)
    axisUnit_.clear();
  else if (mode == axmRelTime)
    axisUnit_ = cut(RelativeUnitName(relTimeFactor_));
}

void TAxis::setOptions(TAxisOptions options) {
  options &= kAllAxisOptions;
  if (options == options_)
    return;
  options_ = options;
  if (graph_)
    graph_->update();
}

bool TAxis::hasOption(int option) const {
  return option >= 0 && option <= 7 && (options_ >> option & 1u) != 0;
}

void TAxis::setOption(int option, bool on) {
  if (option < 0 || option > 7)
    return;
  const auto bit = static_cast<TAxisOptions>(1u << option);
  setOptions(on ? static_cast<TAxisOptions>(options_ | bit) : static_cast<TAxisOptions>(options_ & ~bit));
}

void TAxis::setRelTimeFactor(double factor) {
  relTimeFactor_ = factor;
}

void TAxis::autoScale() {
  double lo = min_;
  double hi = max_;
  if (graph_)
    graph_->getDataRange(*this, lo, hi);
  const auto assign = [](double &target, double value) {
    if (usable(value))
      target = value;
  };
  switch (mode_) {
  case axmValue:
    if (hasOption(axoAutoMax))
      assign(max_, NiceBound(true, hi, hi - lo));
    if (hasOption(axoAutoMin))
      assign(min_, NiceBound(false, lo, hi - lo));
    if (hasOption(axoAutoStep))
      assign(step_, NiceStep(max_ - min_));
    if (hasOption(axoAutoMinorStep))
      assign(minorStep_, NiceStep(step_));
    break;
  case axmTime: {
    double s = 0.0;
    double m = 0.0;
    TimeSteps(hi - lo, s, m);
    if (usable(m) && m > 0.0) {
      if (hasOption(axoAutoMax)) {
        double top = std::trunc(hi / m) * m;
        if (top < hi)
          top += m;
        max_ = top;
      }
      if (hasOption(axoAutoMin))
        min_ = std::trunc(lo / m) * m;
    }
    TimeSteps(max_ - min_, s, m);
    assign(step_, s);
    assign(minorStep_, m);
    break;
  }
  case axmRelTime: {
    const double f = relTimeFactor_;
    if (f == 0.0 || !usable(f))
      break;
    double max = value(5);
    double min = value(4);
    double step = value(6);
    double minor = value(7);
    if (hasOption(axoAutoMax))
      assign(max, NiceBound(true, hi / f, (hi - lo) / f));
    if (hasOption(axoAutoMin))
      assign(min, NiceBound(false, lo / f, (hi - lo) / f));
    if (hasOption(axoAutoStep))
      assign(step, NiceStep(max - min));
    if (hasOption(axoAutoMinorStep))
      assign(minor, NiceStep(step));
    setValue(5, max);
    setValue(4, min);
    setValue(6, step);
    setValue(7, minor);
    break;
  }
  }
}

int TAxis::spanStart() const {
  return sideAxis() ? graphpage::kPlotBottom : graphpage::kPlotLeft;
}

int TAxis::spanEnd() const {
  return sideAxis() ? graphpage::kPlotTop : graphpage::kPlotRight;
}

double TAxis::scaleOf(double value) const {
  return logarithm_ ? log10Of(value) : value;
}

bool TAxis::valueToCoordF(double value, double &coord) const {
  const double g0 = scaleOf(min_);
  const double c = (scaleOf(value) - g0) * (spanEnd() - spanStart()) / (scaleOf(max_) - g0) + spanStart();
  if (std::isnan(c))
    return false;
  coord = std::clamp(c, -2147483647.0, 2147483647.0);
  return true;
}

int TAxis::valueToCoord(double value) const {
  double coord = 0.0;
  if (!valueToCoordF(value, coord))
    return 0;
  return static_cast<int>(roundEven(coord));
}

double TAxis::coordToValue(double coord) const {
  const double g0 = scaleOf(min_);
  const double g = (coord - spanStart()) * (scaleOf(max_) - g0) / (spanEnd() - spanStart()) + g0;
  return logarithm_ ? pow10Of(g) : g;
}

double TAxis::clientToValue(int x, int y) const {
  if (!graph_)
    return coordToValue(spanStart());
  const TGraphArea *area = graph_->area();
  const QPoint inArea = area->mapFrom(graph_, mapTo(graph_, QPoint(x, y)));
  if (sideAxis()) {
    const double height = std::max(1, area->height());
    return coordToValue(graphpage::kPlotTop -
                        inArea.y() / height * (graphpage::kPlotTop - graphpage::kPlotBottom));
  }
  const double width = std::max(1, area->width());
  return coordToValue(graphpage::kPlotLeft +
                      inArea.x() / width * (graphpage::kPlotRight - graphpage::kPlotLeft));
}

bool TAxis::isLogScale() const {
  if (!logarithm_)
    return false;
  const double d = log10Of(max_ / min_);
  return usable(d) && d > 1.0;
}

double TAxis::firstTick(int kind) {
  tickKind_ = kind;
  if (isLogScale()) {
    const double f = mode_ == axmRelTime ? relTimeFactor_ : 1.0;
    return pow10Of(Decade(value(4))) * f;
  }
  const double s = kind == 0 ? step_ : kind == 1 ? minorStep_ : 1.0;
  if (s == 0.0 || !usable(s))
    return min_;
  return s * std::trunc(min_ / s);
}

bool TAxis::nextTick(double &value) {
  if (!(value < max_))
    return false;
  const double old = value;
  double v = value;
  if (logarithm_) {
    const double f = mode_ == axmRelTime && relTimeFactor_ != 0.0 ? relTimeFactor_ : 1.0;
    v /= f;
    const double range = log10Of(max_ / min_);
    const int d = Decade(v);
    const double m = pow10Of(d);
    if (tickKind_ == 0) {
      if (range >= 4)
        v = m * 10;
      else if (range <= 1)
        v += this->value(6);
      else if (range <= 2.3)
        v = v / m < 1.99 ? 2 * m : v / m < 4.99 ? 5 * m : 10 * m;
      else
        v = v / m < 4.99 ? 5 * m : 10 * m;
    } else {
      if (range <= 1)
        v += this->value(7);
      else
        v = m + m * roundEven(v / m);
    }
    v *= f;
    if (v > max_)
      v = max_;
  } else {
    v += tickKind_ == 0 ? step_ : tickKind_ == 1 ? minorStep_ : 1.0;
    if (v > max_)
      v = max_;
    if (tickKind_ == 0) {
      const double e = (max_ - min_) / (sideAxis() ? 20 : 12);
      if (max_ - v < e)
        v = max_;
      else if (v - min_ < e)
        v += step_;
    }
  }
  if (!usable(v))
    return false;
  value = v;
  return v > old;
}

void TAxis::limitSteps() {
  const double range = max_ - min_;
  if (minorStep_ != 0.0 && range / minorStep_ > 200)
    minorStep_ = range / 200;
  if (step_ != 0.0 && range / step_ > 40)
    step_ = range / 40;
}

QString TAxis::labelText(double v) const {
  if (mode_ == axmTime) {
    const bool seconds = max_ - min_ < 30 * kMinute;
    return cut(FormatDateTime(seconds ? QStringLiteral("tt") : QStringLiteral("t"), v));
  }
  const double f = mode_ == axmRelTime && relTimeFactor_ != 0.0 ? relTimeFactor_ : 1.0;
  const double shown = v / f;
  const double range = (max_ - min_) / f;
  int decimals = 4;
  if (isLogScale())
    decimals = std::max(0, -Decade(shown));
  else if (max_ > min_) {
    const double l = log10Of(range);
    decimals = usable(l) ? std::clamp(3 - (static_cast<int>(std::trunc(l)) + 1), 0, 9) : 4;
  }
  return cut(FloatToStrF(shown, TFloatFormat::ffFixed, 18, decimals));
}

QString TAxis::dateLineText(double v) const {
  return cut(FormatDateTime(QStringLiteral("ddddd"), v));
}

std::vector<TAxisTick> TAxis::majorTicks() {
  std::vector<TAxisTick> ticks;
  double previous = min_ - 1;
  const auto add = [&](double v) {
    TAxisTick tick;
    tick.value = v;
    tick.label = labelText(v);
    if (mode_ == axmTime && std::trunc(v) != std::trunc(previous))
      tick.dateLine = dateLineText(v);
    previous = v;
    ticks.push_back(tick);
  };
  add(min_);
  double v = firstTick(0);
  // A safety bound: the steps are capped, so more ticks mean a broken scale.
  for (int guard = 0; guard < 1000 && nextTick(v); ++guard)
    if (v > min_)
      add(v);
  return ticks;
}

std::vector<double> TAxis::minorTicks() {
  std::vector<double> ticks;
  double v = firstTick(1);
  for (int guard = 0; guard < 5000 && nextTick(v); ++guard)
    if (v > min_)
      ticks.push_back(v);
  return ticks;
}

void TAxis::drawTick(TGraphCanvas &canvas, double coord, int length) {
  switch (axisAlign_) {
  case axBottom:
    canvas.drawLine(coord, 1250, coord, 1250 - length);
    break;
  case axLeft:
    canvas.drawLine(1350, coord, 1350 - length, coord);
    break;
  case axRight:
    canvas.drawLine(13650, coord, 13650 + length, coord);
    break;
  }
}

void TAxis::paint(TGraphCanvas &canvas, bool monochrome, bool symbols) {
  if (isHidden())
    return;
  QPainter &painter = canvas.painter();
  painter.setPen(canvas.pagePen(Qt::black, 15));
  painter.setBrush(Qt::NoBrush);
  canvas.setTextColor(Qt::black);

  switch (axisAlign_) {
  case axBottom:
    canvas.drawLine(1400, 1250, 13600, 1250);
    canvas.drawText(13800, 800, axisUnit_, THAlign::Left, TVAlign::Top);
    canvas.drawText((graphpage::kPlotLeft + graphpage::kPlotRight) / 2, 500, caption_, THAlign::Left,
                    TVAlign::Top);
    break;
  case axLeft:
    canvas.drawLine(1350, 1300, 1350, 8500);
    canvas.drawText(1200, 9000, caption_, THAlign::Right, TVAlign::Bottom);
    canvas.drawText(1200, 8700, axisUnit_, THAlign::Right, TVAlign::Bottom);
    break;
  case axRight:
    canvas.drawLine(13650, 1300, 13650, 8500);
    canvas.drawText(13800, 9000, caption_, THAlign::Left, TVAlign::Bottom);
    canvas.drawText(13800, 8700, axisUnit_, THAlign::Left, TVAlign::Bottom);
    break;
  }

  if (sideAxis() && graph_) {
    int i = 0;
    for (int k = 0; k < graph_->seriesCount(); ++k) {
      TGraphSeries *series = graph_->series(k);
      if (series->axis() != this || !series->isShown())
        continue;
      const int c = (i % 4) * 180 + (axisAlign_ == axRight ? 13600 + 600 : 1400 - 1200);
      const int top = 10000 - (i / 4) * 180 - 400;
      const QColor color = monochrome ? QColor(Qt::black) : graph_->penColor(series->penIndex());
      if (symbols)
        drawGraphSymbol(canvas, series->penIndex(), c + 50, top - 50 - 100, color);
      else
        canvas.fillRect(c, top, c + 100, top - 100, color);
      ++i;
    }
    painter.setPen(canvas.pagePen(Qt::black, 15));
    painter.setBrush(Qt::NoBrush);
  }

  limitSteps();
  if (hasOption(axoShowMinorStep)) {
    for (double v : minorTicks()) {
      double coord = 0.0;
      if (valueToCoordF(v, coord))
        drawTick(canvas, std::round(coord), 60);
    }
  }
  // A label that would touch the one drawn before it is left out; its tick
  // stays. The date line goes to the next label drawn on a new day, below
  // the label's cell when the font is larger than the design's.
  const double gap = canvas.textWidth(QStringLiteral(" "));
  const double dateTop =
      std::min(800.0, canvas.textBox(0, 1100, QStringLiteral("0"), THAlign::Left, TVAlign::Top).y());
  std::optional<QRectF> lastLabel;
  std::optional<QRectF> lastDate;
  double lastShown = min_ - 1;
  const auto touches = [gap](const QRectF &box, const std::optional<QRectF> &before) {
    return before && box.adjusted(-gap, 0, gap, 0).intersects(*before);
  };
  for (const TAxisTick &tick : majorTicks()) {
    double coord = 0.0;
    if (!valueToCoordF(tick.value, coord))
      continue;
    coord = std::round(coord);
    drawTick(canvas, coord, 140);
    switch (axisAlign_) {
    case axBottom: {
      const QRectF label = canvas.textBox(coord, 1100, tick.label, THAlign::Center, TVAlign::Top);
      const QString dateLine = mode_ == axmTime && std::trunc(tick.value) != std::trunc(lastShown)
                                   ? dateLineText(tick.value)
                                   : QString();
      const QRectF date = canvas.textBox(coord, dateTop, dateLine, THAlign::Center, TVAlign::Top);
      if (touches(label, lastLabel) || (!dateLine.isEmpty() && touches(date, lastDate)))
        break;
      canvas.drawText(coord, 1100, tick.label, THAlign::Center, TVAlign::Top);
      lastLabel = label;
      if (!dateLine.isEmpty()) {
        canvas.drawText(coord, dateTop, dateLine, THAlign::Center, TVAlign::Top);
        lastDate = date;
      }
      lastShown = tick.value;
      break;
    }
    case axLeft:
    case axRight: {
      const bool left = axisAlign_ == axLeft;
      const THAlign align = left ? THAlign::Right : THAlign::Left;
      const double x = left ? 1200 : 13800;
      const QRectF label = canvas.textBox(x, coord - 100, tick.label, align, TVAlign::Baseline);
      if (touches(label, lastLabel))
        break;
      canvas.drawText(x, coord - 100, tick.label, align, TVAlign::Baseline);
      lastLabel = label;
      break;
    }
    }
  }
  painter.setPen(canvas.pagePen(Qt::black, 1));
}

void TAxis::updateAxis() {
  autoScale();
  if (!graph_)
    return;
  graph_->update();
  graph_->axisChanged(*this);
  graph_->graphChanged();
}

int TAxis::alongAxis(const QPoint &position) const {
  return sideAxis() ? position.y() : position.x();
}

void TAxis::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !allowUserChange_ || logarithm_) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragState_ = 1;
  pressPosition_ = alongAxis(event->position().toPoint());
  maxAtPress_ = max_;
}

void TAxis::mouseMoveEvent(QMouseEvent *event) {
  const QPoint position = event->position().toPoint();
  if (dragState_ == 1 && std::abs(alongAxis(position) - pressPosition_) > 6)
    dragState_ = 2;
  if (dragState_ != 2)
    return;
  const double savedMin = min_;
  const double savedMax = max_;
  const double savedStep = step_;
  const double savedMinor = minorStep_;
  const TAxisOptions savedOptions = options_;
  const double v = clientToValue(position.x(), position.y());
  options_ &= static_cast<TAxisOptions>(~(axisOption(axoAutoMin) | axisOption(axoAutoMax)));
  const QPoint press = sideAxis() ? QPoint(0, pressPosition_) : QPoint(pressPosition_, 0);
  const double newMax = clientToValue(press.x(), press.y()) + (maxAtPress_ - v);
  const double newMin = newMax - (savedMax - savedMin);
  if (!usable(newMax) || !usable(newMin) || !(newMax > newMin)) {
    min_ = savedMin;
    max_ = savedMax;
    step_ = savedStep;
    minorStep_ = savedMinor;
    options_ = savedOptions;
    return;
  }
  max_ = newMax;
  min_ = newMin;
  autoScale();
  if (max_ != savedMax && graph_)
    graph_->update();
}

void TAxis::mouseReleaseEvent(QMouseEvent *event) {
  const int state = dragState_;
  if (event->button() == Qt::LeftButton) {
    dragState_ = 0;
    if (state == 2 && graph_) {
      graph_->axisModified(this, amiDrag);
      graph_->axisChanged(*this);
      graph_->update();
    }
  }
}

void TAxis::mouseDoubleClickEvent(QMouseEvent *event) {
  dragState_ = 0;
  if (event->button() != Qt::LeftButton || !allowUserChange_ || !graph_)
    return;
  edit();
}

bool TAxis::edit() {
  if (!graph_ || !graph_->editAxis(*this))
    return false;
  graph_->axisModified(this, amiEdit);
  updateAxis();
  return true;
}

} // namespace kv
