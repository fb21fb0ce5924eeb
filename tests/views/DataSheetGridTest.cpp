// The table and its statistics strip over a data sheet with a tape column
// and a calculated column, on real tapes written by the test.
#include "controls/TCustomGrid.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "tests/controls/LanguageGuard.h"
#include "tests/support/TestSupport.h"
#include "views/TDataSheetGrid.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

constexpr double kMinute = 60.0;

/// dir/Run.!ld with a channel "Temp" sampled every 15 minutes: hour 0 1..4,
/// hour 1 5..8, hour 2 only 10 and 20 (too few to qualify), hour 3 none, hour 4 3,3,3,3.
QString makeTape(const QString &dir, double t0) {
  TLogFile tape;
  tape.setFileName(dir + "/placeholder");
  tape.setTitle("Run");
  EXPECT_TRUE(tape.createTape());
  const int channel = tape.addChannel("Temp");
  tape.channel(channel)->unit = QString::fromUtf8("\u00b0C");
  tape.saveChannels();
  for (int i = 0; i < 8; ++i)
    tape.addValue(channel, static_cast<float>(i + 1), t0 + i * 15 * kMinute);
  tape.addValue(channel, 10.0f, t0 + 120 * kMinute);
  tape.addValue(channel, 20.0f, t0 + 135 * kMinute);
  for (int i = 0; i < 4; ++i)
    tape.addValue(channel, 3.0f, t0 + (240 + i * 15) * kMinute);
  tape.stream()->setStartTime(t0);
  const QString path = tape.fullName();
  tape.setActive(false);
  return path;
}

class TableViews : public ::testing::Test {
protected:
  void SetUp() override {
    savedFormats = formatSettings();
    formatSettings().decimalSeparator = '.';
    tape = cluster.tape(cluster.addTape(makeTape(dir.path(), t0)));
    tape->setQualifyAtLeast(3);
    TTimeValues *time = sheet.timeColumn();
    time->setStartTime(day);
    time->setEndTime(day + 0.25);
    time->setInterval(1.0 / 24);
    temp = sheet.addColumn<TLoggedValues>();
    temp->setDataFile(tape);
    temp->setLogChannel("Temp");
    calc = sheet.addColumn<TCalcValues>();
    calc->setTitle("Double");
    calc->setExpression("Temp*2");
    empty = sheet.addColumn<TCalcValues>();
    empty->setTitle("Nothing");
    empty->setExpression("noneif(1; 1)");
    window.resize(600, 400);
    grid = new TDataSheetGrid(&window);
    grid->setGeometry(0, 0, 600, 300);
    status = new TDataSheetStatusGrid(&window);
    status->setGeometry(0, 300, 600, 80);
    grid->setDataSheet(&sheet);
    status->setSyncDataGrid(grid);
    window.show();
    sheet.recalculate();
  }
  void TearDown() override { formatSettings() = savedFormats; }

  TFormatSettings savedFormats;
  kvtest::ScopedTimeZone zone{"UTC"};
  kvtest::TempDir dir;
  const TDateTime day = encodeDate(2026, 6, 1);
  const double t0 = dateTimeToSystemTime(day);
  TLogFileCluster cluster;
  TLogFile *tape = nullptr;
  TDataSheet sheet;
  TLoggedValues *temp = nullptr;
  TCalcValues *calc = nullptr;
  TCalcValues *empty = nullptr;
  QWidget window;
  TDataSheetGrid *grid = nullptr;
  TDataSheetStatusGrid *status = nullptr;
};

TEST(TableViewsAlone, SheetWithOnlyTheTimeColumn) {
  TDataSheet sheet;
  TDataSheetGrid grid;
  EXPECT_EQ(grid.colCount(), 2);
  grid.setDataSheet(&sheet);
  EXPECT_EQ(grid.colCount(), 2);
  EXPECT_EQ(grid.rowCount(), 3); // two header rows and one empty row
  EXPECT_EQ(grid.fixedRows(), 2);
  EXPECT_EQ(grid.fixedCols(), 1);
  // The design's 120, 80 and 16 pixels, scaled to the font.
  EXPECT_EQ(grid.colWidth(0), grid.firstColumnWidth());
  EXPECT_GE(grid.colWidth(0), kv::designWidth(120, grid.font()));
  EXPECT_EQ(grid.colWidth(1), kv::designWidth(80, grid.font()));
  EXPECT_EQ(grid.defaultRowHeight(), kv::designHeight(16, grid.font()));
}

TEST_F(TableViews, HeaderRowsAndValues) {
  ASSERT_EQ(sheet.timeColumn()->size(), 6);
  EXPECT_EQ(grid->colCount(), 4);
  EXPECT_EQ(grid->rowCount(), 8);
  EXPECT_EQ(grid->cellText(0, 0), sheet.timeColumn()->title());
  EXPECT_EQ(grid->cellText(1, 0), "Temp");
  EXPECT_EQ(grid->cellText(1, 1), QString::fromUtf8("\u00b0C"));
  EXPECT_EQ(grid->cellText(2, 0), "Double");
  EXPECT_EQ(grid->cellText(0, 2), sheet.timeColumn()->valueText(0));
  EXPECT_EQ(grid->cellText(1, 2), temp->valueText(0));
  EXPECT_EQ(grid->cellText(1, 4), "! " + Format("%.*f", {temp->effectiveDecimals(), 17.5}));
  EXPECT_EQ(grid->cellText(2, 4), "! " + Format("%.*f", {calc->effectiveDecimals(), 35.0}));
  EXPECT_EQ(grid->cellText(1, 5), QString()); // no value in hour 3
  EXPECT_EQ(temp->size(), 5);
  EXPECT_EQ(grid->cellText(1, 7), QString()); // below the column's last row
  EXPECT_EQ(grid->col(), 1);
  EXPECT_EQ(grid->row(), 2);
}

TEST_F(TableViews, TheTableFollowsTheSheet) {
  sheet.timeColumn()->setInterval(0.5 / 24);
  sheet.recalculate();
  EXPECT_EQ(grid->rowCount(), sheet.timeColumn()->size() + 2);
  sheet.removeColumn(empty);
  EXPECT_EQ(grid->colCount(), 3);
  EXPECT_EQ(status->colCount(), 3);
  temp->setLogChannel("Temp"); // renamed: laid out again
  EXPECT_EQ(grid->cellText(1, 0), "Temp");
}

TEST_F(TableViews, WaitCursorWhileTheSheetLoads) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  sheet.notifySheetChanging();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  sheet.notifySheetChanged();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TableViews, FirstColumnSnapsBackAndTheStripFollowsWidths) {
  EXPECT_EQ(status->rowCount(), 4);
  EXPECT_EQ(status->fixedRows(), 0);
  EXPECT_EQ(status->scrollBars(), TCustomGrid::ssNone);
  EXPECT_EQ(status->dataSheet(), &sheet);
  const int first = grid->firstColumnWidth();
  grid->setColWidth(0, first + 80);
  EXPECT_EQ(grid->colWidth(0), first);
  grid->setColWidth(2, 250);
  EXPECT_EQ(grid->colWidth(2), 250);
  EXPECT_EQ(status->colWidth(2), 250);
  EXPECT_EQ(status->colWidth(0), first);

  // Dragging the border of column 1 in the header rows.
  const int before = grid->colWidth(1);
  const int border = grid->cellRect(1, 0).right() + 1;
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(border, 5));
  QTest::mouseMove(grid->viewport(), QPoint(border + 40, 5));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(border + 40, 5));
  EXPECT_EQ(grid->colWidth(1), before + 40);
  EXPECT_EQ(status->colWidth(1), before + 40);
}

TEST_F(TableViews, TextsFitTheirCells) {
  // A sum of five digits before the point, drawn bold in the strip.
  auto *big = sheet.addColumn<TDataValues>();
  big->setTitle("A rather long column title");
  big->setSize(sheet.timeColumn()->size());
  for (int row = 0; row < big->size(); ++row)
    big->setValue(row, 4464.0);
  sheet.recalculate();
  const QFontMetrics metrics(grid->font());
  QFont bold = status->font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  for (int row = 2; row < grid->rowCount(); ++row)
    EXPECT_LE(metrics.horizontalAdvance(grid->cellText(0, row)) + 4, grid->colWidth(0)) << row;
  for (int c = 1; c < grid->colCount(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_LE(metrics.horizontalAdvance(grid->cellText(c, 0)) + 4, grid->colWidth(c));
    for (int row = 0; row < 4; ++row)
      EXPECT_LE(boldMetrics.horizontalAdvance(status->cellText(c, row)) + 2, status->colWidth(c)) << row;
  }
  EXPECT_EQ(status->cellText(sheet.indexOf(big), TDataSheetStatusGrid::srSum).left(5), "26784");
}

TEST_F(TableViews, TheStripScrollsWithTheTable) {
  for (int c = 1; c < grid->colCount(); ++c)
    grid->setColWidth(c, 300); // wider than the window
  grid->setLeftCol(2);
  EXPECT_EQ(grid->leftCol(), 2);
  EXPECT_EQ(status->leftCol(), 2);
  grid->horizontalScrollBar()->setValue(3);
  EXPECT_EQ(grid->leftCol(), 3);
  EXPECT_EQ(status->leftCol(), 3);
}

TEST_F(TableViews, StatisticsTexts) {
  EXPECT_EQ(status->cellText(0, 0), "Max");
  EXPECT_EQ(status->cellText(0, 3), "Sum");
  const int d = temp->effectiveDecimals();
  EXPECT_EQ(status->cellText(1, TDataSheetStatusGrid::srMax), Format("%.*f", {d, 8.0}));
  EXPECT_EQ(status->cellText(1, TDataSheetStatusGrid::srMin), Format("%.*f", {d, 1.0}));
  EXPECT_EQ(status->cellText(1, TDataSheetStatusGrid::srAverage), Format("%.*f", {d, 4.0}));
  EXPECT_EQ(status->cellText(1, TDataSheetStatusGrid::srSum), Format("%.*f", {d, 12.0}));
  EXPECT_EQ(status->cellText(2, TDataSheetStatusGrid::srSum),
            Format("%.*f", {calc->effectiveDecimals(), 24.0}));
  // No valid values: no statistics.
  ASSERT_LT(empty->maximum(), empty->minimum());
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(status->cellText(3, row), QString()) << row;

  // Without a table to follow: a header row with the titles and its own scroll bars.
  status->setSyncDataGrid(nullptr);
  EXPECT_EQ(status->fixedRows(), 1);
  EXPECT_EQ(status->rowCount(), 5);
  EXPECT_EQ(status->scrollBars(), TCustomGrid::ssBoth);
  EXPECT_EQ(status->cellText(0, 0), QString());
  EXPECT_EQ(status->cellText(0, 1), "Max");
  EXPECT_EQ(status->cellText(1, 0), "Temp");
  EXPECT_EQ(status->cellText(3, 0), QString()); // no valid values: no title either
}

TEST_F(TableViews, PrintMarksToggle) {
  const int averageRow = TDataSheetStatusGrid::srAverage;
  ASSERT_TRUE(status->isMarked(1, averageRow));
  const QPoint cell = status->cellRect(1, averageRow).center();
  QTest::mouseClick(status->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_FALSE(status->isMarked(1, averageRow));
  EXPECT_FALSE(temp->printOptions() & printOption(vpoAverage));
  EXPECT_TRUE(temp->printOptions() & printOption(vpoMax));
  QTest::mouseClick(status->viewport(), Qt::LeftButton, {}, cell);
  EXPECT_TRUE(status->isMarked(1, averageRow));

  status->setCurrent(2, TDataSheetStatusGrid::srSum);
  QTest::keyClick(status, Qt::Key_Space);
  EXPECT_FALSE(calc->printOptions() & printOption(vpoSum));
  EXPECT_FALSE(status->isMarked(2, TDataSheetStatusGrid::srSum));
  EXPECT_FALSE(status->isMarked(9, 0)); // outside the sheet
  status->toggleMark(9, 0);             // changes nothing
}

TEST_F(TableViews, MarkedStatisticsAreDrawnOthersNot) {
  status->setPrintOptColor(QColor(255, 255, 0));
  temp->setPrintOptions(printOption(vpoMax));
  status->viewport()->update();
  const QImage image = status->viewport()->grab().toImage();
  const QRect marked = status->cellRect(1, TDataSheetStatusGrid::srMax);
  const QRect unmarked = status->cellRect(1, TDataSheetStatusGrid::srMin);
  EXPECT_EQ(image.pixelColor(marked.left() + 2, marked.top() + 2), QColor(255, 255, 0));
  EXPECT_NE(image.pixelColor(unmarked.left() + 2, unmarked.top() + 2), QColor(255, 255, 0));
}

TEST_F(TableViews, DestroyedSheetAndDataGrid) {
  {
    TDataSheet other;
    grid->setDataSheet(&other);
    EXPECT_EQ(status->dataSheet(), &other); // the strip follows the table
    EXPECT_EQ(sheet.linkCount(), 0);
  }
  EXPECT_EQ(grid->dataSheet(), nullptr);
  EXPECT_EQ(status->dataSheet(), nullptr);
  grid->viewport()->repaint(); // draws without a sheet
  delete grid;
  grid = nullptr;
  EXPECT_EQ(status->syncDataGrid(), nullptr);
  EXPECT_EQ(status->fixedRows(), 1);
}

TEST_F(TableViews, GermanLabels) {
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  TDataSheetStatusGrid strip;
  EXPECT_EQ(strip.labels(), "Max|Min|Mittelwert|Summe");
}

} // namespace
