// The dump of a full 128 KiB generation-2 logger from kvsim through the host
// and the real Kalvor.kpi into a tape, as the user's Dump command runs it:
//   (a) paced at 115200 baud, as the ratio of the wall time to the line time
//       of the bytes on the wire (goal: at most 1.05);
//   (b) unpaced, as the ratio to the bare memory read of the protocol
//       (TKalvorLogger alone, as bench_logger_read measures it) in the same
//       run, dumps and reads interleaved, medians compared (goal: at most 1.3).
#include "bench/BenchSupport.h"
#include "bench/BenchTiming.h"
#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "plugin/KvLoggerCom.h"
#include "plugin/TCiaComPort.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kPort = 251;
constexpr int kBaud = 115200;
constexpr int kMemory = 131072;
// Bytes of one full read besides the memory (identify, polls, the read
// command and their answers), as in bench_logger_read.
constexpr int kFrameBytes = 18;

QString measurements;
std::vector<double> pacedDumps, dumps, reads, dumpCpu, readCpu;
bool failed = false;

/// kvsim with a 128 KiB generation-2 logger registered as COM251. The whole
/// memory crosses the line at every dump; the samples fill what the header's
/// 16-bit log pointer can mark (43 000 samples end at byte 64 853).
std::unique_ptr<QProcess> startKvsim(int baud) {
  QStringList args{"--generation",        "2", "--memory", "128", "--samples", "43000", "--freeze", "--com",
                   QString::number(kPort)};
  if (baud > 0)
    args << "--baud" << QString::number(baud);
  return kvbench::startKvsim(QStringLiteral(KV_BIN_DIR "/kvsim"), args);
}

using kvbench::stopKvsim;

/// The host's manager with Kalvor.kpi active, as the program sets it up.
std::unique_ptr<kv::TLoggerPluginManager> makeManager() {
  auto manager = std::make_unique<kv::TLoggerPluginManager>();
  manager->SetRememberDefault(false);
  manager->SetPluginDir(QStringLiteral(KV_BIN_DIR "/Plugins"));
  manager->SetHostName(QStringLiteral("Kalvor LT"));
  manager->SetHostVersion(QStringLiteral("4.0"));
  manager->SetHostIniFile(kv::settingsFileName());
  manager->SetHostDocFolder(measurements);
  manager->SetActivePlugin(manager->Plugins(manager->AddPlugin(QStringLiteral("Kalvor.kpi"))));
  return manager;
}

/// One dump into a new tape; its times, or a negative wall time on failure.
kvbench::Times dumpOnce(kv::TLoggerPluginManager &manager) {
  QDir(measurements).removeRecursively();
  QDir().mkpath(measurements);
  bool written = false;
  kvbench::Times times = kvbench::measure([&] { written = manager.ActivePlugin()->Dump(); });
  if (!written)
    times.wall = -1;
  return times;
}

/// One bare memory read of the protocol layer.
kvbench::Times readOnce() {
  kv::TCiaComPort port;
  kv::TKalvorLogger logger;
  logger.SetComPort(&port);
  logger.SetComPortNumber(kPort);
  logger.Open(true);
  bool ok = false;
  kvbench::Times times = kvbench::measure([&] {
    if (logger.ReadMemory() != kv::kvOK)
      return;
    kv::TKVResult error = kv::kvOK;
    while (logger.ReadProgress(error) != 100 && error == kv::kvOK) {
    }
    ok = error == kv::kvOK && logger.MemorySize() == kMemory;
  });
  logger.Open(false);
  logger.SetComPort(nullptr);
  if (!ok)
    times.wall = -1;
  return times;
}

double lineSeconds() {
  return (kMemory + kFrameBytes) * 10.0 / kBaud;
}

void BM_DumpPaced(benchmark::State &state) {
  auto sim = startKvsim(kBaud);
  if (!sim) {
    state.SkipWithError("kvsim did not start");
    failed = true;
    return;
  }
  auto manager = makeManager();
  for (auto _ : state) {
    const kvbench::Times times = dumpOnce(*manager);
    if (times.wall < 0) {
      state.SkipWithError("the dump failed");
      failed = true;
      break;
    }
    state.SetIterationTime(times.wall);
    pacedDumps.push_back(times.wall);
  }
  manager.reset();
  stopKvsim(*sim);
  if (!pacedDumps.empty())
    state.counters["wall_to_line"] = kvbench::median(pacedDumps) / lineSeconds();
}
BENCHMARK(BM_DumpPaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DumpAgainstRead(benchmark::State &state) {
  auto sim = startKvsim(0);
  if (!sim) {
    state.SkipWithError("kvsim did not start");
    failed = true;
    return;
  }
  auto manager = makeManager();
  for (auto _ : state) {
    const kvbench::Times dump = dumpOnce(*manager);
    const kvbench::Times read = readOnce();
    if (dump.wall < 0 || read.wall < 0) {
      state.SkipWithError(dump.wall < 0 ? "the dump failed" : "the memory read failed");
      failed = true;
      break;
    }
    state.SetIterationTime(dump.wall);
    dumps.push_back(dump.wall);
    reads.push_back(read.wall);
    dumpCpu.push_back(dump.processCpu);
    readCpu.push_back(read.processCpu);
  }
  manager.reset();
  stopKvsim(*sim);
  if (!dumps.empty())
    state.counters["dump_to_read"] = kvbench::median(dumps) / kvbench::median(reads);
}
BENCHMARK(BM_DumpAgainstRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char **argv) {
  // kvsim registers its port in settings.ini: keep that and the tapes out of the user's files.
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
  setenv("KVD2XX_SYSFS_ROOT", (home.path() + "/no-usb").toLocal8Bit().constData(), 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  measurements = home.path() + "/Measurements";
  QApplication app(argc, argv);
  QDir().mkpath(kv::appDataFolder());
  kv::TIniFile(kv::settingsFileName())
      .writeInteger(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), kPort);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!pacedDumps.empty())
    std::printf("128 KiB dump at %d baud: wall %.3f s, line time %.3f s, ratio %.4f (goal <= 1.05)\n", kBaud,
                kvbench::median(pacedDumps), lineSeconds(), kvbench::median(pacedDumps) / lineSeconds());
  if (!dumps.empty())
    std::printf("128 KiB dump unpaced: %.3f s against the bare read %.3f s, ratio %.3f (goal <= 1.3); "
                "process CPU %.3f s against %.3f s\n",
                kvbench::median(dumps), kvbench::median(reads),
                kvbench::median(dumps) / kvbench::median(reads), kvbench::median(dumpCpu),
                kvbench::median(readCpu));
  return failed ? 1 : 0;
}
