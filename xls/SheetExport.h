#pragma once
// Exports of the spreadsheet exchange: the table values of a data sheet as a
// workbook or text, and the raw values of tape channels, exactly as stored, as
// a workbook or as tab-separated text. Workbooks are BIFF5 (".xls") or Office
// Open XML (".xlsx"). A BIFF5 worksheet takes at most 16384 rows (Excel 5/95
// and the readers of the format stop there), an OOXML one 1,048,576; longer
// data goes on in further worksheets of the same layout.

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

class TDataSheet;
class TLogFile;

/// Data rows a BIFF5 worksheet takes below its header row.
inline constexpr int kDataRowsPerWorksheet = 16383;
/// Data rows an OOXML worksheet takes below its header row.
inline constexpr int kXlsxDataRowsPerWorksheet = 1048575;

/// The data sheet's columns with their titles in row 0 and the rows below;
/// times are date-times (a relative time column is exported from its origin).
void ExportDataSheetToXLS(const TDataSheet &sheet, const QString &fileName);
/// The same as an OOXML workbook; times carry a date format.
void ExportDataSheetToXLSX(const TDataSheet &sheet, const QString &fileName);
/// The data sheet's copy as text, in Windows-1252, every line ended by CR LF.
void ExportDataSheetToText(const TDataSheet &sheet, const QString &fileName);

/// One channel's stored values: times as system time values (UTC).
struct TRawChannel {
  QString name;
  std::vector<double> times;
  std::vector<float> values;
};

/// Every stored value of the named channels of an open tape.
std::vector<TRawChannel> ReadRawChannels(TLogFile &tape, const QStringList &channels);

/// Channel j in columns 2j (time) and 2j + 1 (value); the user format of the
/// times is dateFormat + " " + timeFormat (patterns of the program's formatting).
void WriteRawWorkbook(const std::vector<TRawChannel> &channels, const QString &fileName,
                      const QString &dateFormat, const QString &timeFormat);
/// The same layout as an OOXML workbook.
void WriteRawXlsx(const std::vector<TRawChannel> &channels, const QString &fileName,
                  const QString &dateFormat, const QString &timeFormat);
/// Tab-separated text in Windows-1252 with CR LF line ends.
void WriteRawText(const std::vector<TRawChannel> &channels, const QString &fileName,
                  const QString &dateFormat, const QString &timeFormat);
/// Reads the channels and writes them: a BIFF5 workbook when the file name
/// ends in ".xls" (any case), an OOXML one for ".xlsx", tab-separated text
/// otherwise.
void ExportRawTape(TLogFile &tape, const QStringList &channels, const QString &fileName,
                   const QString &dateFormat, const QString &timeFormat);

} // namespace kv
