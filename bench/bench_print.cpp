// Printing benchmark: the table sheet of an 87,000-row data sheet (the
// largest logger's memory) printed to a PDF file, against a bare QPdfWriter
// loop that draws the same cell texts and frames page by page in the same
// run (median of interleaved runs, CPU time beside wall time); and the peak
// memory of printing 87,000 rows against printing 1,000 rows, each measured
// in a child process of its own.
#include "app/print/TReportPager.h"
#include "app/print/TTablePrintForm.h"
#include "bench/BenchTiming.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/UiService.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kLargeRows = 87000;
constexpr int kSmallRows = 1000;

/// A sheet of `rows` minutes with a temperature and a humidity column.
std::unique_ptr<kv::TDataSheet> makeSheet(int rows) {
  auto sheet = std::make_unique<kv::TDataSheet>();
  kv::TTimeValues *time = sheet->timeColumn();
  const double start = kv::encodeDate(2025, 1, 1);
  time->setStartTime(start);
  time->setEndTime(start + rows / 1440.0);
  time->setInterval(1.0 / 1440);
  const char *titles[2] = {"Temperature", "Humidity"};
  for (int c = 0; c < 2; ++c) {
    auto *column = sheet->addColumn<kv::TDataValues>();
    column->setTitle(QString::fromLatin1(titles[c]));
    column->setAutoDecimals(false);
    column->setDecimals(2);
    column->setSize(time->size());
    for (int r = 0; r < time->size(); ++r)
      column->setValue(r, (c ? 50.0 : 20.0) + (r % 997) * 0.01);
    column->computeStatistics();
  }
  return sheet;
}

void printSheet(const kv::TDataSheet &sheet, const QString &file) {
  kv::TPrintDialogResult target;
  target.printer = QString::fromLatin1(kv::kPdfPrinterName);
  target.outputFile = file;
  QPrinter printer(QPrinter::HighResolution);
  kv::setUpPrinter(printer, 1, &target);
  kv::TTablePrintForm form;
  form.setup().title = QStringLiteral("Benchmark");
  form.setup().footer = kv::productFooterText();
  form.setDataSheet(sheet);
  form.print(printer);
}

/// The baseline: the same texts and frames straight onto a QPdfWriter, with
/// fixed column widths and no bands.
void bareLoop(const kv::TDataSheet &sheet, const QString &file) {
  QPdfWriter writer(file);
  writer.setResolution(1200);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Landscape);
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  QPainter painter(&writer);
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  painter.setFont(font);
  painter.setPen(QPen(Qt::black, 0));
  const double mm = 1200 / 25.4;
  const double rowHeight = QFontMetricsF(font, &writer).height() * 1.25;
  const double widths[3] = {40 * mm, 25 * mm, 25 * mm};
  const double pageHeight = writer.height();
  const int rows = sheet.timeColumn()->size();
  double y = 0;
  for (int r = 0; r < rows; ++r) {
    if (y + rowHeight > pageHeight) {
      writer.newPage();
      y = 0;
    }
    double x = 0;
    for (int c = 0; c < 3; ++c) {
      const QRectF cell(x, y, widths[c] + 4 * mm, rowHeight);
      painter.fillRect(cell, Qt::white);
      painter.drawText(cell.adjusted(2 * mm, 0, -2 * mm, 0),
                       (c ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       sheet.column(c)->valueText(r));
      painter.drawRect(cell);
      x += cell.width();
    }
    y += rowHeight;
  }
}

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// Child mode: prints `rows` rows and reports the peak memory before and after printing.
int memoryChild(int rows, const QString &file) {
  auto sheet = makeSheet(rows);
  printSheet(*makeSheet(10), file); // fonts and the PDF engine warmed up
  const long before = peakKiB();
  printSheet(*sheet, file);
  std::printf("%ld %ld\n", before, peakKiB());
  return 0;
}

std::pair<long, long> childPeak(const QString &program, int rows, const QString &file) {
  QProcess child;
  child.start(program, {QStringLiteral("--memory"), QString::number(rows), file});
  child.waitForFinished(-1);
  const QStringList parts = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
  return {parts.value(0).toLong(), parts.value(1).trimmed().toLong()};
}

} // namespace

int main(int argc, char *argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--memory") == 0)
    return memoryChild(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));

  QTemporaryDir dir;
  const auto sheet = makeSheet(kLargeRows);
  const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
  const QString bare = dir.filePath(QStringLiteral("bare.pdf"));
  printSheet(*makeSheet(10), ours);
  std::vector<double> oursWall, oursCpu, bareWall, bareCpu;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  for (int i = 0; i < runs; ++i) {
    const kvbench::Times a = kvbench::measure([&] { printSheet(*sheet, ours); });
    const kvbench::Times b = kvbench::measure([&] { bareLoop(*sheet, bare); });
    oursWall.push_back(a.wall);
    oursCpu.push_back(a.cpu);
    bareWall.push_back(b.wall);
    bareCpu.push_back(b.cpu);
  }
  const double ow = kvbench::median(oursWall), oc = kvbench::median(oursCpu);
  const double bw = kvbench::median(bareWall), bc = kvbench::median(bareCpu);
  std::printf("table sheet, %d rows to PDF: %.3f s wall, %.3f s CPU (%lld bytes)\n", kLargeRows, ow, oc,
              static_cast<long long>(QFileInfo(ours).size()));
  std::printf("bare QPdfWriter loop, same texts and frames: %.3f s wall, %.3f s CPU (%lld bytes)\n", bw, bc,
              static_cast<long long>(QFileInfo(bare).size()));
  std::printf("ratio (goal <= 1.5): %.2f wall, %.2f CPU (median of %d interleaved runs)\n", ow / bw, oc / bc,
              runs);

  const QString program = QCoreApplication::applicationFilePath();
  const auto large = childPeak(program, kLargeRows, dir.filePath(QStringLiteral("large.pdf")));
  const auto small = childPeak(program, kSmallRows, dir.filePath(QStringLiteral("small.pdf")));
  std::printf("peak memory printing %d rows: %ld KiB (%ld KiB before printing)\n", kLargeRows, large.second,
              large.first);
  std::printf("peak memory printing %d rows: %ld KiB (%ld KiB before printing)\n", kSmallRows, small.second,
              small.first);
  std::printf("peak memory ratio (goal <= 1.3): %.2f; growth while printing: %ld KiB against %ld KiB\n",
              static_cast<double>(large.second) / static_cast<double>(small.second),
              large.second - large.first, small.second - small.first);
  return 0;
}
