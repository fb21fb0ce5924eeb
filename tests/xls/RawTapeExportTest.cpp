// Raw export of a three-channel tape as tab-separated text and as a workbook:
// every stored value with its time.
#include "XlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include "platform/Cp1252.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileStream.h"
#include "xls/SheetExport.h"
#include "xls/TXLSheet.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

const double kStart = dateTimeToSystemTime(encodeDate(2010, 5, 1) + 0.5);

QString makeTape(const QString &dir) {
  TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle("three");
  EXPECT_TRUE(tape.createTape());
  for (const char *name : {"A", "B", "C"})
    EXPECT_GE(tape.addChannel(name), 0);
  tape.saveChannels();
  const int counts[] = {3, 5, 1};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < counts[c]; ++i)
      tape.addValue(tape.indexOf(QString(QChar('A' + c))), static_cast<float>(c * 100 + i + 0.5),
                    kStart + 60.0 * i + c);
  tape.stream()->setStartTime(kStart);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

} // namespace

TEST(RawTapeExport, TextAndWorkbookHoldEveryValue) {
  kvtest::ScopedTimeZone zone("UTC");
  kvtest::TempDir dir;
  TLogFile tape;
  tape.setFileName(makeTape(dir.path()));
  tape.setActive(true);
  ASSERT_TRUE(tape.active());
  const QStringList channels{"A", "B", "C"};

  ExportRawTape(tape, channels, dir.file("raw.txt"), "yyyy-mm-dd", "hh:nn:ss");
  const QStringList lines = fromCp1252(kvtest::readFile(dir.file("raw.txt")).toStdString()).split("\r\n");
  ASSERT_EQ(lines.size(), 8); // header, five rows, the empty row, and nothing after the last CR LF
  EXPECT_EQ(lines[0], "A\t \t B\t \t C\t \t ");
  EXPECT_EQ(lines[1],
            "2010-05-01 12:00:00\t 0.5\t 2010-05-01 12:00:01\t 100.5\t 2010-05-01 12:00:02\t 200.5\t ");
  EXPECT_EQ(lines[4], "\t \t 2010-05-01 12:03:01\t 103.5\t \t \t ");
  EXPECT_EQ(lines[6], "\t \t \t \t \t \t ");
  EXPECT_EQ(lines[7], "");

  ExportRawTape(tape, channels, dir.file("raw.XLS"), "yyyy-mm-dd", "hh:nn:ss");
  TXLSheet sheet;
  sheet.load(dir.file("raw.XLS"));
  EXPECT_EQ(sheet.text(2, 0), "B");
  EXPECT_EQ(sheet.rowCount(), 6);
  const int counts[] = {3, 5, 1};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 5; ++i) {
      if (i >= counts[c]) {
        EXPECT_EQ(sheet.kind(2 * c, i + 1), TXLSheet::ckNone);
        continue;
      }
      ASSERT_EQ(sheet.kind(2 * c, i + 1), TXLSheet::ckDateTime) << c << "," << i;
      EXPECT_NEAR(sheet.value(2 * c, i + 1), systemTimeToDateTime(kStart + 60.0 * i + c), 1e-9);
      EXPECT_DOUBLE_EQ(sheet.value(2 * c + 1, i + 1), c * 100 + i + 0.5);
    }
  }
  const QStringList dump = xlstest::xlrdDump(dir.file("raw.XLS"));
  EXPECT_TRUE(dump.contains("1,0,3,40299.5")) << dump.join('\n').toStdString();
}

TEST(RawTapeExport, FullLoggerGoesOnInFurtherWorksheets) {
  kvtest::TempDir dir;
  std::vector<TRawChannel> channels(1);
  channels[0].name = "Temperature";
  const int count = 87000;
  for (int i = 0; i < count; ++i) {
    channels[0].times.push_back(kStart + 60.0 * i);
    channels[0].values.push_back(static_cast<float>(i));
  }
  WriteRawWorkbook(channels, dir.file("full.xls"), "yyyy-mm-dd", "hh:nn");
  QString error;
  const QStringList dump = xlstest::xlrdDump(dir.file("full.xls"), &error);
  ASSERT_FALSE(dump.isEmpty()) << error.toStdString();
  EXPECT_TRUE(dump.contains("sheet:Sheet1"));
  EXPECT_TRUE(dump.contains("sheet:Sheet6")); // 87000 rows of 16383
  EXPECT_FALSE(dump.contains("sheet:Sheet7"));
  int values = 0;
  double sum = 0;
  for (const QString &line : dump) {
    const QStringList parts = line.split(',');
    if (parts.size() == 4 && parts[1] == "1" && parts[2] == "2") {
      ++values;
      sum += parts[3].toDouble();
    }
  }
  EXPECT_EQ(values, count);
  EXPECT_DOUBLE_EQ(sum, double(count) * (count - 1) / 2);
}
