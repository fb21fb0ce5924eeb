// Imported spreadsheet columns: resampling onto the time grid, the
// interpolation of gaps, a workbook longer than the window, the column class
// registry and the workbook collection.
#include "tests/support/TestSupport.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "tape/LongNameFile.h"
#include "xls/TXLSWrite.h"
#include "xls/TXLSheetCollection.h"
#include "xls/TXLValues.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

struct Grid {
  TDataSheet sheet;
  double start = encodeDate(2010, 5, 1);
  double interval = 0;
  Grid(int rows) {
    TTimeValues *time = sheet.timeColumn();
    time->setStartTime(start);
    time->setEndTime(start + 1);
    interval = 1.0 / rows;
    time->setInterval(interval);
  }
  double t(double k) const { return start + k * interval; }
  TXLValues *import(std::shared_ptr<TXLSheet> xl, bool interpolish) {
    auto *column = sheet.addColumn<TXLValues>();
    column->XLSheet = std::move(xl);
    column->Interpolish = interpolish;
    column->beginLoad();
    while (!column->loadStep()) {
    }
    return column;
  }
};

} // namespace

TEST(XLValues, RowsInsideOneIntervalGiveTheirMean) {
  Grid grid(24);
  auto xl = std::make_shared<TXLSheet>();
  for (int i = 0; i < 3; ++i) {
    xl->setDateTime(0, i, 0, grid.t(5 + 0.1 * i));
    xl->setNumber(1, i, 0, 1 + i);
  }
  TXLValues *column = grid.import(xl, false);
  ASSERT_EQ(column->size(), 24);
  EXPECT_EQ(column->rowState(4), TValues::kNoRow);
  EXPECT_EQ(column->rowState(5), TValues::kValid);
  EXPECT_DOUBLE_EQ(column->value(5), 2.0);
  EXPECT_EQ(column->rowState(6), TValues::kNoRow);
}

TEST(XLValues, InterpolishFillsGapsBetweenValidRows) {
  Grid grid(40);
  auto xl = std::make_shared<TXLSheet>();
  xl->setDateTime(0, 0, 0, grid.t(10));
  xl->setNumber(1, 0, 0, 5);
  xl->setDateTime(0, 1, 0, grid.t(20));
  xl->setNumber(1, 1, 0, 15);
  TXLValues *column = grid.import(xl, true);
  for (int k = 10; k <= 20; ++k) {
    EXPECT_EQ(column->rowState(k), TValues::kValid) << k;
    EXPECT_NEAR(column->value(k), 5 + (k - 10), 1e-9) << k;
  }
  EXPECT_EQ(column->rowState(9), TValues::kNoRow);
}

TEST(XLValues, WorkbookLongerThanTheWindowStopsAtTheLastRow) {
  for (bool interpolish : {false, true}) {
    Grid grid(24);
    auto xl = std::make_shared<TXLSheet>();
    for (int i = 0; i < 200; ++i) {
      xl->setDateTime(0, i, 0, grid.t(i - 50));
      xl->setNumber(1, i, 0, i);
    }
    TXLValues *column = grid.import(xl, interpolish);
    ASSERT_EQ(column->size(), 24);
    for (int k = 0; k < 24; ++k) {
      EXPECT_EQ(column->rowState(k), TValues::kValid) << k;
      EXPECT_DOUBLE_EQ(column->value(k), k + 50) << k;
    }
  }
}

TEST(XLValues, TailPointExtendsTheLastValue) {
  Grid grid(10);
  auto xl = std::make_shared<TXLSheet>();
  xl->setDateTime(0, 0, 0, grid.t(2));
  xl->setNumber(1, 0, 0, 10);
  xl->setDateTime(0, 1, 0, grid.t(12)); // after the window's end
  xl->setNumber(1, 1, 0, 20);
  TXLValues *column = grid.import(xl, true);
  EXPECT_DOUBLE_EQ(column->value(2), 10);
  EXPECT_NEAR(column->value(9), 17, 1e-9); // ten steps of 1 from row 2
}

TEST(XLValues, WithoutDateTimesTheColumnIsEmpty) {
  Grid grid(24);
  auto xl = std::make_shared<TXLSheet>();
  xl->setText(0, 0, 0, "Time");
  xl->setNumber(1, 0, 0, 1);
  TXLValues *column = grid.import(xl, true);
  for (int k = 0; k < column->size(); ++k)
    EXPECT_EQ(column->rowState(k), TValues::kNoRow);
}

TEST(XLValues, RegisteredAsColumnClass) {
  registerXLValuesClass();
  TDataSheet sheet;
  TValues *column = sheet.addColumn(QStringLiteral("TXLValues"));
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->className(), "TXLValues");
}

TEST(XLValues, CollectionReusesLoadedWorkbooks) {
  kvtest::TempDir dir;
  TXLSWrite writer;
  writer.formats().add().TextFormat = tfDate;
  writer.setFileName(dir.file("import.xls"));
  writer.openFile();
  writer.writeString(1, 0, "Humidity", -1);
  writer.writeNumber(0, 1, encodeDate(2010, 5, 1), 0);
  writer.writeNumber(1, 1, 55, -1);
  writer.closeFile();
  TXLSheetCollection collection;
  const int first = collection.add(dir.file("import.xls"));
  EXPECT_EQ(collection.add(dir.file("IMPORT.xls").replace("IMPORT", "import")), first);
  EXPECT_EQ(collection.count(), 1);
  EXPECT_EQ(TXLValues::firstDataRow(*collection.get(first)), 1);
  TDataSheet sheet;
  auto *column = sheet.addColumn<TXLValues>();
  column->FileName = dir.file("import.xls");
  collection.rebind(sheet);
  EXPECT_EQ(column->XLSheet, collection.get(first));
}

TEST(XLValues, StoredInAPresentationAndReadBack) {
  kvtest::TempDir dir;
  const QString file = dir.file("sheet.kvp");
  {
    TDataSheet sheet;
    auto *column = sheet.addColumn<TXLValues>();
    column->setTitle("Imported");
    column->FileName = "/data/run 1.xls";
    column->TimeCol = 2;
    column->ValueCol = 5;
    column->StartRow = 7;
    column->RelativeTime = true;
    column->Interpolish = false;
    column->TimeOffset = 0.125;
    kv::TLongNameWriter writer(file);
    writer.writeHeader();
    sheet.write(writer);
    writer.close();
  }
  TDataSheet sheet;
  kv::TLongNameReader reader(file);
  sheet.read(reader);
  ASSERT_EQ(sheet.columnCount(), 2);
  auto *column = dynamic_cast<TXLValues *>(sheet.column(1));
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->title(), "Imported");
  EXPECT_EQ(column->FileName, "/data/run 1.xls");
  EXPECT_EQ(column->TimeCol, 2);
  EXPECT_EQ(column->ValueCol, 5);
  EXPECT_EQ(column->StartRow, 7);
  EXPECT_TRUE(column->RelativeTime);
  EXPECT_FALSE(column->Interpolish);
  EXPECT_EQ(column->TimeOffset, 0.125);
}
