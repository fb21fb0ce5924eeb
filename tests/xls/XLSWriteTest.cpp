// The workbook writer: its record sequence decoded independently, misuse
// messages, and workbooks that python3-xlrd (and LibreOffice, when
// installed) read back with the same values, date formats and sheet names.
#include "XlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "xls/SheetExport.h"
#include "xls/TXLSWrite.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using xlstest::splitRecords;

namespace {

std::vector<std::uint8_t> writeToMemory(const std::function<void(TXLSWrite &)> &setup,
                                        const std::function<void(TXLSWrite &)> &cells) {
  std::vector<std::uint8_t> bytes;
  TXLSWrite writer;
  setup(writer);
  writer.openOutput(std::make_unique<TMemoryXLSOutput>(bytes));
  cells(writer);
  writer.closeFile();
  return bytes;
}

QString messageOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const kv::Exception &e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

} // namespace

TEST(XLSWrite, RecordSequenceOfASmallWorkbook) {
  const auto bytes = writeToMemory(
      [](TXLSWrite &w) {
        TCellFormat &f = w.formats().add();
        f.Name = "TimeStampFormat";
        f.TextFormat = tfUser;
        f.TextFormatUser = "yyyy-MM-dd hh:mm:ss";
      },
      [](TXLSWrite &w) {
        w.writeString(0, 0, "Time", -1);
        w.writeNumber(0, 1, 40299.5, 0);
        w.writeColumnWidth(0, 0, 5120, 0);
      });
  const auto records = splitRecords(bytes);
  std::vector<unsigned> expected = {0x0809, 0x005C, 0x0042, 0x009C, 0x0016, 0x0017, 0x0019, 0x0012,
                                    0x0013, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA};
  expected.insert(expected.end(), 10, 0x041E);
  expected.insert(expected.end(), 17, 0x00E0);
  expected.insert(expected.end(), 7, 0x0031);
  expected.insert(expected.end(), 6, 0x0293);
  for (unsigned id :
       {0x0092, 0x0085, 0x000A, 0x0809, 0x005E, 0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F, 0x002A,
        0x002B, 0x0082, 0x0080, 0x0225, 0x008C, 0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x0016,
        0x0017, 0x0000, 0x0055, 0x0204, 0x0203, 0x007D, 0x003D, 0x023E, 0x001D, 0x000A})
    expected.push_back(id);
  std::vector<unsigned> ids;
  for (const auto &r : records)
    ids.push_back(r.id);
  EXPECT_EQ(ids, expected);
  ASSERT_EQ(records.size(), expected.size());

  using Bytes = std::vector<std::uint8_t>;
  EXPECT_EQ(records[0].data, (Bytes{0x00, 0x05, 0x05, 0x00, 0xBB, 0x0D, 0xCE, 0x07}));
  EXPECT_EQ(records[5].data, (Bytes{0x07, 0x03, 'S', 'h', 'e', 'e', 't', '1'}));
  EXPECT_EQ(records[1].data.size(), 32u);
  // FORMAT 59 is the user format; the cell format's XF (the 17th) refers to it and to font 7.
  const auto &userFormat = records[16 + 9].data;
  EXPECT_EQ(userFormat[0] | userFormat[1] << 8, 59);
  EXPECT_EQ(std::string(userFormat.begin() + 3, userFormat.end()), "yyyy-MM-dd hh:mm:ss");
  const auto &cellXF = records[16 + 10 + 16].data;
  EXPECT_EQ(cellXF, (Bytes{7, 0, 59, 0, 1, 0, 0, 0, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}));
  const auto &palette = records[16 + 10 + 17 + 7 + 6].data;
  ASSERT_EQ(palette.size(), 228u);
  EXPECT_EQ(palette[2 + 39 * 4], 0xE3); // colour index 47
  // BOUNDSHEET points at the worksheet's BOF.
  const auto &bound = records[16 + 10 + 17 + 7 + 6 + 1].data;
  const std::uint32_t offset =
      bound[0] | bound[1] << 8 | bound[2] << 16 | static_cast<std::uint32_t>(bound[3]) << 24;
  ASSERT_LT(offset + 4, bytes.size());
  EXPECT_EQ(bytes[offset] | bytes[offset + 1] << 8, 0x0809);
  EXPECT_EQ(bytes[offset + 6], 0x10);
  const auto &label = records[records.size() - 7].data;
  EXPECT_EQ(label.size(), 4u + 9u);
  const auto &number = records[records.size() - 6].data;
  EXPECT_EQ(number.size(), 14u);
  EXPECT_EQ(number[4], 16); // XF 16 = cell format 0
  const auto &window2 = records[records.size() - 3].data;
  EXPECT_EQ(window2[0] | window2[1] << 8, 0x06B6);
  EXPECT_EQ(records[records.size() - 9].data.size(), 256u); // reserved external names
}

TEST(XLSWrite, MisuseMessages) {
  TXLSWrite writer;
  EXPECT_EQ(messageOf([&] { writer.openFile(); }), "Filename is missing");
  EXPECT_EQ(messageOf([&] { writer.nextSheet(); }), "Call to NextSheet without OpenFile");
  EXPECT_EQ(messageOf([&] { writer.writeNumber(0, 0, 1, -1); }), "Can not write cells when file is closed");
  std::vector<std::uint8_t> bytes;
  writer.openOutput(std::make_unique<TMemoryXLSOutput>(bytes));
  EXPECT_EQ(messageOf([&] { writer.openOutput(std::make_unique<TMemoryXLSOutput>(bytes)); }),
            "File is allready open");
  EXPECT_EQ(messageOf([&] { writer.setXLSVersion(xls97); }), "Version can not be changed while file is open");
  EXPECT_EQ(messageOf([&] { writer.nextSheet(); }), "Sheet index out of range");
  EXPECT_EQ(messageOf([&] { writer.writeString(3, 0, QString(300, 'x'), -1); }),
            "Cell R0,C3: String length more than 255 bytes");
  EXPECT_EQ(messageOf([&] { writer.writeNumber(0, 16384, 1, -1); }), "Cell R16384,C0: outside the worksheet");
  writer.OnWriteData = [](TCustomXLSWrite &, TXLSRecordHeader &, std::vector<std::uint8_t> &data) {
    data.resize(3000);
  };
  EXPECT_EQ(messageOf([&] { writer.writeNumber(0, 0, 1, -1); }), "Data size to large, max 2080 bytes");
}

TEST(XLSWrite, CloseWithoutNextSheetStillWritesEveryWorksheet) {
  const auto bytes = writeToMemory(
      [](TXLSWrite &w) {
        w.setWriteGlobalData(true);
        w.sheets() = QStringList{"One", "Two"};
      },
      [](TXLSWrite &) {});
  int bofs = 0, eofs = 0;
  for (const auto &r : splitRecords(bytes)) {
    bofs += r.id == 0x0809;
    eofs += r.id == 0x000A;
  }
  EXPECT_EQ(bofs, 3);
  EXPECT_EQ(eofs, 3);
}

TEST(XLSWrite, DataSheetExportReadsBackInXlrd) {
  kvtest::TempDir dir;
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  const double start = encodeDate(2010, 5, 1) + 0.5;
  time->setStartTime(start);
  time->setEndTime(start + 1);
  time->setInterval(1.0 / 4);
  auto *a = sheet.addColumn<TDataValues>();
  a->setTitle("Temperature");
  a->setSize(time->size());
  for (int i = 0; i < time->size(); ++i)
    a->setValue(i, 20.5 + i);
  auto *b = sheet.addColumn<TDataValues>();
  b->setTitle("");
  b->setSize(0); // no values: an empty column
  const QString file = dir.file("table.xls");
  ExportDataSheetToXLS(sheet, file);

  QString error;
  const QStringList dump = xlstest::xlrdDump(file, &error);
  ASSERT_FALSE(dump.isEmpty()) << error.toStdString();
  QStringList expected{"sheet:Sheet1", "0,0,1,Time", "0,1,1,Temperature"};
  for (int i = 0; i < time->size(); ++i) {
    expected << QStringLiteral("%1,0,3,%2").arg(i + 1).arg(QString::number(start + i * 0.25, 'g', 17));
    expected << QStringLiteral("%1,1,2,%2").arg(i + 1).arg(QString::number(20.5 + i, 'g', 17));
  }
  // xlrd prints Python reprs: compare numbers as numbers.
  ASSERT_EQ(dump.size(), expected.size()) << dump.join('\n').toStdString();
  for (int i = 0; i < dump.size(); ++i) {
    const QStringList got = dump[i].split(','), want = expected[i].split(',');
    ASSERT_EQ(got.size(), want.size()) << dump[i].toStdString();
    for (int k = 0; k < got.size(); ++k) {
      bool numeric = false;
      const double g = got[k].toDouble(&numeric);
      if (numeric && k == 3)
        EXPECT_NEAR(g, want[k].toDouble(), 1e-9) << dump[i].toStdString();
      else
        EXPECT_EQ(got[k], want[k]) << dump[i].toStdString();
    }
  }

  // The empty title writes no label but the column still gets 13 characters.
  std::vector<std::uint8_t> stream;
  TWorkbookStreamKind kind;
  stream = readWorkbookStream(file, kind);
  EXPECT_EQ(kind, TWorkbookStreamKind::wsBook);
  std::vector<unsigned> widths;
  for (const auto &r : splitRecords(stream))
    if (r.id == 0x007D)
      widths.push_back(r.data[4] | r.data[5] << 8);
  EXPECT_EQ(widths, (std::vector<unsigned>{5120, 256 * 13, 256 * 13}));

  KV_REQUIRE_READER(!xlstest::libreOffice().isEmpty(), "LibreOffice");
  const QString csv = xlstest::libreOfficeCsv(file, dir.path());
  const QStringList lines = csv.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), time->size() + 1) << csv.toStdString();
  EXPECT_TRUE(lines[0].startsWith("Time,Temperature"));
  EXPECT_TRUE(lines[1].startsWith("2010-05-01 12:00:00,20.5")) << lines[1].toStdString();
  EXPECT_TRUE(lines[4].startsWith("2010-05-02 06:00:00,23.5")) << lines[4].toStdString();
}

TEST(XLSWrite, RelativeTimeColumnIsExportedAsDates) {
  kvtest::TempDir dir;
  TDataSheet sheet;
  TTimeValues *time = sheet.timeColumn();
  const double origin = encodeDate(2012, 3, 4);
  time->setOrigin(origin);
  time->setDataDuration(2);
  time->setRelative(true);
  time->setRelativeStart(0.5);
  time->setRelativeEnd(1.5);
  time->setInterval(0.25);
  const QString file = dir.file("relative.xls");
  ExportDataSheetToXLS(sheet, file);
  const QStringList dump = xlstest::xlrdDump(file);
  ASSERT_GE(dump.size(), 3) << dump.join('\n').toStdString();
  const QStringList first = dump[2].split(',');
  EXPECT_EQ(first[2], "3");
  EXPECT_NEAR(first[3].toDouble(), origin + 0.5, 1e-9);
}

TEST(XLSWrite, EmptyDataSheetWritesHeaderAndWidthsOnly) {
  kvtest::TempDir dir;
  TDataSheet sheet;
  sheet.timeColumn()->setSize(0);
  const QString file = dir.file("empty.xls");
  ExportDataSheetToXLS(sheet, file);
  TWorkbookStreamKind kind;
  int numbers = 0, labels = 0, widths = 0;
  for (const auto &r : splitRecords(readWorkbookStream(file, kind))) {
    numbers += r.id == 0x0203;
    labels += r.id == 0x0204;
    widths += r.id == 0x007D;
  }
  EXPECT_EQ(numbers, 0);
  EXPECT_EQ(labels, 1);
  EXPECT_EQ(widths, 1);
  EXPECT_EQ(xlstest::xlrdDump(file), (QStringList{"sheet:Sheet1", "0,0,1,Time"}));
}
