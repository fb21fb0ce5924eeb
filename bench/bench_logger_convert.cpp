// Dump conversion of a full 128 KiB memory image with the spline of a
// temperature logger in use, against a bare unpacking of the same 12-bit
// samples. Goal: the conversion takes at most 3 times the bare unpacking.
#include "plugin/KvLoggerCom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

namespace {

/// CPU time of this thread: the machine is shared, so wall time would count
/// other programs' work.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double totalConvert = 0;
double totalUnpack = 0;
double bestConvert = 1e9;
double bestUnpack = 1e9;
long runs = 0;
int samples = 0;

void fillImage(kv::TKalvorLogger &logger) {
  logger.ApplyIdentifyAnswer(0, 10, 128); // generation 1, 128 KiB
  auto image = logger.Image();
  std::mt19937 random(42);
  for (int a = 98; a < 131072; ++a)
    image[a] = static_cast<std::uint8_t>(random());
  image[92] = static_cast<std::uint8_t>(18500 & 0xFF); // table B, spline
  image[93] = static_cast<std::uint8_t>(18500 >> 8);
  image[4] = 60;
  image[5] = 0;
  image[6] = 0x03; // wrapped round, memory full: every sample counts
  image[7] = 98;
  image[8] = 0;
}

/// Unpacks every sample of the ring into raw values, nothing else.
std::int64_t unpack(const std::uint8_t *data, int count, std::vector<std::int16_t> &raws) {
  std::int64_t sum = 0;
  for (int i = 0; i + 1 < count; i += 2) {
    const std::uint8_t *g = data + (i / 2) * 3;
    raws[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((g[2] & 0xF0) * 16 + g[0]);
    raws[static_cast<std::size_t>(i + 1)] = static_cast<std::int16_t>((g[2] & 0x0F) * 256 + g[1]);
  }
  for (std::int16_t r : raws)
    sum += r;
  return sum;
}

void BM_Convert(benchmark::State &state) {
  kv::TKalvorLogger logger;
  fillImage(logger);
  const int capacity = logger.Capacity();
  std::vector<std::int16_t> raws(static_cast<std::size_t>(capacity));
  for (auto _ : state) {
    const double t0 = threadSeconds();
    logger.Convert();
    benchmark::DoNotOptimize(logger.LoggedValues().Value(0));
    const double t1 = threadSeconds();
    benchmark::DoNotOptimize(unpack(logger.Image().data() + 98, capacity, raws));
    const double t2 = threadSeconds();
    totalConvert += t1 - t0;
    totalUnpack += t2 - t1;
    bestConvert = std::min(bestConvert, t1 - t0);
    bestUnpack = std::min(bestUnpack, t2 - t1);
    ++runs;
  }
  samples = logger.LoggedValues().Count();
  state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(samples) * runs / totalConvert);
  state.counters["convert_to_unpack"] = benchmark::Counter(totalConvert / totalUnpack);
  state.counters["best_convert_to_best_unpack"] = benchmark::Counter(bestConvert / bestUnpack);
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (runs > 0) {
    std::printf("bare 12-bit unpacking (thread CPU time): %.3f ms\n", totalUnpack / runs * 1e3);
    std::printf("Convert of %d samples (spline in use): %.3f ms, %.0f samples/s, ratio to unpacking %.2f "
                "(goal <= 3)\n",
                samples, totalConvert / runs * 1e3, samples * runs / totalConvert,
                totalConvert / totalUnpack);
  }
  return 0;
}
