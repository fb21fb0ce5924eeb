// Axis scales over tables of data ranges: automatic ranges, steps and labels
// of value, absolute-time and relative-time axes, logarithmic ticks, the
// snapping of the last tick, panning by dragging and the relative-time
// dialog's rounding.
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "tests/support/TestSupport.h"
#include "views/TAxis.h"
#include "views/TAxisDlg.h"
#include "views/TCustomGraph.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

inline void PrintTo(const QString &text, std::ostream *os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace kv;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMinute = 60 * kSecond;
constexpr double kHour = 60 * kMinute;

/// A graph whose axes see a data range set by the test.
class RangeGraph : public TCustomGraph {
public:
  void getDataRange(TAxis &, double &lo, double &hi) override {
    lo = low;
    hi = high;
  }
  double low = 0.0;
  double high = 100.0;
};

class AxisScale : public testing::Test {
protected:
  void SetUp() override {
    Translate(QString(), 0); // starting the language unit re-reads the locale's formats
    saved_ = formatSettings();
    TFormatSettings &s = formatSettings();
    s.decimalSeparator = '.';
    s.timeSeparator = ':';
    s.dateSeparator = '.';
    s.shortTimeFormat = "hh:nn";
    s.longTimeFormat = "hh:nn:ss";
    s.shortDateFormat = "dd.mm.yyyy";
  }
  void TearDown() override { formatSettings() = saved_; }

  static QStringList labels(TAxis &axis) {
    axis.limitSteps();
    QStringList result;
    for (const TAxisTick &tick : axis.majorTicks())
      result << tick.label;
    return result;
  }

  kvtest::ScopedTimeZone zone{"UTC"};
  RangeGraph graph;

private:
  TFormatSettings saved_;
};

void expectClose(double actual, double expected, const char *what) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-9 + 1e-12) << what;
}

} // namespace

TEST(AxisMath, NiceStepDecadeAndBound) {
  using namespace axismath;
  EXPECT_DOUBLE_EQ(NiceStep(100), 20);
  EXPECT_DOUBLE_EQ(NiceStep(10), 2);
  EXPECT_DOUBLE_EQ(NiceStep(29), 6);
  EXPECT_DOUBLE_EQ(NiceStep(20), 4);
  EXPECT_NEAR(NiceStep(0.004), 0.001, 1e-15);
  EXPECT_TRUE(std::isnan(NiceStep(0.0)));
  EXPECT_TRUE(std::isnan(NiceStep(-5.0)));

  EXPECT_EQ(Decade(1), 0);
  EXPECT_EQ(Decade(999.99), 3); // within 1 % of the next power counts as it
  EXPECT_EQ(Decade(1000), 3);
  EXPECT_EQ(Decade(0.5), -1);
  EXPECT_EQ(Decade(0.01), -2);
  EXPECT_EQ(Decade(0), 1);
  EXPECT_EQ(Decade(-3), 1);

  EXPECT_DOUBLE_EQ(NiceBound(true, 97.6, 94.4), 100);
  EXPECT_DOUBLE_EQ(NiceBound(false, 3.2, 94.4), 0);
  EXPECT_DOUBLE_EQ(NiceBound(false, -3.2, 10.3), -4);
  EXPECT_DOUBLE_EQ(NiceBound(true, 100, 100), 100);
  EXPECT_TRUE(std::isnan(NiceBound(true, 5, 0)));
}

TEST(AxisMath, TimeStepsFromSecondsToYears) {
  struct Case {
    double range;
    double step;
    double minor;
  };
  const Case cases[] = {
      {3 * kSecond, 0.5 * kSecond, 0.1 * kSecond},
      {10 * kSecond, 2 * kSecond, 0.5 * kSecond},
      {45 * kSecond, 10 * kSecond, 2 * kSecond},
      {3 * kMinute, 30 * kSecond, 10 * kSecond},
      {20 * kMinute, 5 * kMinute, 1 * kMinute},
      {90 * kMinute, 15 * kMinute, 5 * kMinute},
      {5 * kHour, 1 * kHour, 15 * kMinute},
      {18 * kHour, 3 * kHour, 1 * kHour},
      {3.0, 12 * kHour, 3 * kHour},
      {10.0, 3.0, 1.0},
      {30.0, 7.0, 1.0},
      {100.0, 28.0, 7.0},
      {200.0, 56.0, 7.0},
      {371.0, 56.0, 7.0},
  };
  for (const Case &c : cases) {
    double step = 0.0;
    double minor = 0.0;
    axismath::TimeSteps(c.range, step, minor);
    EXPECT_NEAR(step, c.step, 1e-12) << "range " << c.range * 86400 << " s";
    EXPECT_NEAR(minor, c.minor, 1e-12) << "range " << c.range * 86400 << " s";
  }
  // Beyond the table (over 371 days, or 2 seconds and less) the value steps apply.
  for (double range : {400.0, 3 * 365.0, 2 * kSecond, 0.5 * kSecond}) {
    double step = 0.0;
    double minor = 0.0;
    axismath::TimeSteps(range, step, minor);
    EXPECT_DOUBLE_EQ(step, axismath::NiceStep(range)) << range;
    EXPECT_DOUBLE_EQ(minor, axismath::NiceStep(step)) << range;
  }
}

TEST(AxisMath, RelativeUnitNames) {
  EXPECT_EQ(axismath::RelativeUnitName(1.0), "days");
  EXPECT_EQ(axismath::RelativeUnitName(1.0 / 24), "hours");
  EXPECT_EQ(axismath::RelativeUnitName(1.0 / 1440), "minutes");
  EXPECT_EQ(axismath::RelativeUnitName(1.0 / 86400), "seconds");
  EXPECT_EQ(axismath::RelativeUnitName(2.0 / 24), "");
}

TEST_F(AxisScale, ValueAxisRangesStepsAndLabels) {
  struct Case {
    double lo, hi;
    double min, max, step, minor;
    QStringList labels;
  };
  const Case cases[] = {
      {3.2, 97.6, 0, 100, 20, 4, {"0", "20", "40", "60", "80", "100"}},
      {-3.2, 7.1, -4, 8, 2, 0.4, {"-4.0", "-2.0", "0.0", "2.0", "4.0", "6.0", "8.0"}},
      {0.0012, 0.0047, 0.001, 0.005, 0.001, 0.0002, {"0.0010", "0.0020", "0.0030", "0.0040", "0.0050"}},
      {1200, 48000, 0, 50000, 10000, 2000, {"0", "10000", "20000", "30000", "40000", "50000"}},
  };
  TAxis *axis = graph.axis(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
    axis->setOptions(kAllAxisOptions);
    graph.low = c.lo;
    graph.high = c.hi;
    axis->autoScale();
    expectClose(axis->min(), c.min, "min");
    expectClose(axis->max(), c.max, "max");
    expectClose(axis->step(), c.step, "step");
    expectClose(axis->minorStep(), c.minor, "minor step");
    EXPECT_EQ(labels(*axis), c.labels);
  }
}

TEST_F(AxisScale, FixedPartsStayAndCoordinatesMapBothWays) {
  TAxis *axis = graph.axis(1);
  axis->setOptions(axisOption(axoAutoStep) | axisOption(axoAutoMinorStep));
  axis->setMin(-50);
  axis->setMax(150);
  graph.low = 3;
  graph.high = 4;
  axis->autoScale();
  EXPECT_EQ(axis->min(), -50);
  EXPECT_EQ(axis->max(), 150);
  EXPECT_DOUBLE_EQ(axis->step(), 40);
  EXPECT_EQ(axis->valueToCoord(-50), 1300);
  EXPECT_EQ(axis->valueToCoord(150), 8500);
  EXPECT_EQ(axis->valueToCoord(50), 4900);
  EXPECT_DOUBLE_EQ(axis->coordToValue(4900), 50);
  // Far outside the range the coordinate is clipped, not wrapped.
  EXPECT_EQ(axis->valueToCoord(1e300), 2147483647);
  EXPECT_EQ(axis->valueToCoord(-1e300), -2147483647);
  // A range without width has no mapping.
  axis->setMax(-50);
  double coord = 0.0;
  EXPECT_FALSE(axis->valueToCoordF(-50, coord));
}

TEST_F(AxisScale, LastBottomTickSnapsToMaxAndCloseStartIsSkipped) {
  TAxis *bottom = graph.axis(0);
  bottom->setMode(axmValue);
  bottom->setMin(0);
  bottom->setMax(100);
  bottom->setStep(47);
  EXPECT_EQ(labels(*bottom), (QStringList{"0", "47", "100"}));
  bottom->setStep(30);
  EXPECT_EQ(labels(*bottom), (QStringList{"0", "30", "60", "90", "100"}));
  // On a side axis the margin is a twentieth: 94 stays.
  TAxis *left = graph.axis(1);
  left->setMin(0);
  left->setMax(100);
  left->setStep(47);
  EXPECT_EQ(labels(*left), (QStringList{"0", "47", "94", "100"}));
  // A first tick closer than a twentieth of the range after Min is skipped:
  // 0 lies 11 above -11 with a margin of 15.
  left->setMin(-11);
  left->setMax(289);
  left->setStep(10);
  EXPECT_EQ(labels(*left).mid(0, 3), (QStringList{"-11", "10", "20"}));
}

TEST_F(AxisScale, LogarithmicTicks) {
  struct Case {
    double max;
    QStringList labels;
  };
  const Case cases[] = {
      {100, {"1", "2", "5", "10", "20", "50", "100"}},
      {1000, {"1", "5", "10", "50", "100", "500", "1000"}},
      {100000, {"1", "10", "100", "1000", "10000", "100000"}},
  };
  TAxis *axis = graph.axis(1);
  axis->setLogarithm(true);
  for (const Case &c : cases) {
    axis->setMin(1);
    axis->setMax(c.max);
    axis->setStep(20);
    axis->setMinorStep(5);
    EXPECT_TRUE(axis->isLogScale());
    EXPECT_EQ(labels(*axis), c.labels) << c.max;
  }
  // Decimals follow the decade below 1.
  axis->setMin(0.01);
  axis->setMax(1);
  EXPECT_EQ(labels(*axis).front(), "0.01");
  EXPECT_EQ(axis->valueToCoord(0.1), 4900);
  EXPECT_NEAR(axis->coordToValue(4900), 0.1, 1e-12);
}

TEST_F(AxisScale, AbsoluteTimeAxisFromSecondsToYears) {
  const TDateTime day = encodeDate(2026, 3, 9);
  struct Case {
    double lo;
    double range;
    double min, max, step, minor;
    QString first;
    QString last;
  };
  const Case cases[] = {
      // 5 hours from 10:03:17: quarter-hour bounds, 1-hour steps; 15:00 is
      // closer than a twelfth of the range to the end and becomes 15:15.
      {day + 10 * kHour + 197 * kSecond, 5 * kHour, day + 10 * kHour, day + 15.25 * kHour, kHour,
       15 * kMinute, "10:00", "15:15"},
      // 10 seconds: 2-second steps, labels with seconds.
      {day + 12 * kHour + 1.3 * kSecond, 10 * kSecond, day + 12 * kHour + 1 * kSecond,
       day + 12 * kHour + 11.5 * kSecond, 2 * kSecond, 0.5 * kSecond, "12:00:01", "12:00:11"},
      // 3 days from noon: 12-hour steps.
      {day + 0.5, 3.0, day + 0.5, day + 3.5, 12 * kHour, 3 * kHour, "12:00", "12:00"},
  };
  TAxis *axis = graph.axis(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.range * 86400 << " s");
    axis->setMode(axmTime);
    axis->setOptions(kAllAxisOptions);
    graph.low = c.lo;
    graph.high = c.lo + c.range;
    axis->autoScale();
    EXPECT_NEAR(axis->min(), c.min, 1e-9);
    EXPECT_NEAR(axis->max(), c.max, 1e-9);
    EXPECT_NEAR(axis->step(), c.step, 1e-12);
    EXPECT_NEAR(axis->minorStep(), c.minor, 1e-12);
    axis->limitSteps();
    const std::vector<TAxisTick> ticks = axis->majorTicks();
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks.front().label, c.first);
    EXPECT_EQ(ticks.back().label, c.last);
    EXPECT_EQ(ticks.front().dateLine, FormatDateTime("ddddd", c.min));
  }
  // Over a year the value steps are taken, in days; the date line appears on
  // every label of a new day.
  graph.low = day;
  graph.high = day + 400;
  axis->setOptions(kAllAxisOptions);
  axis->autoScale();
  EXPECT_DOUBLE_EQ(axis->step(), axismath::NiceStep(axis->max() - axis->min()));
  axis->limitSteps();
  for (const TAxisTick &tick : axis->majorTicks())
    EXPECT_FALSE(tick.dateLine.isEmpty());
  // A time axis has no unit.
  axis->setAxisUnit("s");
  axis->setMode(axmTime);
  EXPECT_EQ(axis->axisUnit(), "");
}

TEST_F(AxisScale, RelativeTimeAxisInDisplayUnits) {
  struct Case {
    double factor;
    double duration; ///< days
    double max;      ///< display units
    double step;     ///< display units
    QString unit;
    QStringList labels;
  };
  const Case cases[] = {
      {1.0 / 24, 30 * kHour, 30, 10, "hours", {"0.0", "10.0", "20.0", "30.0"}},
      {1.0 / 1440, 95 * kMinute, 100, 20, "minutes", {"0", "20", "40", "60", "80", "100"}},
      {1.0, 12.0, 12, 2, "days", {"0.0", "2.0", "4.0", "6.0", "8.0", "10.0", "12.0"}},
      {1.0 / 86400, 42 * kSecond, 50, 10, "seconds", {"0.0", "10.0", "20.0", "30.0", "40.0", "50.0"}},
  };
  TAxis *axis = graph.axis(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.unit.toStdString());
    axis->setRelTimeFactor(c.factor);
    axis->setMode(axmRelTime);
    axis->setOptions(kAllAxisOptions);
    EXPECT_EQ(axis->axisUnit(), c.unit);
    graph.low = 0;
    graph.high = c.duration;
    axis->autoScale();
    EXPECT_NEAR(axis->value(4), 0, 1e-12);
    EXPECT_NEAR(axis->value(5), c.max, 1e-9);
    EXPECT_NEAR(axis->value(6), c.step, 1e-9);
    // Stored values are days after the time base.
    EXPECT_NEAR(axis->max(), c.max * c.factor, 1e-12);
    EXPECT_EQ(labels(*axis), c.labels);
  }
  // Writing through the display indices multiplies by the factor.
  axis->setRelTimeFactor(1.0 / 24);
  axis->setMode(axmRelTime);
  axis->setValue(5, 48);
  EXPECT_DOUBLE_EQ(axis->max(), 2.0);
  axis->setMode(axmValue);
  axis->setValue(5, 48);
  EXPECT_DOUBLE_EQ(axis->max(), 48.0);
}

TEST_F(AxisScale, StepsAreCappedForPainting) {
  TAxis *axis = graph.axis(1);
  axis->setMin(0);
  axis->setMax(1000);
  axis->setStep(1);
  axis->setMinorStep(0.1);
  axis->limitSteps();
  EXPECT_DOUBLE_EQ(axis->step(), 25);
  EXPECT_DOUBLE_EQ(axis->minorStep(), 5);
  EXPECT_LE(axis->majorTicks().size(), 41u);
}

TEST_F(AxisScale, DraggingPansALinearAxisButNotALogarithmicOne) {
  graph.resize(1500, 1000);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  TAxis *left = graph.axis(1);
  left->setMin(0);
  left->setMax(100);
  left->setStep(20);
  left->setMinorStep(5);
  int drags = 0;
  graph.OnAxisModified = [&](TCustomGraph &, TAxis *axis, TAxisModifiedInfo info) {
    if (axis == left && info == amiDrag)
      ++drags;
  };
  // The area is 720 pixels high for 100 units: 72 pixels are 10 units.
  const int x = left->width() / 2;
  const int y = graph.area()->y() + 300;
  QTest::mousePress(left, Qt::LeftButton, {}, QPoint(x, y));
  QTest::mouseMove(left, QPoint(x, y + 3));
  QTest::mouseMove(left, QPoint(x, y + 72));
  QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(x, y + 72));
  EXPECT_NEAR(left->max(), 110, 0.2);
  EXPECT_NEAR(left->min(), 10, 0.2);
  EXPECT_FALSE(left->hasOption(axoAutoMin));
  EXPECT_FALSE(left->hasOption(axoAutoMax));
  EXPECT_EQ(drags, 1);

  left->setLogarithm(true);
  left->setMin(1);
  left->setMax(100);
  QTest::mousePress(left, Qt::LeftButton, {}, QPoint(x, y));
  QTest::mouseMove(left, QPoint(x, y + 72));
  QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(x, y + 72));
  EXPECT_EQ(left->min(), 1);
  EXPECT_EQ(left->max(), 100);
  EXPECT_EQ(drags, 1);
}

TEST(RelTimeAxisDialog, RoundsRangeToAHundredthOfItsDecade) {
  struct Case {
    double from, to;
    double roundedFrom, roundedTo;
  };
  const Case cases[] = {
      {0.1234, 5.6789, 0.12, 5.68},     {12.345, 347.9, 12, 348},
      {1000.4, 1000.9, 1000.4, 1000.9}, {3.0, 3.0, 3.0, 3.0}, // empty span: unchanged
      {7.25, 2.125, 7.25, 2.125},                             // reversed: unchanged
  };
  for (const Case &c : cases) {
    double from = c.from;
    double to = c.to;
    TEditRelTimeAxisDlg::roundRelativeRange(from, to);
    EXPECT_NEAR(from, c.roundedFrom, 1e-9) << c.from << " .. " << c.to;
    EXPECT_NEAR(to, c.roundedTo, 1e-9) << c.from << " .. " << c.to;
  }
}
