// Reads one channel of 1,000,000 values as a report of 1440 buckets and as a
// report of all values, against a plain sequential read of the same file with
// a sum over its 4-byte floats, in the same run. Prints values per second and
// the ratio of each report to the plain read (medians of the repetitions, by
// thread CPU time and by wall-clock time).

#include "bench/BenchTiming.h"
#include "tape/TLogFileStream.h"
#include "tape/TReport.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using kvbench::median;
using kvbench::Stopwatch;
using kvbench::Times;

constexpr int kValues = 1000000;
constexpr int kBuckets = 1440;
constexpr double kStart = 827000000.0; // 2026-03-17

void writeTape(const QString &path) {
  kv::TLogFileStream stream(path, kv::TLogFileStream::smCreate);
  for (int i = 0; i < kValues; ++i)
    stream.addAnalogValue(1, kStart + i * 1.0, static_cast<float>(i % 1000) * 0.01f + 20.0f);
  stream.setStartTime(kStart);
  stream.close();
}

Times readBuckets(const QString &path, int &count) {
  const Stopwatch watch;
  kv::TLogFileStream stream(path, kv::TLogFileStream::smRead);
  double start = stream.startTime();
  double end = stream.endTime();
  stream.startReport(1, start, end, (end - start) / kBuckets);
  kv::TLargeDataArray buckets;
  while (!stream.fetchReport(buckets, count)) {
  }
  benchmark::DoNotOptimize(buckets.data());
  return watch.elapsed();
}

Times readAll(const QString &path, int &count) {
  const Stopwatch watch;
  kv::TLogFileStream stream(path, kv::TLogFileStream::smRead);
  stream.startReportAll(1);
  kv::TLargeTimedArray values;
  while (!stream.fetchAll(values, count)) {
  }
  benchmark::DoNotOptimize(values.data());
  return watch.elapsed();
}

Times readPlain(const QString &path, double &sum) {
  const QByteArray name = QFile::encodeName(path);
  const Stopwatch watch;
  int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::vector<char> buffer(1 << 16);
  float total = 0.0f;
  ssize_t got;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    for (ssize_t at = 0; at + 4 <= got; at += 4) {
      float value;
      std::memcpy(&value, buffer.data() + at, 4);
      total += value;
    }
  }
  ::close(fd);
  sum = total;
  return watch.elapsed();
}

// Per repetition, in the order measured: plain read, bucket report, report of all values.
std::vector<Times> plainRuns, bucketRuns, allRuns;
int bucketCount = 0, valueCount = 0;

struct Ratios {
  double cpu, wall;
};
Ratios medianRatios(const std::vector<Times> &runs) {
  std::vector<double> cpu, wall;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    cpu.push_back(runs[i].cpu / plainRuns[i].cpu);
    wall.push_back(runs[i].wall / plainRuns[i].wall);
  }
  return {median(cpu), median(wall)};
}

void BM_TapeReport(benchmark::State &state) {
  QTemporaryDir dir;
  const QString tape = dir.filePath("bench.!ld");
  writeTape(tape);
  double sum = 0.0;
  readPlain(tape, sum); // the file comes from the page cache for every reader
  for (auto _ : state) {
    plainRuns.push_back(readPlain(tape, sum));
    benchmark::DoNotOptimize(sum);
    bucketRuns.push_back(readBuckets(tape, bucketCount));
    allRuns.push_back(readAll(tape, valueCount));
  }
  state.counters["median_cpu_buckets_to_plain"] = benchmark::Counter(medianRatios(bucketRuns).cpu);
  state.counters["median_cpu_all_to_plain"] = benchmark::Counter(medianRatios(allRuns).cpu);
}
BENCHMARK(BM_TapeReport)->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!plainRuns.empty()) {
    auto cpuOf = [](const std::vector<Times> &runs) {
      std::vector<double> cpu;
      for (const Times &times : runs)
        cpu.push_back(times.cpu);
      return median(cpu);
    };
    std::printf("medians of %zu repetitions (CPU = thread CPU time):\n", plainRuns.size());
    std::printf("plain read + float sum: %.2f ms CPU\n", cpuOf(plainRuns) * 1e3);
    const Ratios buckets = medianRatios(bucketRuns);
    std::printf(
        "report of %d buckets: %.2f ms CPU, %.0f values/s, ratio to plain %.2f CPU, %.2f wall (goal <= 2)\n",
        bucketCount, cpuOf(bucketRuns) * 1e3, kValues / cpuOf(bucketRuns), buckets.cpu, buckets.wall);
    const Ratios all = medianRatios(allRuns);
    std::printf("report of all %d values: %.2f ms CPU, %.0f values/s, ratio to plain %.2f CPU, %.2f wall "
                "(goal <= 2)\n",
                valueCount, cpuOf(allRuns) * 1e3, kValues / cpuOf(allRuns), all.cpu, all.wall);
  }
  return 0;
}
