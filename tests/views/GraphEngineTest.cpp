// The graph engine on its own demonstration curves: legend layout and the
// shortening of names, colour slots, the rubber-band zoom with the mouse,
// zoom stack, unit-driven axis choice and the grid options dialog.
#include "GraphTestSupport.h"

#include "views/TCustomGraph.h"
#include "views/TGraphOptionsDlg.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

using namespace kv;
using namespace graphtest;

namespace {

struct Canvas {
  QImage image{1500, 1000, QImage::Format_RGB32};
  QPainter painter{&image};
  TGraphCanvas canvas{painter, QRectF(0, 0, 1500, 1000)};
  Canvas() { canvas.setFont("Arial", 275); }
};

void addCurves(TCustomGraph &graph, const QStringList &names) {
  for (const QString &name : names)
    graph.addSeries()->setName(name);
}

} // namespace

TEST(GraphEngine, LegendColumnsAndHiddenCurves) {
  TCustomGraph graph;
  addCurves(graph, {"A", "B", "C", "D", "E"});
  Canvas c;
  std::vector<TLegendEntry> entries = graph.legend()->entries(c.canvas);
  ASSERT_EQ(entries.size(), 5u);
  // The fifth entry opens a second column; each column is half the plot wide.
  EXPECT_EQ(entries[4].left, 1400 + 6100);
  EXPECT_EQ(entries[4].top, 9900);
  EXPECT_EQ(entries[4].width, 6100);
  EXPECT_EQ(entries[3].top, 10000 - 3 * 295 - 100);

  graph.series(1)->setPenIndex(-1);
  graph.series(2)->setName("");
  entries = graph.legend()->entries(c.canvas);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].text, "D");
  EXPECT_EQ(entries[1].width, 12200);
  // Pen indexes out of range are ignored.
  graph.series(0)->setPenIndex(16);
  EXPECT_EQ(graph.series(0)->penIndex(), 0);
}

TEST(GraphEngine, LegendNamesAreShortenedButNeverBelowNothing) {
  Canvas c;
  const QString name = "A rather long curve title that cannot fit";
  const QString fitted = TLegend::fitName(c.canvas, name, 2000);
  EXPECT_TRUE(fitted.endsWith("..."));
  EXPECT_TRUE(name.startsWith(fitted.chopped(3)));
  EXPECT_LE(c.canvas.textWidth(fitted), 2000);
  EXPECT_GT(c.canvas.textWidth(fitted + "WW"), 2000);
  EXPECT_EQ(TLegend::fitName(c.canvas, "Short", 2000), "Short");
  // A column too narrow for even the dots leaves only the dots.
  EXPECT_EQ(TLegend::fitName(c.canvas, name, 10), "...");
  EXPECT_EQ(TLegend::fitName(c.canvas, name, -56), "...");

  // Two hundred curves make 50 columns of 244 units: every name is cut.
  TCustomGraph graph;
  for (int i = 0; i < 200; ++i)
    graph.addSeries()->setName(QString("Curve %1").arg(i));
  for (const TLegendEntry &entry : graph.legend()->entries(c.canvas))
    EXPECT_EQ(entry.text, "...");
}

TEST(GraphEngine, ColourSlots) {
  TCustomGraph graph;
  for (int i = 0; i < 18; ++i)
    graph.addSeries();
  EXPECT_EQ(graph.series(0)->penIndex(), 0);
  EXPECT_EQ(graph.series(15)->penIndex(), 15);
  EXPECT_EQ(graph.series(17)->penIndex(), 1);
  graph.clearSeries();

  graph.setAutoAssignPenColor(true);
  graph.addSeries()->setPenIndex(0);
  graph.addSeries()->setPenIndex(0);
  graph.addSeries()->setPenIndex(1);
  EXPECT_EQ(graph.addSeries()->penIndex(), 2);

  EXPECT_EQ(graph.penColor(0), QColor(0, 0, 255));
  EXPECT_EQ(graph.penColor(1), QColor(255, 0, 0));
  EXPECT_EQ(graph.penColor(8), QColor(0x00, 0xA0, 0xF0));
  graph.setPenColor(0, Qt::green);
  EXPECT_EQ(graph.penColor(0), QColor(Qt::green));
  graph.resetPenColors();
  EXPECT_EQ(graph.penColor(0), QColor(0, 0, 255));
}

TEST(GraphEngine, AxisForUnit) {
  TCustomGraph graph;
  EXPECT_EQ(graph.axisForUnit(""), graph.axis(1)); // both empty: the left one matches
  EXPECT_EQ(graph.axisForUnit("V"), graph.axis(1));
  EXPECT_EQ(graph.axis(1)->axisUnit(), "V");
  EXPECT_EQ(graph.axisForUnit("A"), graph.axis(2));
  EXPECT_EQ(graph.axisForUnit("v"), graph.axis(1));
  EXPECT_EQ(graph.axisForUnit("W"), nullptr);
  EXPECT_EQ(graph.axisForUnit(""), nullptr);
}

TEST(GraphEngine, RubberBandZoomWithTheMouse) {
  TCustomGraph graph;
  graph.resize(1500, 1000);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  addCurves(graph, {"A"});
  TGraphArea *area = graph.area();
  ASSERT_EQ(area->width(), 1220);
  ASSERT_EQ(area->height(), 720);
  TAxis *time = graph.timeAxis();
  time->setMin(0);
  time->setMax(100);
  int zooms = 0;
  graph.OnAxisModified = [&](TCustomGraph &, TAxis *axis, TAxisModifiedInfo info) {
    if (!axis && info == amiZoom)
      ++zooms;
  };

  // 10 pixels of 1220 is under a fiftieth: dropped.
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(area, QPoint(108, 200));
  QTest::mouseMove(area, QPoint(110, 300));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(110, 300));
  EXPECT_EQ(area->zoomState(), 0);

  // A rectangle is chosen, then a click outside it cancels.
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(305, 100));
  QTest::mouseMove(area, QPoint(320, 120));
  QTest::mouseMove(area, QPoint(610, 460));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(610, 460));
  EXPECT_EQ(area->zoomState(), 3);
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(1000, 600));
  EXPECT_EQ(area->zoomState(), 0);
  EXPECT_EQ(zooms, 0);

  // Chosen again and clicked inside: zoomed to it.
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(305, 100));
  QTest::mouseMove(area, QPoint(320, 120));
  QTest::mouseMove(area, QPoint(610, 460));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(610, 460));
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(400, 200));
  EXPECT_EQ(area->zoomState(), 0);
  EXPECT_EQ(zooms, 1);
  EXPECT_NEAR(time->min(), 25, 0.01);
  EXPECT_NEAR(time->max(), 50, 0.01);
  EXPECT_FALSE(time->hasOption(axoAutoMin));
  EXPECT_TRUE(graph.isZoomed());

  // Without the permission nothing happens.
  graph.setUserOptions((1u << guoChangeXAxis) | (1u << guoChangeYAxis));
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(305, 100));
  QTest::mouseMove(area, QPoint(610, 460));
  EXPECT_EQ(area->zoomState(), 0);
}

TEST(GraphEngine, ZoomStackRestoresEveryAxis) {
  TCustomGraph graph;
  graph.setUseZoomStack(true);
  graph.setRightAxisVisible(true);
  for (int i = 0; i < 3; ++i) {
    graph.axis(i)->setMin(0);
    graph.axis(i)->setMax(100);
  }
  graph.zoomTo(0.1, 0.2, 0.6, 0.7);
  EXPECT_NEAR(graph.axis(0)->min(), 10, 1e-9);
  EXPECT_NEAR(graph.axis(0)->max(), 60, 1e-9);
  EXPECT_NEAR(graph.axis(1)->min(), 30, 1e-9);
  EXPECT_NEAR(graph.axis(1)->max(), 80, 1e-9);
  EXPECT_NEAR(graph.axis(2)->max(), 80, 1e-9);
  EXPECT_TRUE(graph.isZoomed());
  graph.zoomTo(0.6, 0.5, 0.4, 0.9); // reversed: nothing
  EXPECT_EQ(graph.zoomStackDepth(), 1);
  graph.zoomOut();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(graph.axis(i)->min(), 0);
    EXPECT_EQ(graph.axis(i)->max(), 100);
    EXPECT_EQ(graph.axis(i)->options(), kAllAxisOptions);
  }
  EXPECT_FALSE(graph.isZoomed());
}

TEST(GraphEngine, ResetAxesRestoresDefaults) {
  TCustomGraph graph;
  graph.axis(1)->setCaption("x");
  graph.axis(1)->setAxisUnit("V");
  graph.axis(0)->setRelTimeFactor(1.0 / 24);
  graph.axis(0)->setMode(axmRelTime);
  graph.axis(0)->setAxisUnit("");
  graph.axis(2)->setOptions(0);
  graph.setGridOptions(0);
  graph.setGridColor(Qt::red);
  graph.setGridAlign(gaRight);
  graph.setMode(gmMinMax);
  int changes = 0;
  graph.OnGraphChanged = [&](TCustomGraph &) { ++changes; };
  graph.resetAxes();
  EXPECT_EQ(graph.axis(1)->caption(), "");
  EXPECT_EQ(graph.axis(1)->axisUnit(), "");
  EXPECT_EQ(graph.axis(0)->axisUnit(), "hours");
  EXPECT_EQ(graph.axis(2)->options(), kAllAxisOptions);
  EXPECT_EQ(graph.gridOptions(), kAllGridOptions);
  EXPECT_EQ(graph.gridColor(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(graph.gridAlign(), gaLeft);
  EXPECT_EQ(graph.area()->horzGridAxis(), graph.axis(1));
  EXPECT_EQ(graph.mode(), gmAverage);
  EXPECT_EQ(changes, 1);
}

TEST(GraphEngine, GridOptionsDialog) {
  TCustomGraph graph;
  graph.setGridOptions(0x03);
  TGraphOptionsDlg dialog(nullptr);
  dialog.loadFrom(graph);
  auto *horz = dialog.findChild<QCheckBox *>("HorzCB");
  auto *horzTight = dialog.findChild<QCheckBox *>("HorzTightCB");
  auto *vertTight = dialog.findChild<QCheckBox *>("VertTightCB");
  auto *right = dialog.findChild<QRadioButton *>("RightRB");
  ASSERT_TRUE(horz && horzTight && vertTight && right);
  EXPECT_TRUE(horz->isChecked());
  EXPECT_FALSE(horzTight->isChecked());
  // The alignment is offered only while the right axis is shown.
  EXPECT_TRUE(dialog.findChild<QWidget *>("AlignRG")->isHidden());
  horz->setChecked(false);
  EXPECT_FALSE(horzTight->isEnabled());
  vertTight->setChecked(true);
  dialog.setColor(QColor(1, 2, 3));
  dialog.applyTo(graph);
  EXPECT_EQ(graph.gridOptions(), 0x0A);
  EXPECT_EQ(graph.gridColor(), QColor(1, 2, 3));
  EXPECT_EQ(graph.gridAlign(), gaLeft);

  graph.setRightAxisVisible(true);
  TGraphOptionsDlg second(nullptr);
  second.loadFrom(graph);
  EXPECT_FALSE(second.findChild<QWidget *>("AlignRG")->isHidden());
  second.findChild<QCheckBox *>("HorzCB")->setChecked(true);
  second.findChild<QRadioButton *>("RightRB")->setChecked(true);
  second.applyTo(graph);
  EXPECT_EQ(graph.gridAlign(), gaRight);
  EXPECT_EQ(graph.area()->horzGridAxis(), graph.axis(2));
}

// The canvas looks its font up when text first needs it: whatever sizes were
// set before, measuring and drawing use the last one.
TEST(GraphEngine, CanvasTextUsesTheLastFontSet) {
  Canvas c;
  const double small = c.canvas.textWidth("0123456789");
  const int smallPixels = c.canvas.font().pixelSize();
  c.canvas.setFont("Arial", 100);
  c.canvas.setFont("Arial", 550);
  EXPECT_EQ(c.canvas.fontHeight(), 550);
  EXPECT_GT(c.canvas.font().pixelSize(), smallPixels);
  EXPECT_GT(c.canvas.textWidth("0123456789"), small * 1.5);
  c.canvas.setFont("Arial", 275);
  EXPECT_DOUBLE_EQ(c.canvas.textWidth("0123456789"), small);
  EXPECT_EQ(c.canvas.font().pixelSize(), smallPixels);
}
