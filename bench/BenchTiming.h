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

/// Wall-clock, thread CPU and process CPU seconds of one measured run (the
/// process figure takes in work the measured code hands to threads of its own).
struct Times {
  double wall = 0.0;
  double cpu = 0.0;
  double processCpu = 0.0;
};

inline double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double threadCpuSeconds() {
  return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

/// Started at construction; elapsed() answers the times since.
struct Stopwatch {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = threadCpuSeconds();
  double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  Times elapsed() const {
    const double cpuDone = threadCpuSeconds();
    const double processCpuDone = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), cpuDone - cpu,
            processCpuDone - processCpu};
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
