#include "XlsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <bit>
#include <cstring>

namespace xlstest {

std::vector<Record> splitRecords(const std::vector<std::uint8_t> &stream) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at + 4 <= stream.size()) {
    const unsigned id = stream[at] | stream[at + 1] << 8;
    const unsigned length = stream[at + 2] | stream[at + 3] << 8;
    if (at + 4 + length > stream.size())
      break;
    records.push_back({static_cast<std::uint16_t>(id),
                       std::vector<std::uint8_t>(stream.begin() + static_cast<long>(at) + 4,
                                                 stream.begin() + static_cast<long>(at + 4 + length))});
    at += 4 + length;
  }
  return records;
}

StreamBuilder &StreamBuilder::record(std::uint16_t id, const std::vector<std::uint8_t> &data) {
  rawHeader(id, static_cast<std::uint16_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return *this;
}

StreamBuilder &StreamBuilder::rawHeader(std::uint16_t id, std::uint16_t length) {
  for (unsigned v : {unsigned(id), unsigned(length)}) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return *this;
}

std::vector<std::uint8_t> le16(unsigned value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

std::vector<std::uint8_t> le32(std::uint32_t value) {
  return cat({le16(value & 0xffff), le16(value >> 16)});
}

std::vector<std::uint8_t> f64(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return cat({le32(static_cast<std::uint32_t>(bits)), le32(static_cast<std::uint32_t>(bits >> 32))});
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto &part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<std::uint8_t> latin(const char *text) {
  return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

std::vector<std::uint8_t> bofData(unsigned version, unsigned type) {
  return cat({le16(version), le16(type), le16(0x0DBB), le16(0x07CE),
              version >= 0x0600 ? le32(0) : std::vector<std::uint8_t>{},
              version >= 0x0600 ? le32(0x0600) : std::vector<std::uint8_t>{}});
}

std::vector<std::uint8_t> workbook(const std::vector<Record> &globals, const std::vector<Record> &cells,
                                   bool biff5) {
  const unsigned version = biff5 ? 0x0500 : 0x0600;
  StreamBuilder globalsPart;
  globalsPart.record(0x0809, bofData(version, 0x0005));
  for (const Record &r : globals)
    globalsPart.record(r.id, r.data);
  // BOUNDSHEET with the offset filled in below.
  const std::size_t boundAt = globalsPart.bytes.size() + 4;
  globalsPart.record(0x0085, biff5 ? cat({le32(0), {0, 0, 6}, latin("Sheet1")})
                                   : cat({le32(0), {0, 0, 6, 0}, latin("Sheet1")}));
  globalsPart.record(0x000A, {});
  const std::uint32_t sheetAt = static_cast<std::uint32_t>(globalsPart.bytes.size());
  for (int i = 0; i < 4; ++i)
    globalsPart.bytes[boundAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sheetAt >> (8 * i));
  globalsPart.record(0x0809, bofData(version, 0x0010));
  for (const Record &r : cells)
    globalsPart.record(r.id, r.data);
  globalsPart.record(0x000A, {});
  return globalsPart.bytes;
}

QStringList xlrdDump(const QString &fileName, QString *error) {
  static const char *script = R"(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
for sheet in book.sheets():
    print("sheet:" + sheet.name)
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            value = cell.value
            if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                value = repr(float(value))
            print("%d,%d,%d,%s" % (r, c, cell.ctype, value))
)";
  QProcess process;
  process.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(script), fileName});
  process.waitForFinished(120000);
  const QString out = QString::fromUtf8(process.readAllStandardOutput());
  if (process.exitCode() != 0 || process.exitStatus() != QProcess::NormalExit) {
    if (error)
      *error = QString::fromUtf8(process.readAllStandardError());
    return {};
  }
  return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::map<std::pair<int, int>, QString> xlsxCells(const QString &fileName) {
  static const char *script = R"PY(
import re, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()
for ref, body in re.findall(r'<c r="([A-Z]+[0-9]+)"[^>]*>(.*?)</c>', xml):
    col = re.match(r'[A-Z]+', ref).group(0)
    row = int(ref[len(col):]) - 1
    c = 0
    for ch in col:
        c = c * 26 + ord(ch) - 64
    v = re.search(r'<v>(.*?)</v>', body) or re.search(r'<t[^>]*>(.*?)</t>', body)
    print("%d,%d,%s" % (row, c - 1, v.group(1) if v else ""))
)PY";
  QProcess process;
  process.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromLatin1(script), fileName});
  process.waitForFinished(60000);
  std::map<std::pair<int, int>, QString> cells;
  for (const QString &line :
       QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(',');
    if (parts.size() >= 3)
      cells[{parts[0].toInt(), parts[1].toInt()}] = parts.mid(2).join(',');
  }
  return cells;
}

QString libreOffice() {
  for (const char *name : {"libreoffice", "soffice"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty())
      return path;
  }
  return {};
}

QString libreOfficeCsv(const QString &fileName, const QString &outDir) {
  const QString program = libreOffice();
  if (program.isEmpty())
    return {};
  QProcess process;
  process.setWorkingDirectory(outDir);
  process.start(program,
                {QStringLiteral("-env:UserInstallation=") +
                     QUrl::fromLocalFile(outDir + QStringLiteral("/profile")).toString(QUrl::FullyEncoded),
                 QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
                 QStringLiteral("--outdir"), outDir, fileName});
  process.waitForFinished(180000);
  QFile csv(outDir + QLatin1Char('/') + QFileInfo(fileName).completeBaseName() + QStringLiteral(".csv"));
  if (!csv.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(csv.readAll());
}

} // namespace xlstest
