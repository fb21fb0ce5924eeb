// Reads one channel of 1,000,000 values as a report of 1440 buckets and as a
// report of all values, against a plain sequential read of the same file with
// a sum over its 4-byte floats, in the same run. Prints values per second and
// the ratio of each report to the plain read.

#include "tape/TLogFileStream.h"
#include "tape/TReport.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kValues = 1000000;
constexpr int kBuckets = 1440;
constexpr double kStart = 827000000.0; // 2026-03-17

// CPU time of this thread (user and kernel): the machine may be shared, and
// waiting for the processor is no cost of the code measured.
struct Clock {
  using time_point = double;
  static double now() {
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return static_cast<double>(spec.tv_sec) + static_cast<double>(spec.tv_nsec) * 1e-9;
  }
};

double seconds(double begin) {
  return Clock::now() - begin;
}

void writeTape(const QString &path) {
  kv::TLogFileStream stream(path, kv::TLogFileStream::smCreate);
  for (int i = 0; i < kValues; ++i)
    stream.addAnalogValue(1, kStart + i * 1.0, static_cast<float>(i % 1000) * 0.01f + 20.0f);
  stream.setStartTime(kStart);
  stream.close();
}

double readBuckets(const QString &path, int &count) {
  const auto begin = Clock::now();
  kv::TLogFileStream stream(path, kv::TLogFileStream::smRead);
  double start = stream.startTime();
  double end = stream.endTime();
  stream.startReport(1, start, end, (end - start) / kBuckets);
  kv::TLargeDataArray buckets;
  while (!stream.fetchReport(buckets, count)) {
  }
  benchmark::DoNotOptimize(buckets.data());
  return seconds(begin);
}

double readAll(const QString &path, int &count) {
  const auto begin = Clock::now();
  kv::TLogFileStream stream(path, kv::TLogFileStream::smRead);
  stream.startReportAll(1);
  kv::TLargeTimedArray values;
  while (!stream.fetchAll(values, count)) {
  }
  benchmark::DoNotOptimize(values.data());
  return seconds(begin);
}

double readPlain(const QString &path, double &sum) {
  const QByteArray name = QFile::encodeName(path);
  const auto begin = Clock::now();
  int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0.0;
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
  return seconds(begin);
}

double totalBuckets = 0.0, totalAll = 0.0, totalPlain = 0.0;
long runs = 0;
int bucketCount = 0, valueCount = 0;

void BM_TapeReport(benchmark::State &state) {
  QTemporaryDir dir;
  const QString tape = dir.filePath("bench.!ld");
  writeTape(tape);
  double sum = 0.0;
  readPlain(tape, sum); // the file comes from the page cache for every reader
  for (auto _ : state) {
    totalPlain += readPlain(tape, sum);
    benchmark::DoNotOptimize(sum);
    totalBuckets += readBuckets(tape, bucketCount);
    totalAll += readAll(tape, valueCount);
    ++runs;
  }
  state.counters["bucket_values_per_s"] =
      benchmark::Counter(static_cast<double>(kValues) * runs / totalBuckets);
  state.counters["all_values_per_s"] = benchmark::Counter(static_cast<double>(kValues) * runs / totalAll);
  state.counters["buckets_to_plain"] = benchmark::Counter(totalBuckets / totalPlain);
  state.counters["all_to_plain"] = benchmark::Counter(totalAll / totalPlain);
}
BENCHMARK(BM_TapeReport)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (runs > 0) {
    std::printf("plain read + float sum: %.2f ms\n", totalPlain / runs * 1e3);
    std::printf("report of %d buckets: %.2f ms, %.0f values/s, ratio to plain %.2f (goal <= 2)\n",
                bucketCount, totalBuckets / runs * 1e3, kValues * runs / totalBuckets,
                totalBuckets / totalPlain);
    std::printf("report of all %d values: %.2f ms, %.0f values/s, ratio to plain %.2f (goal <= 2)\n",
                valueCount, totalAll / runs * 1e3, kValues * runs / totalAll, totalAll / totalPlain);
  }
  return 0;
}
