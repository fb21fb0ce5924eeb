#include "xls/SheetExport.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/Cp1252.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/ProcessMessages.h"
#include "tape/TLogFile.h"
#include "xls/TXLSWrite.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace kv {

namespace {

QStringList sheetNames(std::size_t rows) {
  const std::size_t sheets =
      std::max<std::size_t>(1, (rows + kDataRowsPerWorksheet - 1) / kDataRowsPerWorksheet);
  QStringList names;
  for (std::size_t i = 1; i <= sheets; ++i)
    names.append(QStringLiteral("Sheet%1").arg(i));
  return names;
}

double localDateTime(double systemTime) {
  return utcToLocal(systemTimeToDateTime(systemTime));
}

} // namespace

void ExportDataSheetToXLS(const TDataSheet &sheet, const QString &fileName) {
  const TTimeValues *time = sheet.timeColumn();
  const int rows = time ? time->size() : 0;
  // Relative rows count days from the origin; the workbook gets their dates.
  const double origin = time && time->relative() ? time->origin() : 0.0;

  TXLSWrite writer;
  TCellFormat &stamp = writer.formats().add();
  stamp.Name = QStringLiteral("TimeStampFormat");
  stamp.TextFormat = tfUser;
  stamp.TextFormatUser = QStringLiteral("yyyy-MM-dd hh:mm:ss");
  const int stampFormat = 0;
  writer.setXLSVersion(xls50);
  writer.setFileName(fileName);
  writer.setWriteGlobalData(true);
  writer.sheets() = sheetNames(static_cast<std::size_t>(rows));
  writer.openFile();
  const int worksheets = static_cast<int>(writer.sheets().size());
  for (int part = 0; part < worksheets; ++part) {
    writer.nextSheet();
    const int first = part * kDataRowsPerWorksheet;
    const int last = std::min(rows, first + kDataRowsPerWorksheet);
    for (int c = 0; c < sheet.columnCount(); ++c) {
      const TValues *column = sheet.column(c);
      writer.writeString(c, 0, column->title(), -1);
      for (int j = first; j < last; ++j) {
        if (c == 0) {
          writer.writeNumber(c, j - first + 1, time->value(j) + origin, stampFormat);
        } else if (column->rowState(j) >= TValues::kValid) {
          writer.writeNumber(c, j - first + 1, column->value(j), -1);
        }
      }
    }
    writer.writeColumnWidth(0, 0, 5120, stampFormat);
    for (int c = 1; c < sheet.columnCount(); ++c)
      writer.writeColumnWidth(c, c,
                              256 * std::max<int>(static_cast<int>(sheet.column(c)->title().size()), 13), -1);
  }
  writer.closeFile();
}

void ExportDataSheetToText(const TDataSheet &sheet, const QString &fileName) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  QByteArray bytes;
  for (const QString &line : sheet.copyAsText())
    bytes += toCp1252(line) + "\r\n";
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fileName, file.errorString()));
}

std::vector<TRawChannel> ReadRawChannels(TLogFile &tape, const QStringList &channels) {
  std::vector<TRawChannel> result;
  for (const QString &name : channels) {
    TRawChannel channel;
    channel.name = name;
    if (tape.startReportAll(name)) {
      TLargeTimedArray array;
      int count = 0;
      while (!tape.fetchAll(array, count))
        ProcessMessages();
      count = std::min<int>(count, static_cast<int>(array.size()) - 1);
      channel.times.reserve(static_cast<std::size_t>(std::max(count, 0)));
      channel.values.reserve(static_cast<std::size_t>(std::max(count, 0)));
      for (int i = 1; i <= count; ++i) {
        // The elements are packed: copy the fields before use.
        const double time = array[static_cast<std::size_t>(i)].Time;
        const float value = array[static_cast<std::size_t>(i)].Value;
        channel.times.push_back(time);
        channel.values.push_back(value);
      }
    }
    result.push_back(std::move(channel));
  }
  return result;
}

void WriteRawWorkbook(const std::vector<TRawChannel> &channels, const QString &fileName,
                      const QString &dateFormat, const QString &timeFormat) {
  std::size_t rows = 0;
  for (const TRawChannel &channel : channels)
    rows = std::max(rows, channel.values.size());
  const QString userFormat = dateFormat + QLatin1Char(' ') + timeFormat;

  TXLSWrite writer;
  TCellFormat &stamp = writer.formats().add();
  stamp.Name = QStringLiteral("TimeStampFormat");
  stamp.TextFormat = tfUser;
  stamp.TextFormatUser = TCustomXLSWrite::dateTimePatternToExcel(userFormat);
  writer.setXLSVersion(xls50);
  writer.setFileName(fileName);
  writer.setWriteGlobalData(true);
  writer.sheets() = sheetNames(rows);
  writer.openFile();
  const int worksheets = static_cast<int>(writer.sheets().size());
  for (int part = 0; part < worksheets; ++part) {
    writer.nextSheet();
    for (std::size_t j = 0; j < channels.size(); ++j) {
      const int column = static_cast<int>(2 * j);
      writer.writeString(column, 0, channels[j].name, -1);
      writer.writeColumnWidth(column, column, 256 * (static_cast<int>(userFormat.size()) % 256), -1);
    }
    const std::size_t first = static_cast<std::size_t>(part) * kDataRowsPerWorksheet;
    const std::size_t last = std::min(rows, first + kDataRowsPerWorksheet);
    for (std::size_t r = first; r < last; ++r) {
      const int row = static_cast<int>(r - first) + 1;
      for (std::size_t j = 0; j < channels.size(); ++j) {
        if (r >= channels[j].values.size())
          continue;
        writer.writeNumber(static_cast<int>(2 * j), row, localDateTime(channels[j].times[r]), 0);
        writer.writeNumber(static_cast<int>(2 * j + 1), row, channels[j].values[r], -1);
      }
    }
  }
  writer.closeFile();
}

void WriteRawText(const std::vector<TRawChannel> &channels, const QString &fileName,
                  const QString &dateFormat, const QString &timeFormat) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  const QString gap = QStringLiteral("\t \t ");
  QString line;
  for (const TRawChannel &channel : channels)
    line += channel.name + gap;
  QByteArray bytes = toCp1252(line) + "\r\n";
  for (std::size_t r = 0;; ++r) {
    line.clear();
    bool any = false;
    for (const TRawChannel &channel : channels) {
      if (r < channel.values.size()) {
        any = true;
        const double when = localDateTime(channel.times[r]);
        line += FormatDateTime(dateFormat, when) + QLatin1Char(' ') + FormatDateTime(timeFormat, when) +
                QStringLiteral("\t ") +
                Format(QStringLiteral("%.5g"), {static_cast<double>(channel.values[r])}) +
                QStringLiteral("\t ");
      } else {
        line += gap;
      }
    }
    bytes += toCp1252(line) + "\r\n";
    if (!any)
      break;
    if (bytes.size() >= (1 << 20)) {
      if (file.write(bytes) != bytes.size())
        throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fileName, file.errorString()));
      bytes.clear();
    }
  }
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fileName, file.errorString()));
}

void ExportRawTape(TLogFile &tape, const QStringList &channels, const QString &fileName,
                   const QString &dateFormat, const QString &timeFormat) {
  const std::vector<TRawChannel> data = ReadRawChannels(tape, channels);
  if (fileName.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
    WriteRawWorkbook(data, fileName, dateFormat, timeFormat);
  else if (fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
    WriteRawXlsx(data, fileName, dateFormat, timeFormat);
  else
    WriteRawText(data, fileName, dateFormat, timeFormat);
}

} // namespace kv
