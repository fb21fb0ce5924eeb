// A tape of 1,000,000 values shown as 1440 rows with one calculated column:
// the full recalculation of the data sheet against the bare bucket report of
// the same tape (open, report, close) in the same run, and the sheet's heap
// after loading for tapes of 1,000 and 1,000,000 values.

#include "bench/BenchSupport.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TReport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <memory>

namespace {

constexpr int kRows = 1440;
constexpr double kStart = 827000000.0; // 2026-03-17, system time
constexpr double kStep = 10.0;         // seconds between values

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

/// CPU time of this thread: the machine is shared, so wall time alone is noisy.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

/// Wall and CPU time of one run.
struct Timing {
  double wall = 0.0;
  double cpu = 0.0;
};

template <class F> Timing timed(F &&run) {
  const auto begin = Clock::now();
  const double cpuBegin = cpuSeconds();
  run();
  return {seconds(begin), cpuSeconds() - cpuBegin};
}

QString writeTape(const QString &dir, int values) {
  return kvbench::writeBenchTape(dir, values, kStart, kStep);
}

/// The window of the whole tape in local time, and its interval for kRows rows.
struct Window {
  kv::TDateTime start;
  kv::TDateTime end;
  double interval;
};

Window windowOf(int values) {
  const kv::TDateTime startUtc = kv::systemTimeToDateTime(kStart);
  const double days = values * kStep / kv::kSecondsPerDay;
  return {kv::utcToLocal(startUtc), kv::utcToLocal(startUtc + days), days / kRows};
}

std::size_t heapInUse() {
  return mallinfo2().uordblks;
}

struct Loaded {
  std::unique_ptr<kv::TDataSheet> sheet;
  std::size_t bytes = 0;
};

/// A sheet with one tape column and one calculated column over the tape, loaded.
Loaded loadSheet(kv::TLogFile *tape, int values) {
  const Window window = windowOf(values);
  const std::size_t before = heapInUse();
  Loaded loaded;
  loaded.sheet = std::make_unique<kv::TDataSheet>();
  kv::TTimeValues *time = loaded.sheet->timeColumn();
  time->setStartTime(window.start);
  time->setEndTime(window.end);
  time->setInterval(window.interval);
  auto *column = loaded.sheet->addColumn<kv::TLoggedValues>();
  column->setDataFile(tape);
  column->setLogChannel("Temp");
  auto *calc = loaded.sheet->addColumn<kv::TCalcValues>();
  calc->setTitle("Fahrenheit");
  calc->setExpression("Temp*1.8+32");
  loaded.sheet->recalculate();
  loaded.bytes = heapInUse() - before;
  return loaded;
}

Timing bareReport(kv::TLogFile &tape, int values, int &count) {
  const Window window = windowOf(values);
  return timed([&] {
    tape.setActive(true);
    int offset = 0;
    tape.startReport("Temp", offset, window.interval, window.end, window.start);
    kv::TLargeDataArray buckets;
    while (!tape.fetchReport(buckets, count)) {
    }
    benchmark::DoNotOptimize(buckets.data());
    tape.setActive(false);
  });
}

struct Figures {
  Timing report;
  Timing sheet;
  double bestReportCpu = 1e9;
  double bestSheetCpu = 1e9;
  long runs = 0;
  int buckets = 0;
  int rows = 0;
  double checksum = 0.0;
};
Figures figures;
std::size_t sheetBytes[2] = {0, 0};
int sheetValues[2] = {1000, 1000000};

void BM_DataSheetRecalculation(benchmark::State &state) {
  QTemporaryDir dir;
  kv::TLogFileCluster cluster;
  kv::TLogFile *tape = cluster.tape(cluster.addTape(writeTape(dir.path(), 1000000)));
  Loaded loaded = loadSheet(tape, 1000000);
  int count = 0;
  bareReport(*tape, 1000000, count); // page cache warm for both
  for (auto _ : state) {
    const Timing report = bareReport(*tape, 1000000, count);
    const Timing sheet = timed([&] { loaded.sheet->recalculate(); });
    figures.report.wall += report.wall;
    figures.report.cpu += report.cpu;
    figures.sheet.wall += sheet.wall;
    figures.sheet.cpu += sheet.cpu;
    figures.bestReportCpu = std::min(figures.bestReportCpu, report.cpu);
    figures.bestSheetCpu = std::min(figures.bestSheetCpu, sheet.cpu);
    ++figures.runs;
  }
  figures.buckets = count;
  figures.rows = loaded.sheet->timeColumn()->size();
  figures.checksum = loaded.sheet->column(2)->sum();
  state.counters["recalc_to_report_cpu"] = benchmark::Counter(figures.sheet.cpu / figures.report.cpu);
  state.counters["recalc_to_report_wall"] = benchmark::Counter(figures.sheet.wall / figures.report.wall);
}
BENCHMARK(BM_DataSheetRecalculation)->Unit(benchmark::kMillisecond)->Iterations(30);

void measureMemory() {
  QTemporaryDir dir;
  for (int i = 0; i < 2; ++i) {
    kv::TLogFileCluster cluster;
    kv::TLogFile *tape = cluster.tape(cluster.addTape(writeTape(dir.path(), sheetValues[i])));
    Loaded loaded = loadSheet(tape, sheetValues[i]);
    sheetBytes[i] = loaded.bytes;
  }
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.runs > 0) {
    const double runs = static_cast<double>(figures.runs);
    std::printf("bare report of 1000000 values in %d buckets (open, report, close): "
                "%.2f ms CPU (best %.2f), %.2f ms wall\n",
                figures.buckets, figures.report.cpu / runs * 1e3, figures.bestReportCpu * 1e3,
                figures.report.wall / runs * 1e3);
    std::printf("sheet recalculation, %d rows, tape column + calculated column: "
                "%.2f ms CPU (best %.2f), %.2f ms wall\n",
                figures.rows, figures.sheet.cpu / runs * 1e3, figures.bestSheetCpu * 1e3,
                figures.sheet.wall / runs * 1e3);
    std::printf("ratio recalculation / bare report: CPU %.3f (best runs %.3f), wall %.3f (goal <= 1.5)\n",
                figures.sheet.cpu / figures.report.cpu, figures.bestSheetCpu / figures.bestReportCpu,
                figures.sheet.wall / figures.report.wall);
  }
  measureMemory();
  std::printf("sheet heap after loading, tape of %d values: %zu bytes\n", sheetValues[0], sheetBytes[0]);
  std::printf("sheet heap after loading, tape of %d values: %zu bytes\n", sheetValues[1], sheetBytes[1]);
  std::printf("ratio 1000000 / 1000 values: %.3f (goal within 0.9 .. 1.1)\n",
              static_cast<double>(sheetBytes[1]) / static_cast<double>(sheetBytes[0]));
  return 0;
}
