// Appends 1,000,000 analog values to one tape channel and closes the tape,
// against writing the same number of bytes with one plain sequential write in
// the same folder. Prints values per second and the ratio tape / plain.

#include "tape/TLogFileStream.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kValues = 1000000;

/// Wall-clock and process CPU seconds; on a shared machine the CPU time is the steadier figure.
struct Times {
  double wall = 0.0;
  double cpu = 0.0;
};

double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Action> Times measure(Action action) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = cpuSeconds();
  action();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpuSeconds() - cpu};
}

Times writeTape(const QString &path) {
  return measure([&] {
    kv::TLogFileStream stream(path, kv::TLogFileStream::smCreate);
    const double start = 827000000.0; // 2026-03-17
    for (int i = 0; i < kValues; ++i)
      stream.addAnalogValue(1, start + i * 1.0, static_cast<float>(i % 1000) * 0.01f + 20.0f);
    stream.close();
  });
}

Times writePlain(const QString &path, const std::vector<char> &bytes) {
  const QByteArray name = QFile::encodeName(path);
  return measure([&] {
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
      return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0)
        break;
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
  });
}

Times totalTape, totalPlain;
// Fastest run of each: on a shared machine the least disturbed figures.
Times bestTape{1e9, 1e9}, bestPlain{1e9, 1e9};
long runs = 0;
qint64 tapeBytes = 0;

void BM_TapeWrite(benchmark::State &state) {
  QTemporaryDir dir;
  const QString tape = dir.filePath("bench.!ld");
  const QString plain = dir.filePath("plain.bin");
  for (auto _ : state) {
    const Times tapeTimes = writeTape(tape);
    state.PauseTiming();
    tapeBytes = QFile(tape).size();
    std::vector<char> bytes(static_cast<std::size_t>(tapeBytes), '\x5A');
    QFile::remove(tape);
    const Times plainTimes = writePlain(plain, bytes);
    QFile::remove(plain);
    totalTape.wall += tapeTimes.wall;
    totalTape.cpu += tapeTimes.cpu;
    totalPlain.wall += plainTimes.wall;
    totalPlain.cpu += plainTimes.cpu;
    bestTape = {std::min(bestTape.wall, tapeTimes.wall), std::min(bestTape.cpu, tapeTimes.cpu)};
    bestPlain = {std::min(bestPlain.wall, plainTimes.wall), std::min(bestPlain.cpu, plainTimes.cpu)};
    ++runs;
    state.ResumeTiming();
  }
  state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(kValues) * runs / totalTape.wall);
  state.counters["plain_MB_per_s"] = benchmark::Counter(tapeBytes * runs / totalPlain.wall / 1e6);
  state.counters["ratio_to_plain"] = benchmark::Counter(totalTape.wall / totalPlain.wall);
  state.counters["cpu_ratio_to_plain"] = benchmark::Counter(totalTape.cpu / totalPlain.cpu);
}
BENCHMARK(BM_TapeWrite)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (runs > 0) {
    std::printf("tape write: %.0f values/s (%.2f ms wall, %.2f ms CPU for %d values, %lld bytes)\n",
                kValues * runs / totalTape.wall, totalTape.wall / runs * 1e3, totalTape.cpu / runs * 1e3,
                kValues, static_cast<long long>(tapeBytes));
    std::printf("plain write of the same bytes: %.2f ms wall, %.2f ms CPU\n", totalPlain.wall / runs * 1e3,
                totalPlain.cpu / runs * 1e3);
    std::printf("ratio tape/plain: %.2f wall, %.2f CPU (goal <= 3)\n", totalTape.wall / totalPlain.wall,
                totalTape.cpu / totalPlain.cpu);
    std::printf("fastest runs: tape %.2f ms, plain %.2f ms wall; ratio %.2f wall, %.2f CPU\n",
                bestTape.wall * 1e3, bestPlain.wall * 1e3, bestTape.wall / bestPlain.wall,
                bestTape.cpu / bestPlain.cpu);
  }
  return 0;
}
