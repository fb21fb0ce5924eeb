// Opens arbitrary bytes as a tape through TLogFile, read-only, and runs every
// report over each listed channel: all values, buckets over the tape's span,
// hourly buckets and a window around the tape. Any kv::Exception is an expected
// outcome; results must stay inside their arrays and the file must not change.

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const kvfuzz::ScratchFile scratch("fuzz_tape_report", ".!ld");

using kvfuzz::attempt;

void reportAll(kv::TLogFile &tape, const QString &channel) {
  attempt([&] {
    if (!tape.startReportAll(channel))
      return;
    kv::TLargeTimedArray values;
    int count = 0;
    for (long steps = 0; !tape.fetchAll(values, count); ++steps)
      if (steps > 10000000)
        __builtin_trap(); // one record a step: the walk must end
    if (count < 0 || (count > 0 && values.size() != static_cast<std::size_t>(count) + 1))
      __builtin_trap();
  });
}

void reportBuckets(kv::TLogFile &tape, const QString &channel, double interval, kv::TDateTime end,
                   kv::TDateTime start) {
  attempt([&] {
    int offset = 0;
    if (!tape.startReport(channel, offset, interval, end, start))
      return;
    kv::TLargeDataArray buckets;
    int count = 0;
    for (long steps = 0; !tape.fetchReport(buckets, count); ++steps)
      if (steps > 10000000)
        __builtin_trap();
    if (count < 0 || (count > 0 && static_cast<std::size_t>(count) >= buckets.size()))
      __builtin_trap();
    for (int b = 1; b <= count; ++b)
      if (buckets[static_cast<std::size_t>(b)].Quality > 2)
        __builtin_trap();
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = kvfuzz::inputBytes(data, size);
  if (!scratch.write(input))
    return 0;
  {
    kv::TLogFile tape;
    tape.setFileName(scratch.path());
    tape.setQualifyAtLeast(size % 4);
    tape.setQualifySpreadTime(static_cast<int>(size % 101));
    attempt([&] { tape.setActive(true); });
    if (tape.active()) {
      const kv::TDateTime start = tape.displayTime(0);
      const kv::TDateTime end = tape.displayTime(1);
      // A window of at most a few thousand buckets, whatever the stored times say.
      const double span = end - start;
      for (const QString &channel : tape.channelNames()) {
        reportAll(tape, channel);
        if (span > 0 && span < 1e5)
          reportBuckets(tape, channel, span / 50, end, start);
        if (span >= 0 && span < 100)
          reportBuckets(tape, channel, 1.0 / 24, end + 1, start - 1);
        reportBuckets(tape, channel, 0, end, start);
      }
      attempt([&] { tape.setActive(false); });
    }
  }
  if (!scratch.holds(input))
    __builtin_trap(); // a tape opened for reading was written
  return 0;
}
