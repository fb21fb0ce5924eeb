// The exports of SheetExport.h as Office Open XML workbooks (".xlsx") through
// libxlsxwriter: one worksheet takes 1,048,576 rows, so the rows the BIFF5
// writer splits over worksheets stay together; date-times are numbers with a
// date format, as every spreadsheet program reads them.

#include "xls/SheetExport.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/ProcessMessages.h"
#include "xls/TXLSWrite.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

/// A workbook written in constant memory: rows go to the file one by one.
class XlsxBook {
public:
  explicit XlsxBook(const QString &fileName) : fileName_(fileName), encoded_(QFile::encodeName(fileName)) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    book_ = workbook_new_opt(encoded_.constData(), &options);
    if (!book_)
      throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(fileName));
  }
  ~XlsxBook() {
    if (book_)
      workbook_close(book_);
  }
  XlsxBook(const XlsxBook &) = delete;
  XlsxBook &operator=(const XlsxBook &) = delete;

  lxw_worksheet *addSheet(int number) {
    const QByteArray name = QStringLiteral("Sheet%1").arg(number).toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(book_, name.constData());
    if (!sheet)
      throw EWriteError(QStringLiteral("Error writing file \"%1\".").arg(fileName_));
    return sheet;
  }
  lxw_format *numberFormat(const QString &excelFormat) {
    lxw_format *format = workbook_add_format(book_);
    format_set_num_format(format, excelFormat.toUtf8().constData());
    return format;
  }
  void close() {
    const lxw_error error = workbook_close(book_);
    book_ = nullptr;
    if (error != LXW_NO_ERROR)
      throw EWriteError(QStringLiteral("Error writing file \"%1\". %2")
                            .arg(fileName_, QString::fromUtf8(lxw_strerror(error))));
  }

private:
  QString fileName_;
  QByteArray encoded_;
  lxw_workbook *book_ = nullptr;
};

void writeText(lxw_worksheet *sheet, int row, int column, const QString &text) {
  if (!text.isEmpty())
    worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                           text.toUtf8().constData(), nullptr);
}

void writeNumber(lxw_worksheet *sheet, int row, int column, double value, lxw_format *format) {
  worksheet_write_number(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column), value, format);
}

/// Worksheets for a number of data rows below one header row each.
int worksheetCount(std::size_t rows) {
  return static_cast<int>(
      std::max<std::size_t>(1, (rows + kXlsxDataRowsPerWorksheet - 1) / kXlsxDataRowsPerWorksheet));
}

double localDateTime(double systemTime) {
  return utcToLocal(systemTimeToDateTime(systemTime));
}

} // namespace

void ExportDataSheetToXLSX(const TDataSheet &sheet, const QString &fileName) {
  const TTimeValues *time = sheet.timeColumn();
  const int rows = time ? time->size() : 0;
  const double origin = time && time->relative() ? time->origin() : 0.0;
  XlsxBook book(fileName);
  lxw_format *stamp = book.numberFormat(QStringLiteral("yyyy-mm-dd hh:mm:ss"));
  const int worksheets = worksheetCount(static_cast<std::size_t>(rows));
  for (int part = 0; part < worksheets; ++part) {
    lxw_worksheet *out = book.addSheet(part + 1);
    worksheet_set_column(out, 0, 0, 20, nullptr);
    for (int c = 1; c < sheet.columnCount(); ++c)
      worksheet_set_column(out, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                           std::max<double>(static_cast<double>(sheet.column(c)->title().size()), 13),
                           nullptr);
    for (int c = 0; c < sheet.columnCount(); ++c)
      writeText(out, 0, c, sheet.column(c)->title());
    const int first = part * kXlsxDataRowsPerWorksheet;
    const int last = std::min(rows, first + kXlsxDataRowsPerWorksheet);
    for (int j = first; j < last; ++j) {
      const int row = j - first + 1;
      writeNumber(out, row, 0, time->value(j) + origin, stamp);
      for (int c = 1; c < sheet.columnCount(); ++c) {
        const TValues *column = sheet.column(c);
        if (column->rowState(j) >= TValues::kValid)
          writeNumber(out, row, c, column->value(j), nullptr);
      }
    }
  }
  book.close();
}

void WriteRawXlsx(const std::vector<TRawChannel> &channels, const QString &fileName,
                  const QString &dateFormat, const QString &timeFormat) {
  std::size_t rows = 0;
  for (const TRawChannel &channel : channels)
    rows = std::max(rows, channel.values.size());
  const QString userFormat = dateFormat + QLatin1Char(' ') + timeFormat;
  XlsxBook book(fileName);
  lxw_format *stamp = book.numberFormat(TCustomXLSWrite::dateTimePatternToExcel(userFormat));
  const int worksheets = worksheetCount(rows);
  for (int part = 0; part < worksheets; ++part) {
    lxw_worksheet *out = book.addSheet(part + 1);
    for (std::size_t j = 0; j < channels.size(); ++j) {
      const auto column = static_cast<lxw_col_t>(2 * j);
      worksheet_set_column(out, column, column, std::max<double>(static_cast<double>(userFormat.size()), 10),
                           nullptr);
    }
    for (std::size_t j = 0; j < channels.size(); ++j)
      writeText(out, 0, static_cast<int>(2 * j), channels[j].name);
    const std::size_t first = static_cast<std::size_t>(part) * kXlsxDataRowsPerWorksheet;
    const std::size_t last = std::min(rows, first + kXlsxDataRowsPerWorksheet);
    for (std::size_t r = first; r < last; ++r) {
      const int row = static_cast<int>(r - first) + 1;
      for (std::size_t j = 0; j < channels.size(); ++j) {
        if (r >= channels[j].values.size())
          continue;
        writeNumber(out, row, static_cast<int>(2 * j), localDateTime(channels[j].times[r]), stamp);
        writeNumber(out, row, static_cast<int>(2 * j + 1), channels[j].values[r], nullptr);
      }
      if ((r & 0xFFFF) == 0)
        ProcessMessages();
    }
  }
  book.close();
}

} // namespace kv
