// Start-up of kvlt as whole processes, against a bare Qt program that opens
// an empty main window (bench_bare_window), in the same run:
//   - kvlt without files, to its first painted main window;
//   - kvlt with a tape of 1,000,000 values, to its first painted graph;
//   - peak memory with that tape against a tape of 1,000 values.
// kvlt ends after its first paint through KVLT_QUIT_AFTER_PAINT=1. Each
// program runs in turn, several rounds; the medians are compared.

#include "bench/BenchSupport.h"
#include "bench/BenchTiming.h"
#include "platform/DateTime.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kStart = 827000000.0; // 2026-03-17, system time
constexpr double kStep = 10.0;         // seconds between values

struct Run {
  double seconds = 0.0;
  double cpuSeconds = 0.0; // user and system time of the process
  long peakKiB = 0;
  int status = -1;
};

/// The folder with the private settings and the tapes, made once.
struct Fixture {
  QTemporaryDir home;
  std::string smallTape;
  std::string largeTape;
  std::vector<std::string> environment;
};

std::string writeTape(const QString &dir, int values) {
  return kvbench::writeBenchTape(dir, values, kStart, kStep).toStdString();
}

Fixture &fixture() {
  static Fixture *f = [] {
    auto *made = new Fixture;
    const QString home = made->home.path();
    const QString measurements = home + "/Measurements";
    QDir().mkpath(measurements);
    QDir().mkpath(home + "/config/Varda/KVLT");
    QFile settings(home + "/config/Varda/KVLT/settings.ini");
    settings.open(QIODevice::WriteOnly);
    settings.write(QStringLiteral("[Paths]\nDefault folder=%1\n").arg(measurements).toUtf8());
    settings.close();
    made->smallTape = writeTape(measurements, 1000);
    made->largeTape = writeTape(measurements, 1000000);
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("KVLT_QUIT_AFTER_PAINT=", 0) == 0)
        continue;
      made->environment.push_back(entry);
    }
    made->environment.push_back("HOME=" + home.toStdString());
    made->environment.push_back("XDG_CONFIG_HOME=" + home.toStdString() + "/config");
    made->environment.push_back("QT_QPA_PLATFORM=offscreen");
    made->environment.push_back("KVLT_QUIT_AFTER_PAINT=1");
    return made;
  }();
  return *f;
}

/// Runs a program to its end: wall time and peak resident memory of the process.
Run runProcess(const std::vector<std::string> &arguments) {
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const std::string &entry : fixture().environment)
    envp.push_back(const_cast<char *>(entry.c_str()));
  envp.push_back(nullptr);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Run run;
  rusage usage{};
  int status = 0;
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    run.status = status;
  }
  return run;
}

const std::string kBare = KV_BIN_DIR "/bench_bare_window";
const std::string kKvlt = KV_BIN_DIR "/kvlt";

std::map<std::string, std::vector<Run>> &results() {
  static std::map<std::string, std::vector<Run>> all;
  return all;
}

void runCase(benchmark::State &state, const std::string &name, const std::vector<std::string> &arguments) {
  for (auto _ : state) {
    const Run run = runProcess(arguments);
    if (run.status != 0) {
      state.SkipWithError(("process failed: " + name + ", status " + std::to_string(run.status)).c_str());
      return;
    }
    results()[name].push_back(run);
    state.SetIterationTime(run.seconds);
    state.counters["peak_KiB"] = static_cast<double>(run.peakKiB);
  }
}

void BM_BareWindow(benchmark::State &state) {
  runCase(state, "bare", {kBare});
}
void BM_KvltStartup(benchmark::State &state) {
  runCase(state, "kvlt", {kKvlt, "-ns"});
}
void BM_KvltSmallTape(benchmark::State &state) {
  runCase(state, "small", {kKvlt, "-ns", fixture().smallTape});
}
void BM_KvltLargeTape(benchmark::State &state) {
  runCase(state, "large", {kKvlt, "-ns", fixture().largeTape});
}

// Rounds in random interleaving, so that a busy moment of the shared machine hits all alike.
constexpr int kRounds = 7;
BENCHMARK(BM_BareWindow)->UseManualTime()->Iterations(1)->Repetitions(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvltStartup)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvltSmallTape)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KvltLargeTape)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kRounds)
    ->Unit(benchmark::kMillisecond);

/// The median of one field of the runs.
double medianOf(const std::vector<Run> &runs, double Run::*field) {
  std::vector<double> values;
  for (const Run &run : runs)
    values.push_back(run.*field);
  return kvbench::median(values);
}

double medianSeconds(const std::vector<Run> &runs) {
  return medianOf(runs, &Run::seconds);
}

/// The fastest run and the median CPU time: on a busy machine they show
/// the programs' own cost better than the median wall time.
double fastestSeconds(const std::vector<Run> &runs) {
  double fastest = 0.0;
  for (const Run &run : runs)
    if (fastest == 0.0 || run.seconds < fastest)
      fastest = run.seconds;
  return fastest;
}

double medianCpuSeconds(const std::vector<Run> &runs) {
  return medianOf(runs, &Run::cpuSeconds);
}

long medianPeak(const std::vector<Run> &runs) {
  std::vector<long> values;
  for (const Run &run : runs)
    values.push_back(run.peakKiB);
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  fixture();
  std::vector<char *> arguments(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.push_back(interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  auto &all = results();
  const double bare = medianSeconds(all["bare"]);
  const double kvlt = medianSeconds(all["kvlt"]);
  const double small = medianSeconds(all["small"]);
  const double large = medianSeconds(all["large"]);
  std::printf("\nmedians of %d runs: bare window %.1f ms (%ld KiB), kvlt %.1f ms (%ld KiB), "
              "1,000-value tape %.1f ms (%ld KiB), 1,000,000-value tape %.1f ms (%ld KiB)\n",
              kRounds, bare * 1e3, medianPeak(all["bare"]), kvlt * 1e3, medianPeak(all["kvlt"]), small * 1e3,
              medianPeak(all["small"]), large * 1e3, medianPeak(all["large"]));
  if (bare > 0) {
    std::printf("start-up to first painted window / bare Qt window: %.2f (goal <= 1.5)\n", kvlt / bare);
    std::printf("1,000,000-value tape to first painted graph / bare Qt window: %.2f\n", large / bare);
  }
  if (fastestSeconds(all["bare"]) > 0 && medianCpuSeconds(all["bare"]) > 0) {
    std::printf("fastest runs: bare window %.1f ms, kvlt %.1f ms, ratio %.2f\n",
                fastestSeconds(all["bare"]) * 1e3, fastestSeconds(all["kvlt"]) * 1e3,
                fastestSeconds(all["kvlt"]) / fastestSeconds(all["bare"]));
    std::printf("CPU time (user + system), medians: bare window %.1f ms, kvlt %.1f ms, ratio %.2f\n",
                medianCpuSeconds(all["bare"]) * 1e3, medianCpuSeconds(all["kvlt"]) * 1e3,
                medianCpuSeconds(all["kvlt"]) / medianCpuSeconds(all["bare"]));
  }
  if (medianPeak(all["small"]) > 0)
    std::printf("peak memory, 1,000,000-value tape / 1,000-value tape: %.2f (goal <= 1.3)\n",
                static_cast<double>(medianPeak(all["large"])) /
                    static_cast<double>(medianPeak(all["small"])));
  return 0;
}
