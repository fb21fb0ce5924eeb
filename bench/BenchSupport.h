#pragma once
// Helpers the benchmark programs share.

#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"

#include <QString>
#include <cmath>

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

} // namespace kvbench
