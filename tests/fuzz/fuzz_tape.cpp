// Opens arbitrary bytes as a tape, read-only: loads the setup, walks every
// channel of it forwards and backwards reading each entry, and reads the two
// texts. Any kv::Exception is an expected outcome; the file must not change.

#include "platform/Exceptions.h"
#include "tape/TLogFileStream.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const kvfuzz::ScratchFile scratch("fuzz_tape", ".!ld");

using kvfuzz::attempt;

void walkChannel(kv::TLogFileStream &stream, int channel) {
  kv::TRecordType type = kv::rtNone;
  attempt([&] { type = stream.channelRecordType(channel); });
  if (type == kv::rtNone)
    type = kv::rtAnalog; // also drive the type checks of the record reader
  attempt([&] { (void)stream.valueCount(channel); });
  for (const auto &direction : {std::pair{kv::rpFirst, kv::rpNext}, std::pair{kv::rpLast, kv::rpPrevious}}) {
    const kv::TRecordPosition from = direction.first;
    const kv::TRecordPosition step = direction.second;
    attempt([&] {
      long records = 0;
      for (std::int64_t at = stream.positionRecord(from, type, channel); at != 0;
           at = stream.positionRecord(step, type, channel)) {
        kv::TLogEntry entry;
        for (int i = 0; stream.readEntry(i, entry) != kv::TEntryKind::ekEnd; ++i) {
        }
        if (++records > 1000000)
          __builtin_trap(); // links only point forward, so a walk must end
      }
    });
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = kvfuzz::inputBytes(data, size);
  if (!scratch.write(input))
    return 0;
  try {
    kv::TLogFileStream stream(scratch.path(), kv::TLogFileStream::smRead);
    attempt([&] { stream.loadSetup(); });
    const int channels = stream.workingSetup().count();
    for (int channel = 1; channel <= channels; ++channel)
      walkChannel(stream, channel);
    if (channels == 0)
      for (int channel : {0, 1, 2, 3})
        walkChannel(stream, channel);
    attempt([&] { (void)stream.readTextObject(kv::TLogFileStream::otLoggerText); });
    attempt([&] { (void)stream.readTextObject(kv::TLogFileStream::otUserText); });
    (void)stream.infoText(2);
    (void)stream.name(2);
    stream.close();
  } catch (const kv::Exception &) {
  }
  if (!scratch.holds(input))
    __builtin_trap(); // a tape opened for reading was written
  return 0;
}
