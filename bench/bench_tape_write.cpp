// Appends 1,000,000 analog values to one tape channel and closes the tape,
// against writing the same number of bytes with one plain sequential write in
// the same folder. Prints values per second and the ratio tape / plain (medians
// of the repetitions, by wall-clock time and by CPU time of the whole process,
// since the tape hands the pages it lets go to a writer thread).

#include "bench/BenchTiming.h"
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

using kvbench::measure;
using kvbench::median;
using kvbench::Times;

constexpr int kValues = 1000000;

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

// Per repetition: the tape and, right after it, the plain write of its bytes.
std::vector<Times> tapeRuns, plainRuns;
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
    tapeRuns.push_back(tapeTimes);
    plainRuns.push_back(plainTimes);
    state.ResumeTiming();
  }
  std::vector<double> wallRatios, cpuRatios, tapeWall;
  for (std::size_t i = 0; i < tapeRuns.size(); ++i) {
    wallRatios.push_back(tapeRuns[i].wall / plainRuns[i].wall);
    cpuRatios.push_back(tapeRuns[i].processCpu / plainRuns[i].processCpu);
    tapeWall.push_back(tapeRuns[i].wall);
  }
  state.counters["values_per_s"] = benchmark::Counter(kValues / median(tapeWall));
  state.counters["median_ratio_to_plain"] = benchmark::Counter(median(wallRatios));
  state.counters["median_cpu_ratio_to_plain"] = benchmark::Counter(median(cpuRatios));
}
BENCHMARK(BM_TapeWrite)->Unit(benchmark::kMillisecond)->Iterations(21);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!tapeRuns.empty()) {
    std::vector<double> tapeWall, tapeCpu, tapeThreadCpu, plainWall, plainCpu, wallRatios, cpuRatios;
    for (std::size_t i = 0; i < tapeRuns.size(); ++i) {
      tapeWall.push_back(tapeRuns[i].wall);
      tapeCpu.push_back(tapeRuns[i].processCpu);
      tapeThreadCpu.push_back(tapeRuns[i].cpu);
      plainWall.push_back(plainRuns[i].wall);
      plainCpu.push_back(plainRuns[i].processCpu);
      wallRatios.push_back(tapeRuns[i].wall / plainRuns[i].wall);
      cpuRatios.push_back(tapeRuns[i].processCpu / plainRuns[i].processCpu);
    }
    std::printf("medians of %zu repetitions (CPU = CPU time of the process, all threads):\n",
                tapeRuns.size());
    std::printf(
        "tape write: %.0f values/s (%.2f ms wall, %.2f ms CPU, of which %.2f ms in the calling thread, "
        "for %d values, %lld bytes)\n",
        kValues / median(tapeWall), median(tapeWall) * 1e3, median(tapeCpu) * 1e3,
        median(tapeThreadCpu) * 1e3, kValues, static_cast<long long>(tapeBytes));
    std::printf("plain write of the same bytes: %.2f ms wall, %.2f ms CPU\n", median(plainWall) * 1e3,
                median(plainCpu) * 1e3);
    std::printf("ratio tape/plain: %.2f wall (goal <= 3), %.2f CPU\n", median(wallRatios), median(cpuRatios));
    // On a shared machine the fastest runs show what each costs when nothing else interferes.
    const double fastestTape = *std::min_element(tapeWall.begin(), tapeWall.end());
    const double fastestPlain = *std::min_element(plainWall.begin(), plainWall.end());
    std::printf("fastest runs: tape %.2f ms wall (%.1f ns per value), plain %.2f ms wall, ratio %.2f\n",
                fastestTape * 1e3, fastestTape * 1e9 / kValues, fastestPlain * 1e3,
                fastestTape / fastestPlain);
  }
  return 0;
}
