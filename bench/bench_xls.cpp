// Workbook benchmark: a data sheet of 16384 rows by 8 columns written as a
// workbook and read back. Prints rows per second, the write against writing
// the same number of bytes plainly, and our read against python3-xlrd
// reading the same file in the same run.
#include "bench/BenchSupport.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "xls/SheetExport.h"
#include "xls/TXLSWrite.h"
#include "xls/TXLSheet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRows = 16384;
constexpr int kColumns = 8;
/// The plain write: the same number of bytes in blocks of 4 KiB.
constexpr qint64 kPlainBlock = 4096;

struct Fixture {
  QTemporaryDir dir;
  kv::TDataSheet sheet;
  QString file;
  Fixture() {
    kvbench::fillBenchSheet(sheet, kRows, kColumns);
    file = dir.filePath("bench.xls");
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_WriteWorkbook(benchmark::State &state) {
  Fixture &f = fixture();
  for (auto _ : state)
    kv::ExportDataSheetToXLS(f.sheet, f.file);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(QFileInfo(f.file).size());
}

/// The writer alone: the same cells from arrays, without the data sheet's
/// per-row work (the time column converts every row between local time and UTC).
void writeCellsOnly(const Fixture &f, const std::vector<std::vector<double>> &columns) {
  kv::TXLSWrite writer;
  kv::TCellFormat &stamp = writer.formats().add();
  stamp.TextFormat = kv::tfUser;
  stamp.TextFormatUser = QStringLiteral("yyyy-MM-dd hh:mm:ss");
  writer.setFileName(f.dir.filePath("cells.xls"));
  writer.sheets() = QStringList{QStringLiteral("Sheet1"), QStringLiteral("Sheet2")};
  writer.openFile();
  for (int part = 0; part < 2; ++part) {
    if (part > 0)
      writer.nextSheet();
    const int first = part * kv::kDataRowsPerWorksheet;
    const int last = std::min<int>(kRows, first + kv::kDataRowsPerWorksheet);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      writer.writeString(static_cast<int>(c), 0, QStringLiteral("Channel"), -1);
      for (int r = first; r < last; ++r)
        writer.writeNumber(static_cast<int>(c), r - first + 1, columns[c][static_cast<std::size_t>(r)],
                           c == 0 ? 0 : -1);
    }
  }
  writer.closeFile();
}

std::vector<std::vector<double>> sheetValues(const Fixture &f) {
  std::vector<std::vector<double>> columns(kColumns);
  for (int c = 0; c < kColumns; ++c)
    for (int r = 0; r < kRows; ++r)
      columns[static_cast<std::size_t>(c)].push_back(f.sheet.column(c)->value(r));
  return columns;
}

void BM_WriteCellsOnly(benchmark::State &state) {
  Fixture &f = fixture();
  const auto columns = sheetValues(f);
  for (auto _ : state)
    writeCellsOnly(f, columns);
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WritePlainBytes(benchmark::State &state) {
  Fixture &f = fixture();
  if (!QFileInfo::exists(f.file))
    kv::ExportDataSheetToXLS(f.sheet, f.file);
  const qint64 size = QFileInfo(f.file).size();
  const QByteArray bytes(size, 'x');
  const QString plain = f.dir.filePath("plain.bin");
  for (auto _ : state) {
    QFile out(plain);
    out.open(QIODevice::WriteOnly);
    for (qint64 at = 0; at < size; at += kPlainBlock)
      out.write(bytes.constData() + at, std::min<qint64>(kPlainBlock, size - at));
    out.close();
  }
}

void BM_ReadWorkbook(benchmark::State &state) {
  Fixture &f = fixture();
  kv::ExportDataSheetToXLS(f.sheet, f.file);
  for (auto _ : state) {
    kv::TXLSheet sheet;
    sheet.load(f.file);
    benchmark::DoNotOptimize(sheet.rowCount());
  }
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(kRows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double secondsOf(const std::function<void()> &run, int repeat) {
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < repeat; ++i)
    run();
  return timer.nsecsElapsed() / 1e9 / repeat;
}

/// The ratios in one run: our write against the plain write, xlrd against our read.
void printRatios() {
  Fixture &f = fixture();
  const double write = secondsOf([&] { kv::ExportDataSheetToXLS(f.sheet, f.file); }, 5);
  const qint64 size = QFileInfo(f.file).size();
  const QByteArray bytes(size, 'x');
  const double plain = secondsOf(
      [&] {
        QFile out(f.dir.filePath("plain.bin"));
        out.open(QIODevice::WriteOnly);
        for (qint64 at = 0; at < size; at += kPlainBlock)
          out.write(bytes.constData() + at, std::min<qint64>(kPlainBlock, size - at));
      },
      5);
  const auto columns = sheetValues(f);
  const double cellsOnly = secondsOf([&] { writeCellsOnly(f, columns); }, 5);
  const double read = secondsOf(
      [&] {
        kv::TXLSheet sheet;
        sheet.load(f.file);
      },
      5);
  // xlrd: the time of opening the workbook, measured inside the child so that
  // the interpreter's start-up does not count.
  QProcess python;
  python.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import sys, time, xlrd\n"
                      "xlrd.open_workbook(sys.argv[1])\n"
                      "t = time.perf_counter()\n"
                      "for i in range(3): b = xlrd.open_workbook(sys.argv[1]); b.sheet_by_index(0).nrows\n"
                      "print((time.perf_counter() - t) / 3)\n"),
       f.file});
  python.waitForFinished(300000);
  const double xlrd = python.readAllStandardOutput().trimmed().toDouble();
  std::printf("workbook: %d rows x %d columns, %lld bytes\n", kRows, kColumns, static_cast<long long>(size));
  std::printf(
      "write: %.1f ms (%.0f rows/s), plain write of the same bytes: %.1f ms, ratio %.2f (goal <= 3)\n",
      write * 1e3, kRows / write, plain * 1e3, write / plain);
  std::printf("writer alone (cells from arrays): %.1f ms (%.0f rows/s), ratio to the plain write %.2f\n",
              cellsOnly * 1e3, kRows / cellsOnly, cellsOnly / plain);
  std::printf("read: %.1f ms (%.0f rows/s), python3-xlrd: %.1f ms, xlrd/ours %.1f (goal >= 10)\n", read * 1e3,
              kRows / read, xlrd * 1e3, xlrd / read);
}

} // namespace

BENCHMARK(BM_WriteWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCellsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePlainBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printRatios();
  benchmark::Shutdown();
  return 0;
}
