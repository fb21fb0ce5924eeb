#pragma once
// Helpers of the spreadsheet tests: record streams built by hand, an
// independent record walker, and the independent readers (python3-xlrd,
// LibreOffice) run as child processes.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace xlstest {

struct Record {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> data;
};

/// Splits a record stream into its records (no knowledge of the writer).
std::vector<Record> splitRecords(const std::vector<std::uint8_t> &stream);

/// Builds a record stream by hand.
class StreamBuilder {
public:
  StreamBuilder &record(std::uint16_t id, const std::vector<std::uint8_t> &data);
  /// A record whose length field claims more than its data.
  StreamBuilder &rawHeader(std::uint16_t id, std::uint16_t length);
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> le16(unsigned value);
std::vector<std::uint8_t> le32(std::uint32_t value);
std::vector<std::uint8_t> f64(double value);
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts);
std::vector<std::uint8_t> latin(const char *text);

/// BOF of a BIFF8 (0x0600) or BIFF5 (0x0500) sub-stream.
std::vector<std::uint8_t> bofData(unsigned version, unsigned type);
/// A minimal workbook: globals with one XF per format index given and one
/// worksheet, whose records follow. BIFF8 unless biff5.
std::vector<std::uint8_t> workbook(const std::vector<Record> &globals, const std::vector<Record> &cells,
                                   bool biff5 = false);

/// python3-xlrd's view of a workbook: per sheet "name", then one line per
/// cell "row,col,type,value" (dates as their serial numbers). Empty when
/// xlrd could not open it; error gets its message.
QStringList xlrdDump(const QString &fileName, QString *error = nullptr);
/// The cells of the first worksheet of an Office Open XML workbook, read from
/// its XML by Python's zipfile: (row, column), 0-based → the value's text.
std::map<std::pair<int, int>, QString> xlsxCells(const QString &fileName);
/// The path of LibreOffice, empty when it is not installed.
QString libreOffice();
/// The first worksheet as CSV through LibreOffice (empty when unavailable).
QString libreOfficeCsv(const QString &fileName, const QString &outDir);

} // namespace xlstest
