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

const QString &outputFile() {
  static const QString path = [] {
    std::atexit([] {
      QFile::remove(outputFile());
      QFile::remove(scratchFile("out.BAK"));
    });
    return scratchFile("out.kvp");
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
  // The readers take the bytes from memory, as they would after reading a file.
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  kv::TIntervalList intervals;
  try {
    kv::TLongNameReader reader(bytes, QStringLiteral("input.sys"));
    intervals.read(reader);
  } catch (const kv::Exception &) {
  }
  for (int i = 0; i < intervals.count(); ++i)
    (void)intervals.interval(i);

  kv::TDataSheet sheet;
  try {
    kv::TLongNameReader reader(bytes, QStringLiteral("input.kvp"));
    sheet.read(reader);
  } catch (const kv::Exception &) {
  }
  if (!sheet.timeColumn())
    std::abort(); // the sheet always keeps its time column
  // Loading and text take the same paths for every row; a few rows keep each
  // input quick (thousands of inputs a second).
  if (sheet.timeColumn()->size() <= 100) {
    sheet.recalculate();
    (void)sheet.copyAsText();
  }
  kv::TLongNameWriter writer(outputFile());
  writer.writeHeader();
  sheet.write(writer);
  writer.close();
  return 0;
}
