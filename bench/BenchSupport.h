#pragma once
// Helpers the benchmark programs share.

#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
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

/// Fills a sheet with minute rows from 2020-01-01 and columns - 1 value
/// columns "Channel 1" .. of slowly rising values.
inline void fillBenchSheet(kv::TDataSheet &sheet, int rows, int columns) {
  kv::TTimeValues *time = sheet.timeColumn();
  const double start = kv::encodeDate(2020, 1, 1);
  time->setStartTime(start);
  time->setEndTime(start + rows / 1440.0);
  time->setInterval(1.0 / 1440);
  for (int c = 1; c < columns; ++c) {
    auto *column = sheet.addColumn<kv::TDataValues>();
    column->setTitle(QStringLiteral("Channel %1").arg(c));
    column->setSize(time->size());
    for (int r = 0; r < time->size(); ++r)
      column->setValue(r, 20.0 + c + r * 0.001);
  }
}

} // namespace kvbench
