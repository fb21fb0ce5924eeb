// Reads arbitrary bytes as a data-sheet block (after the long-name header)
// and as an interval file. A sheet that reads is loaded, shown as text and
// written again. Any kv::Exception is an expected outcome of reading.

#include "data/TDataSheet.h"
#include "data/TIntervalList.h"
#include "data/TTimeValues.h"
#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString scratchFile(const char *name) {
  const QString folder =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  return QStringLiteral("%1/fuzz_datasheet_%2_%3").arg(folder).arg(getpid()).arg(QLatin1String(name));
}

const QString &inputFile() {
  static const QString path = [] {
    std::atexit([] {
      QFile::remove(inputFile());
      QFile::remove(scratchFile("out.kvp"));
      QFile::remove(scratchFile("out.BAK"));
    });
    return scratchFile("in.sys");
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
  {
    QFile file(inputFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      std::abort();
    if (size > 0 && file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) !=
                        static_cast<qint64>(size))
      std::abort();
  }
  kv::TIntervalList intervals;
  intervals.load(inputFile());
  for (int i = 0; i < intervals.count(); ++i)
    (void)intervals.interval(i);

  kv::TDataSheet sheet;
  try {
    kv::TLongNameReader reader(inputFile());
    sheet.read(reader);
  } catch (const kv::Exception &) {
  }
  if (!sheet.timeColumn())
    std::abort(); // the sheet always keeps its time column
  // Loading and text are bounded by the rows; keep each input quick.
  if (sheet.timeColumn()->size() <= 2000) {
    sheet.recalculate();
    (void)sheet.copyAsText();
  }
  kv::TLongNameWriter writer(scratchFile("out.kvp"));
  writer.writeHeader();
  sheet.write(writer);
  writer.close();
  return 0;
}
