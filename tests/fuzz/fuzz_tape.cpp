// Opens arbitrary bytes as a tape, read-only: loads the setup, walks every
// channel of it forwards and backwards reading each entry, and reads the two
// texts. Any kv::Exception is an expected outcome; the file must not change.

#include "platform/Exceptions.h"
#include "tape/TLogFileStream.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString &scratchFile() {
  static const QString path = [] {
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString file = QStringLiteral("%1/fuzz_tape_%2.!ld").arg(folder).arg(getpid());
    std::atexit([] { QFile::remove(scratchFile()); });
    return file;
  }();
  return path;
}

template <typename Action> void attempt(Action action) {
  try {
    action();
  } catch (const kv::Exception &) {
  }
}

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
  const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  {
    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
      return 0;
  }
  try {
    kv::TLogFileStream stream(scratchFile(), kv::TLogFileStream::smRead);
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
  QFile file(scratchFile());
  if (!file.open(QIODevice::ReadOnly) || file.readAll() != input)
    __builtin_trap(); // a tape opened for reading was written
  return 0;
}
