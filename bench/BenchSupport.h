#pragma once
// Helpers the benchmark programs share.

#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <memory>

namespace kvbench {

/// Writes dir/Bench<values>.!ld with one channel "Temp" of a slow wave with
/// a little ripple, one value per step from start, and answers its path.
inline QString writeBenchTape(const QString &dir, int values, double start, double step) {
  kv::TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle(QStringLiteral("Bench%1").arg(values));
  tape.createTape();
  const int channel = tape.addChannel("Temp");
  tape.saveChannels();
  for (int i = 0; i < values; ++i)
    tape.addValue(channel, static_cast<float>(20.0 + 5.0 * std::sin(i * 0.001) + (i % 7) * 0.01),
                  start + i * step);
  tape.stream()->setStartTime(start);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

/// kvsim of the build with these arguments, once it has opened its terminal;
/// nothing when it did not start.
inline std::unique_ptr<QProcess> startKvsim(const QString &program, const QStringList &args) {
  auto process = std::make_unique<QProcess>();
  process->start(program, args);
  if (!process->waitForStarted(5000))
    return nullptr;
  QElapsedTimer timer;
  timer.start();
  while (!process->canReadLine() && timer.elapsed() < 10000)
    process->waitForReadyRead(100);
  if (process->readLine().trimmed().isEmpty())
    return nullptr;
  return process;
}

inline void stopKvsim(QProcess &process) {
  process.terminate();
  if (!process.waitForFinished(5000))
    process.kill();
}

} // namespace kvbench
