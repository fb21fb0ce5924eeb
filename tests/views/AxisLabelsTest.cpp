// Axis labels painted at several sizes never overlap: the texts the painter
// receives are recorded by a paint engine of the test, and no two of them
// share a pixel. A label left out keeps its tick.
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "views/TAxis.h"
#include "views/TCustomGraph.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <gtest/gtest.h>

#include <vector>

using namespace kv;

namespace {

struct DrawnText {
  QString text;
  QRectF box; ///< device pixels: advance by ascent + descent
};

/// Records the texts and lines painted on it.
class RecordingEngine : public QPaintEngine {
public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice *) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState &) override {}
  void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
  void drawPath(const QPainterPath &) override {}
  void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF &p, const QTextItem &item) override {
    const QPointF at = painter()->transform().map(p);
    texts.push_back(
        {item.text(), QRectF(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent())});
  }
  void drawLines(const QLineF *drawn, int count) override {
    for (int i = 0; i < count; ++i)
      lines.push_back(painter()->transform().map(drawn[i]));
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;
  std::vector<QLineF> lines;
};

class RecordingDevice : public QPaintDevice {
public:
  RecordingDevice(int width, int height) : width_(width), height_(height) {}
  QPaintEngine *paintEngine() const override { return &engine; }
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
    case PdmWidth:
      return width_;
    case PdmHeight:
      return height_;
    case PdmWidthMM:
      return width_ * 254 / 960;
    case PdmHeightMM:
      return height_ * 254 / 960;
    case PdmNumColors:
      return INT_MAX;
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return 96;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default:
      return 0;
    }
  }
  mutable RecordingEngine engine;

private:
  int width_;
  int height_;
};

class AxisLabels : public testing::Test {
protected:
  void SetUp() override {
    Translate(QString(), 0); // the language unit reads the locale's formats once
    saved_ = formatSettings();
    TFormatSettings &s = formatSettings();
    s.timeSeparator = ':';
    s.shortTimeFormat = "hh:nn";
    s.longTimeFormat = "hh:nn:ss";
    s.shortDateFormat = "d mmm yyyy";
    s.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  }
  void TearDown() override { formatSettings() = saved_; }

  /// Paints the graph at a size; answers the texts and lines beside the plot
  /// on the axis' side.
  static void paint(TCustomGraph &graph, int width, bool bottom, std::vector<DrawnText> &texts,
                    std::vector<QLineF> &lines) {
    const int height = width * 2 / 3;
    RecordingDevice device(width, height);
    {
      QPainter painter(&device);
      graph.paintTo(painter, QRectF(0, 0, width, height), false, true, width < 600, false);
    }
    const double plotBottom = height * (10000 - 1300) / 10000.0;
    const double plotLeft = width * 1400 / 15000.0;
    const auto outside = [&](const QPointF &p) { return bottom ? p.y() > plotBottom : p.x() < plotLeft; };
    for (const DrawnText &text : device.engine.texts)
      if (outside(text.box.center()))
        texts.push_back(text);
    for (const QLineF &line : device.engine.lines)
      if (outside(line.p1()) && outside(line.p2()) && (bottom ? line.dx() == 0 : line.dy() == 0))
        lines.push_back(line);
  }

  TFormatSettings saved_;
};

TEST_F(AxisLabels, NoTwoLabelsTouchAtAnySize) {
  struct Case {
    const char *what;
    int axis;
    TAxisMode mode;
    double min, max, step, minorStep;
  };
  const double october = encodeDate(2026, 10, 13);
  const Case cases[] = {
      {"weeks of dates", 0, axmTime, october, october + 46, 7, 1},
      {"days", 0, axmTime, october, october + 10, 1, 0.25},
      {"hours", 0, axmTime, october + 0.1, october + 0.4, 1.0 / 24, 0.25 / 24},
      {"a year", 0, axmTime, october, october + 365, 56, 7},
      {"dense values", 0, axmValue, -1000, 1000, 50, 10},
      {"dense side values", 1, axmValue, 0, 40, 1, 0.5},
  };
  int leftOut = 0;
  for (const Case &c : cases) {
    for (int width : {240, 360, 480, 640, 800, 1200, 1600}) {
      TCustomGraph graph;
      TAxis *axis = graph.axis(c.axis);
      axis->setMode(c.mode);
      axis->setOptions(axisOption(axoShowMinorStep));
      axis->setMin(c.min);
      axis->setMax(c.max);
      axis->setStep(c.step);
      axis->setMinorStep(c.minorStep);
      std::vector<DrawnText> texts;
      std::vector<QLineF> lines;
      paint(graph, width, c.axis == 0, texts, lines);
      const std::size_t ticks = axis->majorTicks().size();
      ASSERT_GE(ticks, 2u) << c.what;
      const std::string where = std::string(c.what) + " at " + std::to_string(width);

      for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
          EXPECT_FALSE(texts[i].box.intersects(texts[j].box))
              << where << ": \"" << texts[i].text.toStdString() << "\" and \"" << texts[j].text.toStdString()
              << "\"";

      // Every major tick is drawn (minor ticks are shorter), labelled or not.
      const double pageUnit = c.axis == 0 ? width * 2 / 3 / 10000.0 : width / 15000.0;
      const auto majorLines = std::count_if(
          lines.begin(), lines.end(), [&](const QLineF &line) { return line.length() > 100 * pageUnit; });
      EXPECT_EQ(static_cast<std::size_t>(majorLines), ticks) << where;
      // The first label is always drawn, with its date on a time axis.
      ASSERT_FALSE(texts.empty()) << where;
      const TAxisTick first = axis->majorTicks().front();
      const auto shown = [&](const QString &text) {
        return std::any_of(texts.begin(), texts.end(), [&](const DrawnText &t) { return t.text == text; });
      };
      EXPECT_TRUE(shown(first.label)) << where;
      if (c.mode == axmTime)
        EXPECT_TRUE(shown(first.dateLine)) << where;
      const std::size_t labels =
          c.mode == axmTime
              ? static_cast<std::size_t>(std::count_if(
                    texts.begin(), texts.end(), [](const DrawnText &t) { return t.text.contains(':'); }))
              : texts.size();
      EXPECT_LE(labels, ticks) << where;
      if (labels < ticks)
        ++leftOut;
    }
  }
  EXPECT_GT(leftOut, 0); // the sizes above do crowd some labels
}

} // namespace
