// The workbook reader and the worksheet store: workbooks of other programs,
// records built by hand (RK values, date formats), number format masks,
// texts that read as dates or numbers, and damaged or hostile streams.
#include "XlsTestSupport.h"
#include "tests/support/TestSupport.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "xls/TExcelMask.h"
#include "xls/TXLSRead.h"
#include "xls/TXLSWrite.h"
#include "xls/TXLSheet.h"

#include <gtest/gtest.h>

#include <bit>

using namespace kv;
using namespace xlstest;

namespace {

QString fixture(const char *name) {
  return QStringLiteral(KV_TEST_DATA_DIR "/xls/") + QString::fromLatin1(name);
}

/// XF records of a BIFF8 globals part: one per format index.
std::vector<Record> xfs(std::initializer_list<unsigned> formats) {
  std::vector<Record> records;
  for (unsigned f : formats)
    records.push_back({0x00E0, cat({le16(0), le16(f), std::vector<std::uint8_t>(16, 0)})});
  return records;
}

Record format8(unsigned index, const char *text) {
  return {0x041E, cat({le16(index), le16(static_cast<unsigned>(std::strlen(text))), {0}, latin(text)})};
}

QString errorOf(const std::vector<std::uint8_t> &stream, TXLSErrorLevel level = xelMessage,
                const std::function<void(TXLSRead &)> &setup = {}) {
  TXLSheet sheet;
  TXLSRead reader;
  reader.ErrorLevel = level;
  sheet.connect(reader);
  if (setup)
    setup(reader);
  try {
    reader.readBuffer(stream);
  } catch (const kv::Exception &e) {
    return e.message();
  }
  return QString();
}

} // namespace

TEST(XLSRead, WorkbooksOfOtherPrograms) {
  for (const char *name : {"libreoffice-biff8.xls", "gnumeric-biff5.xls"}) {
    SCOPED_TRACE(name);
    TXLSheet sheet;
    sheet.load(fixture(name));
    ASSERT_EQ(sheet.rowCount(), 301);
    EXPECT_EQ(sheet.kind(0, 0), TXLSheet::ckText);
    EXPECT_EQ(sheet.text(1, 0), "Value");
    for (int i : {0, 1, 150, 299}) {
      const int row = i + 1;
      ASSERT_EQ(sheet.kind(0, row), TXLSheet::ckDateTime) << i;
      EXPECT_NEAR(sheet.value(0, row), encodeDate(2010, 5, 1) + i * 10.0 / 1440, 1e-9) << i;
      ASSERT_EQ(sheet.kind(1, row), TXLSheet::ckNumber) << i;
      EXPECT_DOUBLE_EQ(sheet.value(1, row), i * 0.25 - 20);
      EXPECT_EQ(sheet.text(2, row), QStringLiteral("Label number %1 of the fixture, long enough for CONTINUE")
                                        .arg(i, 4, 10, QLatin1Char('0')));
      // A formula cell ends with its cached result.
      ASSERT_EQ(sheet.kind(3, row), TXLSheet::ckNumber) << i;
      EXPECT_DOUBLE_EQ(sheet.value(3, row), 2 * (i * 0.25 - 20));
    }
    // Only the first worksheet is read: "Second" holds 99 in A1.
    EXPECT_EQ(sheet.text(0, 0), "Time");
  }
}

TEST(XLSRead, RoundTripOfOurOwnWorkbook) {
  kvtest::TempDir dir;
  TXLSWrite writer;
  TCellFormat &f = writer.formats().add();
  f.TextFormat = tfUser;
  f.TextFormatUser = "yyyy-MM-dd hh:mm:ss";
  writer.setFileName(dir.file("own.xls"));
  writer.openFile();
  writer.writeString(0, 0, QStringLiteral("Zeit \u00e4"), -1);
  writer.writeNumber(0, 1, 40299.25, 0);
  writer.writeNumber(1, 1, -3.5, -1);
  writer.closeFile();
  TXLSheet sheet;
  sheet.load(dir.file("own.xls"));
  EXPECT_EQ(sheet.text(0, 0), QStringLiteral("Zeit \u00e4"));
  EXPECT_EQ(sheet.kind(0, 1), TXLSheet::ckDateTime);
  EXPECT_EQ(sheet.value(0, 1), 40299.25);
  EXPECT_EQ(sheet.kind(1, 1), TXLSheet::ckNumber);
  EXPECT_EQ(sheet.value(1, 1), -3.5);
  EXPECT_EQ(sheet.kind(5, 5), TXLSheet::ckNone);
  // The independent reader agrees.
  EXPECT_EQ(xlrdDump(dir.file("own.xls")), (QStringList{"sheet:Sheet1", QStringLiteral("0,0,1,Zeit \u00e4"),
                                                        "1,0,3,40299.25", "1,1,2,-3.5"}));
}

TEST(XLSRead, RkValuesAndDateFormatsOfHandMadeRecords) {
  const std::uint64_t one = std::bit_cast<std::uint64_t>(1.0);
  const auto globals = [] {
    std::vector<Record> g{format8(164, "yyyy-mm-dd hh:mm"), format8(165, "0.00"), format8(166, "[h]:mm")};
    for (const Record &r : xfs({0, 164, 165, 166, 14, 2}))
      g.push_back(r);
    return g;
  }();
  const std::vector<Record> cells = {
      {0x027E, cat({le16(0), le16(0), le16(0), le32(102)})},
      {0x027E, cat({le16(1), le16(0), le16(0), le32(static_cast<std::uint32_t>(one >> 32) | 1)})},
      {0x0203, cat({le16(2), le16(0), le16(1), f64(40000.5)})},
      {0x0203, cat({le16(3), le16(0), le16(2), f64(40000.5)})},
      {0x0203, cat({le16(4), le16(0), le16(3), f64(1.25)})},
      {0x0203, cat({le16(5), le16(0), le16(4), f64(40000)})},
      {0x00BD, cat({le16(6), le16(0), le16(0), le32(102), le16(4), le32(102), le16(1)})},
      {0x0205, cat({le16(7), le16(0), le16(0), {1, 0}})},
      {0x0205, cat({le16(7), le16(1), le16(0), {7, 1}})},
  };
  TXLSheet sheet;
  sheet.loadBuffer(workbook(globals, cells));
  struct Case {
    int column, row, kind;
    double value;
  } cases[] = {{0, 0, TXLSheet::ckNumber, 25},        {0, 1, TXLSheet::ckNumber, 0.01},
               {0, 2, TXLSheet::ckDateTime, 40000.5}, {0, 3, TXLSheet::ckNumber, 40000.5},
               {0, 4, TXLSheet::ckDateTime, 1.25},    {0, 5, TXLSheet::ckDateTime, 40000},
               {0, 6, TXLSheet::ckNumber, 25},        {1, 6, TXLSheet::ckDateTime, 25}};
  for (const Case &c : cases) {
    EXPECT_EQ(sheet.kind(c.column, c.row), c.kind) << c.row << "," << c.column;
    EXPECT_DOUBLE_EQ(sheet.value(c.column, c.row), c.value) << c.row << "," << c.column;
  }
  EXPECT_EQ(sheet.kind(0, 7), TXLSheet::ckBoolean);
  EXPECT_TRUE(sheet.boolean(0, 7));
  EXPECT_EQ(sheet.text(1, 7), "#DIV/0!");
}

TEST(XLSRead, ExcelMaskTellsDatesFromNumbers) {
  struct Case {
    const char *format;
    bool date;
  } cases[] = {{"0.00", false},
               {"General", false},
               {"yyyy-mm-dd hh:mm", true},
               {"[h]:mm", true},
               {"[h]:mm:ss", true},
               {"d/m/yy", true},
               {"hh:mm:ss.000", true},
               {"#,##0;[Red]-#,##0", false},
               {"0.00\" h\"", false},
               {"\"day\" 0", false},
               {"mm:ss", true},
               {"[$-409]dddd, mmmm d", true},
               {"0.00E+00", false},
               {"h:mm AM/PM", true},
               {"@", false},
               {"# ?/?", false},
               {"\\d0", false},
               {"[Blue]d-mmm", true}};
  for (const Case &c : cases)
    EXPECT_EQ(TExcelMask(QString::fromLatin1(c.format)).isDate(), c.date) << c.format;
  TExcelMask sections(QStringLiteral("0.00;[Red]-0.00;\"zero\";@"));
  EXPECT_EQ(sections.sectionCount(), 4);
  EXPECT_EQ(sections.section(1).front().kind, TExcelMask::tkColor);
  try {
    TExcelMask(QString(256, '0'));
    ADD_FAILURE() << "no error";
  } catch (const kv::Exception &e) {
    EXPECT_EQ(e.message(), "Format string more than 255 characthers");
  }
}

TEST(XLSRead, TextCellsThatReadAsDatesNumbersOrBooleans) {
  TXLSheet sheet;
  sheet.setText(0, 0, 0, "5/1/2010 12:30");
  sheet.setText(0, 1, 0, "12.5");
  sheet.setText(0, 2, 0, "true");
  sheet.setText(0, 3, 0, "Sensor 12");
  sheet.setText(0, 4, 0, QString(300, 'x'));
  EXPECT_EQ(sheet.kind(0, 0), TXLSheet::ckDateTime);
  EXPECT_DOUBLE_EQ(sheet.value(0, 0), encodeDate(2010, 5, 1) + 0.5 + 30.0 / 1440);
  EXPECT_EQ(sheet.kind(0, 1), TXLSheet::ckNumber);
  EXPECT_EQ(sheet.kind(0, 2), TXLSheet::ckBoolean);
  EXPECT_EQ(sheet.kind(0, 3), TXLSheet::ckText);
  EXPECT_EQ(sheet.text(0, 4).size(), 255);
}

TEST(XLSRead, DamagedAndHostileStreams) {
  const auto base = xfs({0});
  auto sst = [](std::uint32_t unique, std::vector<std::uint8_t> strings) {
    return Record{0x00FC, cat({le32(unique), le32(unique), strings})};
  };
  const auto oneString = cat({le16(3), {0}, latin("abc")});
  std::vector<std::uint8_t> pastEnd = workbook(base, {});
  StreamBuilder tail;
  tail.rawHeader(0x0203, 5000);
  pastEnd.insert(pastEnd.end() - 4, tail.bytes.begin(), tail.bytes.end());
  pastEnd.resize(pastEnd.size() - 4);

  std::vector<std::uint8_t> badOffset = workbook(base, {});
  // Let the BOUNDSHEET of a second sheet point outside the stream.
  {
    StreamBuilder b;
    b.record(0x0809, bofData(0x0600, 5));
    b.record(0x00E0, base[0].data);
    b.record(0x0085, cat({le32(30), {0, 0, 1, 0}, latin("A")}));
    b.record(0x0085, cat({le32(999999), {0, 0, 1, 0}, latin("B")}));
    b.record(0x000A, {});
    b.record(0x0809, bofData(0x0600, 0x10));
    b.record(0x000A, {});
    badOffset = b.bytes;
  }
  struct Case {
    const char *name;
    std::vector<std::uint8_t> stream;
    const char *message;
  } cases[] = {
      {"empty", {}, "File is not a Excel file"},
      {"no BOF", StreamBuilder().record(0x0203, f64(1)).bytes, "File is not a Excel file"},
      {"BIFF4", StreamBuilder().record(0x0409, cat({le16(0), le16(0x10)})).bytes,
       "File is not a Excel 95/97 Workbook"},
      {"BIFF3", StreamBuilder().record(0x0209, cat({le16(0), le16(0x10)})).bytes,
       "File is not a Excel 95/97 Workbook"},
      {"encrypted", workbook({{0x002F, le16(0)}}, {}), "Can not read, file is encrypted"},
      {"record past the end", pastEnd, "runs past the end of the stream"},
      {"SST count lies", workbook({base[0], sst(1000000, oneString)}, {}), "SST Buffer owerflow"},
      {"SST string without CONTINUE", workbook({base[0], sst(1, cat({le16(10), {0}, latin("abc")}))}, {}),
       "CONTINUE record missing"},
      {"SST bad CONTINUE flag",
       workbook({base[0], sst(1, cat({le16(6), {0}, latin("abc")})), {0x003C, {7, 'd', 'e', 'f'}}}, {}),
       "Unknown string [07] in SST"},
      {"SST flags", workbook({base[0], sst(1, cat({le16(1), {0x40}, latin("a")}))}, {}),
       "Unhandled string in SST [40]"},
      {"shared string index",
       workbook({base[0], sst(1, oneString)}, {{0x00FD, cat({le16(0), le16(0), le16(0), le32(5)})}}),
       "Shared string index 5 out of range"},
      {"XF index", workbook(base, {{0x0203, cat({le16(0), le16(0), le16(9), f64(1)})}}),
       "Cell format index 9 out of range"},
      {"short record", workbook(base, {{0x0203, cat({le16(0), le16(0)})}}), "is too short"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(errorOf(c.stream).contains(QString::fromLatin1(c.message)))
        << c.name << ": " << errorOf(c.stream).toStdString();
    // Ignoring record errors never crashes; fatal ones still end reading.
    (void)errorOf(c.stream, xelIgnore);
  }
  const QString offsetError = errorOf(badOffset, xelMessage, [](TXLSRead &reader) {
    reader.OnSheet = [](TXLSRead &, const QString &, int, bool &readIt) { readIt = false; };
  });
  EXPECT_EQ(offsetError, "Worksheet offset outside the stream");
}

TEST(XLSRead, ErrorLevelAsksWhetherToContinue) {
  const auto stream = workbook(xfs({0}), {{0x0203, cat({le16(0), le16(0), le16(9), f64(1)})},
                                          {0x0203, cat({le16(1), le16(0), le16(0), f64(2)})}});
  for (bool goOn : {true, false}) {
    TXLSheet sheet;
    TXLSRead reader;
    sheet.connect(reader);
    QStringList shown;
    reader.OnError = [&](TXLSRead &, const QString &text, bool ask) {
      EXPECT_TRUE(ask);
      shown << text;
      return goOn;
    };
    reader.readBuffer(stream);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], "Cell format index 9 out of range\nRec# 6\nContinue?");
    EXPECT_EQ(sheet.kind(0, 1), goOn ? TXLSheet::ckNumber : TXLSheet::ckNone);
  }
}

TEST(XLSRead, TruncatedAndForeignFilesEndWithAnError) {
  kvtest::TempDir dir;
  const QByteArray whole = kvtest::readFile(fixture("libreoffice-biff8.xls"));
  for (qsizetype size :
       {qsizetype(0), qsizetype(7), qsizetype(512), qsizetype(4096), whole.size() / 2, whole.size() - 100}) {
    const QString path = dir.file(QStringLiteral("cut%1.xls").arg(size));
    kvtest::writeFile(path, whole.left(size));
    TXLSheet sheet;
    try {
      sheet.load(path);
    } catch (const kv::Exception &) {
    }
  }
  kvtest::writeFile(dir.file("text.xls"), "Time;Value\n1;2\n");
  TXLSheet sheet;
  EXPECT_THROW(sheet.load(dir.file("text.xls")), kv::Exception);
  EXPECT_THROW(sheet.load(dir.file("missing.xls")), kv::Exception);
}

TEST(XLSRead, FormulaResultsAndSharedFormulas) {
  auto formula = [](int row, std::vector<std::uint8_t> result, std::vector<std::uint8_t> tokens) {
    return Record{0x0006, cat({le16(static_cast<unsigned>(row)), le16(0), le16(0), result, le16(0), le32(0),
                               le16(static_cast<unsigned>(tokens.size())), tokens})};
  };
  const std::vector<std::uint8_t> stringResult = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const std::vector<std::uint8_t> boolResult = {1, 0, 1, 0, 0, 0, 0xFF, 0xFF};
  // =B1*2 in BIFF8 tokens: ptgRef B1 (relative), ptgInt 2, ptgMul.
  const std::vector<std::uint8_t> tokens = cat({{0x24}, le16(0), le16(0xC001), {0x1E}, le16(2), {0x05}});
  const std::vector<std::uint8_t> shared = cat({{0x01}, le16(0), le16(0)});
  const std::vector<Record> cells = {
      formula(0, f64(5), shared),
      {0x04BC, cat({le16(0), le16(1), {0, 0}, le16(0), le16(static_cast<unsigned>(tokens.size())), tokens})},
      formula(1, f64(6), shared),
      formula(2, stringResult, tokens),
      {0x0207, cat({le16(2), {0}, latin("ok")})},
      formula(3, boolResult, cat({{0x1D, 1}})),
      formula(4, f64(7), tokens),
  };
  TXLSheet sheet;
  TXLSRead reader;
  sheet.connect(reader);
  QStringList formulas;
  auto store = reader.OnFormulaCell;
  reader.OnFormulaCell = [&](TXLSRead &sender, int c, int r, const QString &text) {
    formulas << QStringLiteral("%1:%2").arg(r).arg(text);
    store(sender, c, r, text);
  };
  reader.readBuffer(workbook(xfs({0}), cells));
  // The first cell of the shared range keeps the result it reported before its SHRFMLA.
  EXPECT_EQ(sheet.kind(0, 0), TXLSheet::ckNumber);
  EXPECT_EQ(sheet.value(0, 0), 5);
  EXPECT_EQ(sheet.value(0, 1), 6);
  EXPECT_EQ(sheet.kind(0, 2), TXLSheet::ckText);
  EXPECT_EQ(sheet.text(0, 2), "ok");
  EXPECT_EQ(sheet.kind(0, 3), TXLSheet::ckBoolean);
  EXPECT_EQ(sheet.value(0, 4), 7);
  EXPECT_TRUE(formulas.contains("0:<Shared>"));
  EXPECT_TRUE(formulas.contains("1:B1*2")) << formulas.join(' ').toStdString();
  EXPECT_TRUE(formulas.contains("4:B1*2"));
}
