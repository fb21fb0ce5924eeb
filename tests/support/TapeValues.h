#pragma once
// Every value of one channel of a tape file, read as the tape reports give it,
// for tests that check a dumped tape against values they know.

#include "tape/TLogFile.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kvtest {

struct TapeValue {
  double time; ///< system time: seconds since 1970-01-01 UTC
  float value;
};

/// The names of the tape's channels; empty when the tape cannot be read.
inline QStringList tapeChannelNames(const QString &path) {
  kv::TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  return tape.active() ? tape.channelNames() : QStringList();
}

/// The channel's values in time order; empty when the tape or the channel cannot be read.
inline std::vector<TapeValue> tapeValues(const QString &path, const QString &channel) {
  kv::TLogFile tape;
  tape.setFileName(path);
  tape.setActive(true);
  std::vector<TapeValue> values;
  if (!tape.active() || !tape.startReportAll(channel))
    return values;
  kv::TLargeTimedArray stored;
  int count = 0;
  while (!tape.fetchAll(stored, count)) {
  }
  for (int i = 1; i <= count; ++i)
    values.push_back({stored[i].Time, stored[i].Value});
  return values;
}

} // namespace kvtest
