#pragma once
// Timing helpers the benchmark programs share. On a shared machine the CPU
// time of the measuring thread (user and kernel) is the steadier figure:
// waiting for the processor is no cost of the code measured; wall-clock time
// is reported beside it.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace kvbench {

/// Wall-clock and thread CPU seconds of one measured run.
struct Times {
  double wall = 0.0;
  double cpu = 0.0;
};

inline double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// Started at construction; elapsed() answers the times since.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = threadCpuSeconds();
  Times elapsed() const {
    const double cpuDone = threadCpuSeconds();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpuDone - cpu};
  }
};

template <typename Action> Times measure(Action action) {
  const Stopwatch watch;
  action();
  return watch.elapsed();
}

inline double median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2.0;
}

} // namespace kvbench
