// Reading a logger's whole 128 KiB memory from the simulator kvsim on a
// pseudo-terminal: paced at 115200 baud, as the ratio of the wall time to the
// line time of the bytes that crossed the line (goal: at most 1.05); and
// without pacing, as bytes per second.
#include "bench/BenchSupport.h"
#include "plugin/KvLoggerCom.h"
#include "plugin/TCiaComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPort = 250;
constexpr int kBaud = 115200;
constexpr int kMemory = 131072;
// Bytes of one full read besides the memory: identify frame and its
// acknowledgement (3 + 3), three polls and their answers (3 + 3), the read
// command and its acknowledgement (3 + 3).
constexpr int kFrameBytes = 18;

struct Result {
  double seconds = 0;
  long runs = 0;
  bool failed = false;
};
Result paced, unpaced;

/// kvsim with a 128 KiB generation-2 logger registered as COM250.
std::unique_ptr<QProcess> startKvsim(int baud) {
  QStringList args{QStringLiteral("--generation"), QStringLiteral("2"),        QStringLiteral("--memory"),
                   QStringLiteral("128"),          QStringLiteral("--freeze"), QStringLiteral("--com"),
                   QString::number(kPort)};
  if (baud > 0)
    args << QStringLiteral("--baud") << QString::number(baud);
  return kvbench::startKvsim(QStringLiteral(KV_BIN_DIR "/kvsim"), args);
}

using kvbench::stopKvsim;

/// One full memory read; its wall time in seconds, or a negative value on failure.
double readOnce(kv::TKalvorLogger &logger) {
  QElapsedTimer timer;
  timer.start();
  if (logger.ReadMemory() != kv::kvOK)
    return -1;
  kv::TKVResult error = kv::kvOK;
  while (logger.ReadProgress(error) != 100 && error == kv::kvOK) {
  }
  if (error != kv::kvOK || logger.MemorySize() != kMemory)
    return -1;
  return timer.nsecsElapsed() / 1e9;
}

void runReads(benchmark::State &state, int baud, Result &result) {
  auto sim = startKvsim(baud);
  if (!sim) {
    state.SkipWithError("kvsim did not start");
    result.failed = true;
    return;
  }
  {
    kv::TCiaComPort port;
    kv::TKalvorLogger logger;
    logger.SetComPort(&port);
    logger.SetComPortNumber(kPort);
    logger.Open(true);
    for (auto _ : state) {
      const double seconds = readOnce(logger);
      if (seconds < 0) {
        state.SkipWithError("the memory read failed");
        result.failed = true;
        break;
      }
      state.SetIterationTime(seconds);
      result.seconds += seconds;
      ++result.runs;
    }
    logger.Open(false);
    logger.SetComPort(nullptr);
  }
  stopKvsim(*sim);
}

double lineSeconds() {
  return (kMemory + kFrameBytes) * 10.0 / kBaud;
}

void BM_ReadMemoryPaced(benchmark::State &state) {
  runReads(state, kBaud, paced);
  if (paced.runs > 0)
    state.counters["wall_to_line"] = benchmark::Counter(paced.seconds / paced.runs / lineSeconds());
}
BENCHMARK(BM_ReadMemoryPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ReadMemoryUnpaced(benchmark::State &state) {
  runReads(state, 0, unpaced);
  if (unpaced.runs > 0)
    state.counters["bytes_per_s"] = benchmark::Counter(double(kMemory) * unpaced.runs / unpaced.seconds);
}
BENCHMARK(BM_ReadMemoryUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
  // kvsim registers its port in settings.ini: keep that out of the user's files.
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (paced.runs > 0)
    std::printf("128 KiB read at %d baud: wall %.3f s, line time %.3f s, ratio %.4f (goal <= 1.05)\n", kBaud,
                paced.seconds / paced.runs, lineSeconds(), paced.seconds / paced.runs / lineSeconds());
  if (unpaced.runs > 0)
    std::printf("128 KiB read unpaced: %.3f s, %.0f bytes/s\n", unpaced.seconds / unpaced.runs,
                kMemory * unpaced.runs / unpaced.seconds);
  return paced.failed || unpaced.failed ? 1 : 0;
}
