// Graph speed, as ratios measured in the same run:
// - painting 8 curves of 1440 rows in the mixed mode (hatched min/max boxes
//   and the average line) into a 1920 x 1080 image, against drawing the same
//   boxes and polylines with a bare QPainter from precomputed coordinates
//   with 1-pixel pens (the graph's pens are 2 and 4 pixels wide there);
// - a zoom step on a tape of 1,000,000 values (zoom in, then out through the
//   stack: the sheet recalculates its tape column and the graph repaints),
//   against the bare bucket reports of the same windows.

#include "bench/BenchTiming.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "tape/TReport.h"
#include "views/TDataGraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// CPU time of this thread: the machine may be shared.
double now() {
  timespec spec{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
  return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
}

constexpr int kCurves = 8;
constexpr int kRows = 1440;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

/// A column in memory whose rows have a spread around the value.
class SpreadValues : public kv::TDataValues {
public:
  using kv::TDataValues::TDataValues;
  double rowMax(int row) const override { return value(row) + 1.5; }
  double rowMin(int row) const override { return value(row) - 1.5; }
};

struct PaintSetup {
  kv::TDataSheet sheet;
  kv::TDataGraph graph;
  PaintSetup() {
    kv::TTimeValues *time = sheet.timeColumn();
    const kv::TDateTime day = kv::encodeDate(2026, 3, 1);
    // Columns in memory have no data range of their own: the day is the range.
    time->setOrigin(day);
    time->setDataEnd(day + 1);
    time->setDataDuration(1);
    time->setStartTime(day);
    time->setEndTime(day + 1);
    time->setInterval(1.0 / kRows);
    for (int k = 0; k < kCurves; ++k) {
      auto *column = sheet.addColumn<SpreadValues>();
      column->setTitle(QString("Curve %1").arg(k + 1));
      column->setValueUnit("\u00b0C");
      column->setSize(kRows);
      for (int i = 0; i < kRows; ++i)
        column->setValue(i, 20 + 3 * k + 5 * std::sin(i * 0.01 + k));
    }
    sheet.recalculate();
    graph.resize(kWidth, kHeight);
    graph.setDataSheet(&sheet);
    graph.setMode(kv::gmAvgMinMax);
  }
};

/// The boxes and lines the graph draws, in device coordinates.
struct BareCurves {
  std::vector<std::vector<QRectF>> boxes;
  std::vector<QPolygonF> lines;
  std::vector<QColor> colors;
};

BareCurves bareCurves(PaintSetup &setup) {
  BareCurves bare;
  kv::TDataGraph &graph = setup.graph;
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter painter(&scratch);
  kv::TGraphCanvas canvas(painter, QRectF(0, 0, kWidth, kHeight));
  graph.beforeSeriesPaint();
  for (int k = 0; k < graph.seriesCount(); ++k) {
    kv::TGraphSeries *series = graph.series(k);
    kv::TAxis *axis = series->axis();
    std::vector<QRectF> boxes;
    QPolygonF line;
    kv::TGraphPoint point;
    for (int i = 0; series->getPoint(i, point); ++i) {
      const double x1 = graph.timeAxis()->valueToCoord(point.time);
      const double x2 = graph.timeAxis()->valueToCoord(point.time + point.width);
      const double xm = graph.timeAxis()->valueToCoord(point.time + point.width / 2);
      boxes.push_back(QRectF(canvas.map(x1, axis->valueToCoord(point.maximum)),
                             canvas.map(x2, axis->valueToCoord(point.minimum)))
                          .normalized());
      line << canvas.map(xm, axis->valueToCoord(point.average));
    }
    bare.boxes.push_back(boxes);
    bare.lines.push_back(line);
    bare.colors.push_back(graph.penColor(series->penIndex()));
  }
  return bare;
}

// The cheapest plain drawing of the same boxes and lines: 1-pixel pens.
void paintBare(QImage &image, const BareCurves &bare) {
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setClipRect(QRectF(QPointF(kWidth * 1400.0 / 15000, kHeight * 1500.0 / 10000),
                             QPointF(kWidth * 13600.0 / 15000, kHeight * 8700.0 / 10000)));
  for (std::size_t k = 0; k < bare.lines.size(); ++k) {
    painter.setPen(QPen(bare.colors[k], 0));
    painter.setBrush(QBrush(bare.colors[k], Qt::BDiagPattern));
    painter.drawRects(bare.boxes[k].data(), static_cast<int>(bare.boxes[k].size()));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(bare.lines[k]);
  }
}

double paintGraphTotal = 0.0, paintBareTotal = 0.0;
long paintRuns = 0;

void BM_PaintMixed(benchmark::State &state) {
  PaintSetup setup;
  const BareCurves bare = bareCurves(setup);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    double begin = now();
    paintBare(image, bare);
    paintBareTotal += now() - begin;
    begin = now();
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      setup.graph.paintTo(painter, QRectF(0, 0, kWidth, kHeight), false, false, false, false);
    }
    paintGraphTotal += now() - begin;
    if (paintRuns == 0 && qEnvironmentVariableIsSet("KV_BENCH_SAVE")) {
      image.save(qEnvironmentVariable("KV_BENCH_SAVE") + "/paint-graph.png");
      paintBare(image, bare);
      image.save(qEnvironmentVariable("KV_BENCH_SAVE") + "/paint-bare.png");
    }
    ++paintRuns;
  }
  state.counters["graph_to_bare"] = benchmark::Counter(paintGraphTotal / paintBareTotal);
}
BENCHMARK(BM_PaintMixed)->Unit(benchmark::kMillisecond)->Iterations(30);

// --- Zoom on a tape of 1,000,000 values ------------------------------------

constexpr int kValues = 1000000;
constexpr int kBuckets = 1440;

double zoomTotal = 0.0, reportTotal = 0.0, repaintTotal = 0.0, fillTotal = 0.0;
long zoomRuns = 0;
std::vector<double> zoomRatios; ///< per repetition: zoom step / bare reports

double bareReport(const QString &path, double start, double end, double interval) {
  const double begin = now();
  kv::TLogFileStream stream(path, kv::TLogFileStream::smRead);
  double from = start;
  double to = end;
  stream.startReport(1, from, to, interval);
  kv::TLargeDataArray buckets;
  int count = 0;
  while (!stream.fetchReport(buckets, count)) {
  }
  benchmark::DoNotOptimize(buckets.data());
  return now() - begin;
}

void BM_ZoomStep(benchmark::State &state) {
  QTemporaryDir dir;
  const double t0 = kv::dateTimeToSystemTime(kv::encodeDate(2026, 3, 17));
  QString path;
  {
    kv::TLogFile tape;
    tape.setFileName(dir.filePath("placeholder"));
    tape.setTitle("Bench");
    tape.createTape();
    const int channel = tape.addChannel("Temp");
    tape.channel(channel)->unit = "\u00b0C";
    tape.saveChannels();
    // A temperature over 11.6 days of one value a second: a daily swing with
    // a little noise.
    for (int i = 0; i < kValues; ++i)
      tape.addValue(channel,
                    static_cast<float>(20.0 + 5.0 * std::sin(i * 2 * M_PI / 86400) + (i % 7 - 3) * 0.02),
                    t0 + i * 1.0);
    tape.stream()->setStartTime(t0);
    path = tape.fullName();
    tape.setActive(false);
  }
  kv::TLogFileCluster cluster;
  kv::TLogFile *tape = cluster.tape(cluster.addTape(path));
  kv::TDataSheet sheet;
  auto *column = sheet.addColumn<kv::TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");
  sheet.resetTimeRange();
  kv::TTimeValues *time = sheet.timeColumn();
  time->setInterval((time->endTime() - time->startTime()) / kBuckets);
  sheet.recalculate();
  kv::TDataGraph graph;
  graph.resize(kWidth, kHeight);
  graph.setUseZoomStack(true);
  graph.setDataSheet(&sheet);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const auto repaint = [&] {
    const double filling = now();
    image.fill(Qt::white);
    fillTotal += now() - filling;
    QPainter painter(&image);
    graph.paintTo(painter, QRectF(0, 0, kWidth, kHeight), false, false, false, false);
  };
  // The bare reports read the windows the sheet read, in stamps of the tape (UTC seconds).
  struct Window {
    double start, end, interval;
  };
  const auto sheetWindow = [time] {
    return Window{kv::dateTimeToSystemTime(kv::localToUtc(time->startTime())),
                  kv::dateTimeToSystemTime(kv::localToUtc(time->endTime())), time->interval() * 86400.0};
  };
  for (auto _ : state) {
    double begin = now();
    graph.zoomTo(0.25, 0.0, 0.75, 1.0);
    double mark = now();
    const Window zoomed = sheetWindow();
    repaint();
    repaintTotal += now() - mark;
    graph.zoomOut();
    mark = now();
    const Window whole = sheetWindow();
    repaint();
    repaintTotal += now() - mark;
    const double step = (now() - begin) / 2;
    if (zoomRuns == 0 && qEnvironmentVariableIsSet("KV_BENCH_SAVE"))
      image.save(qEnvironmentVariable("KV_BENCH_SAVE") + "/zoom-graph.png");
    const double report = (bareReport(path, zoomed.start, zoomed.end, zoomed.interval) +
                           bareReport(path, whole.start, whole.end, whole.interval)) /
                          2;
    zoomTotal += step;
    reportTotal += report;
    zoomRatios.push_back(step / report);
    ++zoomRuns;
  }
  state.counters["zoom_to_report"] = benchmark::Counter(kvbench::median(zoomRatios));
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (paintRuns > 0)
    std::printf(
        "mixed mode, %d curves x %d rows into %dx%d: graph %.2f ms, bare QPainter %.2f ms, ratio %.2f "
        "(goal <= 2)\n",
        kCurves, kRows, kWidth, kHeight, paintGraphTotal / paintRuns * 1e3, paintBareTotal / paintRuns * 1e3,
        paintGraphTotal / paintBareTotal);
  if (zoomRuns > 0)
    std::printf(
        "zoom step on %d values (recalculate + repaint): %.2f ms, bare bucket report %.2f ms (means), "
        "ratio %.2f (median of %ld repetitions; goal <= 1.5), ratio of the means %.2f\n",
        kValues, zoomTotal / zoomRuns * 1e3, reportTotal / zoomRuns * 1e3, kvbench::median(zoomRatios),
        zoomRuns, zoomTotal / reportTotal);
  if (zoomRuns > 0)
    std::printf(
        "  of which repainting %.2f ms a step (filling the image %.2f ms, painting the graph %.2f ms), "
        "recalculating %.2f ms\n",
        repaintTotal / zoomRuns / 2 * 1e3, fillTotal / zoomRuns / 2 * 1e3,
        (repaintTotal - fillTotal) / zoomRuns / 2 * 1e3, (zoomTotal - repaintTotal / 2) / zoomRuns * 1e3);
  return 0;
}
