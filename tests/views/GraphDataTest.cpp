// The data graph over a real sheet: curves of two tape channels of different
// units and a calculated column on the left and right axes, limits, legend,
// zoom and zoom-out through the stack, panning that moves the sheet's time
// window, the rules for rows without values, relative time, and the graph
// block written and read back.
#include "GraphTestSupport.h"

#include "data/TDataValues.h"
#include "tape/LongNameFile.h"
#include "views/TDataGraph.h"

#include <QTest>

using namespace kv;
using namespace graphtest;

namespace {

constexpr double kMs = 1.0 / 86400000.0;

class DataGraph : public testing::Test {
protected:
  kvtest::ScopedTimeZone zone{"UTC"};
  FormatScope format;
  kvtest::TempDir dir;
};

QImage paintGraph(TCustomGraph &graph, int width = 1500, int height = 1000) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  graph.paintTo(painter, QRectF(0, 0, width, height), false, true, false, false);
  return image;
}

/// Device row of a page y in an image of the given height.
int rowOf(double pageY, int height) {
  return static_cast<int>(std::lround((10000 - pageY) * height / 10000.0));
}

} // namespace

TEST_F(DataGraph, CurvesTakeAxesByUnitAndTheLegendListsThem) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  ASSERT_EQ(graph.seriesCount(), 3);
  auto *temp = dynamic_cast<TDataGraphSeries *>(graph.series(0));
  auto *hum = dynamic_cast<TDataGraphSeries *>(graph.series(1));
  auto *calc = dynamic_cast<TDataGraphSeries *>(graph.series(2));
  ASSERT_TRUE(temp && hum && calc);
  EXPECT_EQ(temp->column(), data.tempColumn);
  EXPECT_EQ(temp->axis(), graph.axis(1));
  EXPECT_EQ(hum->axis(), graph.axis(2));
  EXPECT_EQ(calc->axis(), graph.axis(1));
  EXPECT_EQ(graph.axis(1)->axisUnit(), "\u00b0C");
  EXPECT_EQ(graph.axis(2)->axisUnit(), "%rH");
  EXPECT_TRUE(graph.rightAxisVisible());
  EXPECT_TRUE(graph.axis(1)->axisVisible());
  EXPECT_EQ(temp->penIndex(), 0);
  EXPECT_EQ(hum->penIndex(), 1);
  EXPECT_EQ(calc->penIndex(), 2);

  // Value axes cover their columns' statistics: 20..35 and 40..70 on the
  // left (with the doubled column), 40..60 on the right.
  EXPECT_LE(graph.axis(1)->min(), data.tempColumn->minimum());
  EXPECT_GE(graph.axis(1)->max(), data.calcColumn->maximum());
  EXPECT_LE(graph.axis(2)->min(), data.humColumn->minimum());
  EXPECT_GE(graph.axis(2)->max(), data.humColumn->maximum());
  EXPECT_LT(graph.axis(2)->max(), 100);
  // The time axis follows the tape.
  EXPECT_NEAR(graph.timeAxis()->min(), data.day, 1e-9);
  EXPECT_GE(graph.timeAxis()->max(), data.day + 95.0 / 96);

  QImage image(1500, 1000, QImage::Format_RGB32);
  QPainter painter(&image);
  TGraphCanvas canvas(painter, QRectF(0, 0, 1500, 1000));
  canvas.setFont("Arial", 275);
  const std::vector<TLegendEntry> entries = graph.legend()->entries(canvas);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "Temp");
  EXPECT_EQ(entries[1].text, "Hum");
  EXPECT_EQ(entries[2].text, "Double");
  EXPECT_EQ(entries[1].top, 10000 - 295 - 100);
  EXPECT_EQ(entries[2].left, 1400);
}

TEST_F(DataGraph, LimitLinesAreDrawnWhenShown) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  TGraphSeries *temp = graph.series(0);
  double level = 0.0;
  bool exceeded = false;
  EXPECT_FALSE(temp->getLimit(0, level, exceeded));
  temp->setShowLimits(true);
  ASSERT_TRUE(temp->getLimit(0, level, exceeded));
  EXPECT_FLOAT_EQ(level, 30.0f);
  EXPECT_TRUE(exceeded);
  EXPECT_FALSE(temp->getLimit(1, level, exceeded));

  // The limit line crosses the whole plot in the curve's colour; hide the
  // curves' own lines to see it alone.
  for (int i = 1; i < graph.seriesCount(); ++i)
    graph.series(i)->setPenIndex(-1);
  graph.setMode(gmStat);
  const int y = rowOf(graph.axis(1)->valueToCoord(30), 1000);
  const QImage image = paintGraph(graph);
  const QImage band = image.copy(140, y - 3, 1220, 7);
  const PixelStats blue = findPixels(band, near(graph.penColor(0)));
  EXPECT_GT(blue.count, 300);
  EXPECT_LT(blue.box.left(), 5);
  EXPECT_GT(blue.box.right(), 1210);
  temp->setShowLimits(false);
  EXPECT_EQ(findPixels(paintGraph(graph).copy(140, y - 3, 1220, 7), near(graph.penColor(0))).count, 0);
}

TEST_F(DataGraph, ZoomAndZoomOutMoveTheSheetWindowThroughTheStack) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  graph.setUseZoomStack(true);
  CountingLink link;
  data.sheet.registerLink(&link);
  int zoomEvents = 0;
  graph.OnZoomChanged = [&](TCustomGraph &) { ++zoomEvents; };
  TTimeValues *time = data.sheet.timeColumn();
  const double fullMin = graph.timeAxis()->min();
  const double fullMax = graph.timeAxis()->max();
  const double leftMax = graph.axis(1)->max();
  EXPECT_FALSE(graph.isZoomed());

  graph.zoomTo(0.25, 0.1, 0.5, 0.9);
  const double span = fullMax - fullMin;
  EXPECT_NEAR(graph.timeAxis()->min(), fullMin + 0.25 * span, 1e-6);
  EXPECT_NEAR(graph.timeAxis()->max(), fullMin + 0.5 * span, 1e-6);
  EXPECT_DOUBLE_EQ(time->startTime(), graph.timeAxis()->min());
  EXPECT_DOUBLE_EQ(time->endTime(), graph.timeAxis()->max());
  EXPECT_EQ(link.changed, 1);
  EXPECT_LT(graph.axis(1)->max(), leftMax);
  EXPECT_TRUE(graph.isZoomed());
  EXPECT_EQ(zoomEvents, 1);
  const double firstMin = graph.timeAxis()->min();
  const double firstMax = graph.timeAxis()->max();

  graph.zoomTo(0.5, 0.0, 1.0, 1.0);
  EXPECT_EQ(graph.zoomStackDepth(), 2);
  EXPECT_NEAR(graph.timeAxis()->min(), (firstMin + firstMax) / 2, 1e-6);
  EXPECT_EQ(link.changed, 2);

  graph.zoomOut();
  EXPECT_DOUBLE_EQ(graph.timeAxis()->min(), firstMin);
  EXPECT_DOUBLE_EQ(graph.timeAxis()->max(), firstMax);
  EXPECT_DOUBLE_EQ(time->startTime(), firstMin);
  EXPECT_EQ(link.changed, 3);
  graph.zoomOut();
  EXPECT_DOUBLE_EQ(graph.timeAxis()->min(), fullMin);
  EXPECT_DOUBLE_EQ(graph.timeAxis()->max(), fullMax);
  EXPECT_DOUBLE_EQ(graph.axis(1)->max(), leftMax);
  EXPECT_FALSE(graph.isZoomed());
  EXPECT_EQ(zoomEvents, 4);

  // With the stack empty, zooming out rescales everything automatically.
  graph.setUseZoomStack(false);
  graph.zoomTo(0.1, 0.1, 0.2, 0.2);
  EXPECT_TRUE(graph.isZoomed());
  graph.zoomOut();
  EXPECT_FALSE(graph.isZoomed());
  EXPECT_NEAR(graph.timeAxis()->min(), fullMin, 1e-9);
  EXPECT_NEAR(graph.timeAxis()->max(), fullMax, 1e-9);
  EXPECT_DOUBLE_EQ(graph.axis(1)->max(), leftMax);
  data.sheet.unregisterLink(&link);
}

TEST_F(DataGraph, AWindowShorterThanAMillisecondIsStretched) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  graph.zoomTo(0.5, 0.1, 0.5 + 1e-9, 0.9);
  TTimeValues *time = data.sheet.timeColumn();
  EXPECT_NEAR(time->endTime() - time->startTime(), kMs, 1e-10 * kMs + 3e-11);
  EXPECT_DOUBLE_EQ(graph.timeAxis()->max(), time->endTime());
}

TEST_F(DataGraph, PanningTheTimeAxisMakesTheSheetRecalculate) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.resize(1500, 1000);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  graph.setDataSheet(&data.sheet);
  graph.zoomTo(0.5, 0.0, 0.75, 1.0);
  CountingLink link;
  data.sheet.registerLink(&link);
  TAxis *time = graph.timeAxis();
  const double min = time->min();
  const double max = time->max();
  // Dragging 244 pixels (a fifth of the 1220-pixel plot) to the right shows
  // a fifth of the window earlier.
  const int y = time->height() / 2;
  QTest::mousePress(time, Qt::LeftButton, {}, QPoint(600, y));
  QTest::mouseMove(time, QPoint(610, y));
  QTest::mouseMove(time, QPoint(844, y));
  EXPECT_EQ(link.changed, 0); // the sheet follows on release
  QTest::mouseRelease(time, Qt::LeftButton, {}, QPoint(844, y));
  const double shift = (max - min) / 5;
  EXPECT_NEAR(time->min(), min - shift, (max - min) / 500);
  EXPECT_NEAR(time->max(), max - shift, (max - min) / 500);
  EXPECT_EQ(link.changed, 1);
  EXPECT_DOUBLE_EQ(data.sheet.timeColumn()->startTime(), time->min());
  EXPECT_DOUBLE_EQ(data.sheet.timeColumn()->endTime(), time->max());
  data.sheet.unregisterLink(&link);
}

TEST_F(DataGraph, ConstantColumnsWidenTheirRange) {
  struct Case {
    double value;
    double lo, hi;
  };
  const Case cases[] = {{20, 19.4, 20.6}, {0, -10, 10}, {-50, -51.5, -48.5}};
  for (const Case &c : cases) {
    TDataSheet sheet;
    TTimeValues *time = sheet.timeColumn();
    time->setStartTime(encodeDate(2026, 1, 1));
    time->setEndTime(encodeDate(2026, 1, 2));
    time->setInterval(1.0 / 24);
    auto *column = sheet.addColumn<TDataValues>();
    column->setTitle("Level");
    column->setValueUnit("m");
    column->setSize(24);
    for (int i = 0; i < 24; ++i)
      column->setValue(i, c.value);
    sheet.recalculate();
    TDataGraph graph;
    graph.setDataSheet(&sheet);
    double lo = 0.0;
    double hi = 0.0;
    graph.getDataRange(*graph.axis(1), lo, hi);
    EXPECT_NEAR(lo, c.lo, 1e-9) << c.value;
    EXPECT_NEAR(hi, c.hi, 1e-9) << c.value;
    // The right axis has no curve: its range stays as it is.
    graph.getDataRange(*graph.axis(2), lo, hi);
    EXPECT_EQ(lo, graph.axis(2)->min());
    EXPECT_FALSE(graph.rightAxisVisible());
  }
}

TEST_F(DataGraph, RowsWithoutValuesBetweenSamplesContinueTheLastSample) {
  const TDateTime day = encodeDate(2026, 6, 1);
  const double t0 = dateTimeToSystemTime(day);
  // Samples in hour 10 and hour 14 only; the tape starts at midnight.
  Channel temp{"Temp", "\u00b0C", {{t0 + 10 * 3600.0 + 600, 11.0f}, {t0 + 14 * 3600.0 + 600, 15.0f}}, 0.0f};
  TLogFileCluster cluster;
  TLogFile *tape = cluster.tape(cluster.addTape(makeTape(dir.path(), "Gaps", {temp}, t0)));
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  time->setStartTime(day);
  time->setEndTime(day + 1);
  time->setInterval(1.0 / 24);
  auto *column = sheet.addColumn<TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");
  sheet.recalculate();
  ASSERT_EQ(column->rowState(10), TValues::kValid);
  ASSERT_EQ(column->rowState(12), TValues::kNoValue);
  ASSERT_EQ(column->rowState(14), TValues::kValid);

  TDataGraph graph;
  graph.setDataSheet(&sheet);
  TGraphSeries *series = graph.series(0);
  const auto points = [&] {
    graph.beforeSeriesPaint();
    std::vector<TGraphPoint> result;
    TGraphPoint point;
    for (int i = 0; series->getPoint(i, point); ++i)
      result.push_back(point);
    return result;
  };
  graph.setMode(gmAverage);
  std::vector<TGraphPoint> average = points();
  ASSERT_GE(average.size(), 15u);
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(average[static_cast<std::size_t>(i)].gap) << "row " << i << " before the first sample";
  EXPECT_FALSE(average[10].gap);
  EXPECT_FLOAT_EQ(average[11].average, 11.0f); // right after the sample
  EXPECT_TRUE(average[12].gap);                // drawn over by the line
  EXPECT_FALSE(average[13].gap);               // before the next sample
  EXPECT_FLOAT_EQ(average[13].average, 11.0f);
  EXPECT_FLOAT_EQ(average[14].average, 15.0f);
  EXPECT_DOUBLE_EQ(average[13].time, time->value(13));
  for (std::size_t i = 16; i < average.size(); ++i)
    EXPECT_TRUE(average[i].gap) << "row " << i << " after the last sample";

  graph.setMode(gmMinMax);
  std::vector<TGraphPoint> boxes = points();
  // Rows 11 to 13 draw one box from the start of row 11 to the start of row 14.
  EXPECT_DOUBLE_EQ(boxes[13].time, time->value(11));
  EXPECT_NEAR(boxes[13].time + boxes[13].width, time->value(14), 1e-12);
  EXPECT_FLOAT_EQ(boxes[13].maximum, 11.0f);
  EXPECT_FLOAT_EQ(boxes[13].minimum, 11.0f);
}

TEST_F(DataGraph, RelativeTimeGivesTheSheetTheUnitsFormat) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  graph.timeAxis()->setRelTimeFactor(1.0 / 24);
  graph.setTimeAsRelative(true);
  EXPECT_TRUE(graph.timeAsRelative());
  EXPECT_EQ(graph.timeAxis()->axisUnit(), "hours");
  TTimeValues *time = data.sheet.timeColumn();
  EXPECT_TRUE(time->relative());
  EXPECT_EQ(time->relativeFormat(), rfHours);
  // The window is the data's duration, from 0.
  EXPECT_NEAR(graph.timeAxis()->min(), 0.0, 1e-12);
  EXPECT_NEAR(time->startTime(), 0.0, 1e-12);
  EXPECT_NEAR(time->endTime(), graph.timeAxis()->max(), 1e-12);
  EXPECT_DOUBLE_EQ(graph.timeBase(), time->origin());

  graph.timeAxis()->setRelTimeFactor(1.0 / 1440);
  graph.axisChanged(*graph.timeAxis());
  EXPECT_EQ(time->relativeFormat(), rfMinutes);
  graph.timeAxis()->setRelTimeFactor(2.0 / 24);
  graph.axisChanged(*graph.timeAxis());
  EXPECT_EQ(time->relativeFormat(), rfDaysWTime);

  graph.setTimeAsRelative(false);
  EXPECT_FALSE(time->relative());
  EXPECT_NEAR(graph.timeAxis()->min(), data.day, 1e-9);
}

TEST_F(DataGraph, GraphBlockRoundTrip) {
  TapeSheet data(dir.path());
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  // Linked before the settings change: linking recalculates the sheet, which
  // rebuilds the curves of every graph that shows all data.
  TDataGraph copy;
  copy.setDataSheet(&data.sheet);
  graph.setMode(gmAvgMinMax);
  graph.setGridOptions(0x05);
  graph.setGridColor(QColor(0x12, 0x34, 0x56));
  graph.setGridAlign(gaRight);
  graph.axis(1)->setCaption("Temperature");
  graph.axis(1)->setLogarithm(true);
  graph.axis(1)->setMin(1);
  graph.axis(1)->setMax(1000);
  graph.axis(1)->setOptions(axisOption(axoShowMinorStep));
  graph.axis(2)->setStep(7.5);
  graph.timeAxis()->setRelTimeFactor(1.0 / 1440);
  graph.series(0)->setShowLimits(true);
  graph.series(1)->setPenIndex(9);
  graph.series(2)->setAxis(graph.axis(2));

  const QString path = dir.file("graph.kvp");
  {
    TLongNameWriter writer(path);
    writer.setHeaderValue(hfFileType, fileTypeId("TGVP"));
    writer.setHeaderName("Presentation name");
    writer.writeHeader();
    graph.writeData(writer);
    writer.close();
  }

  {
    TLongNameReader reader(path);
    copy.readData(reader);
  }
  EXPECT_EQ(copy.mode(), gmAvgMinMax);
  EXPECT_EQ(copy.gridOptions(), 0x05);
  EXPECT_EQ(copy.gridColor(), QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(copy.gridAlign(), gaRight);
  EXPECT_TRUE(copy.showAllData());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TAxis *a = graph.axis(i);
    const TAxis *b = copy.axis(i);
    EXPECT_EQ(b->caption(), a->caption());
    EXPECT_EQ(b->axisUnit(), a->axisUnit());
    EXPECT_DOUBLE_EQ(b->min(), a->min());
    EXPECT_DOUBLE_EQ(b->max(), a->max());
    EXPECT_DOUBLE_EQ(b->step(), a->step());
    EXPECT_DOUBLE_EQ(b->minorStep(), a->minorStep());
    EXPECT_DOUBLE_EQ(b->relTimeFactor(), a->relTimeFactor());
    EXPECT_EQ(b->mode(), a->mode());
    EXPECT_EQ(b->options(), a->options());
    EXPECT_EQ(b->axisVisible(), a->axisVisible());
    EXPECT_EQ(b->logarithm(), a->logarithm());
  }
  ASSERT_EQ(copy.seriesCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto *a = dynamic_cast<TDataGraphSeries *>(graph.series(i));
    auto *b = dynamic_cast<TDataGraphSeries *>(copy.series(i));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->column(), a->column());
    EXPECT_EQ(b->penIndex(), a->penIndex());
    EXPECT_EQ(b->showLimits(), a->showLimits());
    EXPECT_EQ(b->axis() ? b->axis()->axisAlign() : -1, a->axis() ? a->axis()->axisAlign() : -1);
    EXPECT_EQ(b->name(), a->name());
  }

  // A curve whose column no longer exists is dropped.
  data.sheet.removeColumn(data.humColumn);
  {
    TLongNameReader reader(path);
    copy.readData(reader);
  }
  ASSERT_EQ(copy.seriesCount(), 2);
  EXPECT_EQ(dynamic_cast<TDataGraphSeries *>(copy.series(1))->column(), data.calcColumn);
}

TEST_F(DataGraph, WrongMarkersFailReading) {
  struct Case {
    std::function<void(TLongNameWriter &)> write;
    QString message;
  };
  const Case cases[] = {
      {[](TLongNameWriter &w) {
         w.writeInteger(2);
         w.writeListBegin();
         w.writeInteger(6002);
       },
       "Wrong type for TCustomGraph.Axis.Load"},
      {[](TLongNameWriter &w) {
         w.writeInteger(2);
         w.writeListBegin();
         w.writeListEnd();
         w.writeListBegin();
         w.writeInteger(6001);
       },
       "Wrong type for TGraphSeries.Load"},
      {[](TLongNameWriter &w) {
         w.writeInteger(2);
         w.writeListBegin();
         w.writeListEnd();
         w.writeListBegin();
         w.writeListEnd();
         w.writeInteger(6001);
       },
       "Wrong type for TCustomGraph.Load"},
  };
  for (const Case &c : cases) {
    const QString path = dir.file("bad.kvp");
    {
      TLongNameWriter writer(path);
      writer.writeHeader();
      c.write(writer);
      writer.close();
    }
    TDataGraph graph;
    TLongNameReader reader(path);
    try {
      graph.readData(reader);
      ADD_FAILURE() << "no error for " << c.message.toStdString();
    } catch (const EReadError &error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
}

TEST_F(DataGraph, ColumnsInMemoryAreDrawn) {
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  const TDateTime day = encodeDate(2026, 3, 1);
  // Columns in memory have no data range of their own: the day is the range.
  time->setOrigin(day);
  time->setDataEnd(day + 1);
  time->setStartTime(day);
  time->setEndTime(day + 1);
  time->setInterval(1.0 / 1440);
  auto *column = sheet.addColumn<TDataValues>();
  column->setTitle("Level");
  column->setValueUnit("m");
  column->setSize(1440);
  for (int i = 0; i < 1440; ++i)
    column->setValue(i, 20 + 5 * std::sin(i * 0.01));
  sheet.recalculate();
  TDataGraph graph;
  graph.setDataSheet(&sheet);
  graph.beforeSeriesPaint();
  TGraphPoint point;
  int points = 0;
  while (graph.series(0)->getPoint(points, point))
    ++points;
  EXPECT_EQ(points, 1440);
  EXPECT_GT(findPixels(paintGraph(graph), near(graph.penColor(0))).count, 1000);
}

TEST_F(DataGraph, OlderGraphBlocksBindTitleListsWithTheColumnsHints) {
  TapeSheet data(dir.path());
  data.tempColumn->setGraphHint(TGraphHint{2, true});
  data.humColumn->setGraphHint(TGraphHint{1, false});
  const QString path = dir.file("old.kvp");
  {
    TLongNameWriter w(path);
    w.writeHeader();
    w.writeInteger(2);
    w.writeListBegin();
    w.writeListEnd();
    w.writeListBegin();
    w.writeInteger(6002);
    w.writeInteger(2); // curve record without name, axis and colour
    w.writeInteger(2); // data part: a list of titles
    w.writeListBegin();
    w.writeString("Temp");
    w.writeString("Hum");
    w.writeString("Gone");
    w.writeListEnd();
    w.writeListEnd();
    w.writeInteger(6000);
    w.writeInteger(gmMinMax);
    const std::uint8_t grid = 0x03;
    WriteBinaryBlock(w, &grid, 1);
    w.writeInteger(0x00FF00);
    w.writeInteger(0);
    w.writeInteger(1);
    w.writeBoolean(false);
    w.close();
  }
  TDataGraph graph;
  graph.setDataSheet(&data.sheet);
  {
    TLongNameReader reader(path);
    graph.readData(reader);
  }
  ASSERT_EQ(graph.seriesCount(), 2); // the curve of the missing column is dropped
  auto *temp = dynamic_cast<TDataGraphSeries *>(graph.series(0));
  auto *hum = dynamic_cast<TDataGraphSeries *>(graph.series(1));
  EXPECT_EQ(temp->column(), data.tempColumn);
  EXPECT_EQ(temp->axis(), graph.axis(2));
  EXPECT_TRUE(temp->showLimits());
  EXPECT_EQ(hum->column(), data.humColumn);
  EXPECT_EQ(hum->axis(), graph.axis(1));
  EXPECT_FALSE(hum->showLimits());
  EXPECT_EQ(graph.mode(), gmMinMax);
  EXPECT_EQ(graph.gridOptions(), 0x03);
  EXPECT_EQ(graph.gridColor(), QColor(0, 0xFF, 0));
  EXPECT_FALSE(graph.showAllData());
}

TEST_F(DataGraph, ASheetThatGoesAwayLeavesNoCurveBehind) {
  TDataGraph graph;
  {
    TapeSheet data(dir.path());
    graph.setDataSheet(&data.sheet);
    EXPECT_EQ(graph.seriesCount(), 3);
  }
  // The sheet and its columns are gone: nothing is drawn, listed or written.
  EXPECT_EQ(graph.dataSheet(), nullptr);
  EXPECT_FALSE(graph.series(0)->isShown());
  const QImage image = paintGraph(graph);
  EXPECT_EQ(findPixels(image, near(graph.penColor(0))).count, 0);
  const QString path = dir.file("after.kvp");
  TLongNameWriter writer(path);
  writer.writeHeader();
  graph.writeData(writer);
  writer.close();
}
