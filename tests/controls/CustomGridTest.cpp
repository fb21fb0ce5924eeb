#include "controls/TCustomGrid.h"

#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

/// 10 columns of 50 pixels and 100 rows of 20 in a 230 x 130 viewport.
class CustomGrid : public ::testing::Test {
protected:
  void SetUp() override {
    grid.setScrollBars(TCustomGrid::ssNone);
    grid.setColCount(10);
    grid.setRowCount(100);
    grid.setDefaultColWidth(49);
    grid.setDefaultRowHeight(19); // 20 with the grid line
    grid.resize(230 + 2 * grid.frameWidth(), 130 + 2 * grid.frameWidth());
    grid.show();
  }
  TCustomGrid grid;
};

TEST_F(CustomGrid, CellsAndPoints) {
  ASSERT_EQ(grid.viewport()->size(), QSize(230, 130));
  EXPECT_EQ(grid.cellRect(0, 0), QRect(0, 0, 49, 19));
  EXPECT_EQ(grid.cellRect(2, 3), QRect(100, 60, 49, 19));
  EXPECT_TRUE(grid.cellRect(6, 1).isEmpty()); // beyond the right edge
  int col = -1, row = -1;
  ASSERT_TRUE(grid.cellAt(QPoint(125, 65), col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(grid.visibleColCount(), 4);
  EXPECT_EQ(grid.visibleRowCount(), 6);
}

TEST_F(CustomGrid, KeysMoveTheCurrentCellAndScrollItIntoView) {
  EXPECT_EQ(grid.col(), 1);
  EXPECT_EQ(grid.row(), 1);
  QTest::keyClick(&grid, Qt::Key_Left);
  EXPECT_EQ(grid.col(), 1); // the fixed column is not entered
  QTest::keyClick(&grid, Qt::Key_End);
  EXPECT_EQ(grid.col(), 9);
  EXPECT_GT(grid.leftCol(), 1);
  EXPECT_FALSE(grid.cellRect(9, 1).isEmpty());
  QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(grid.row(), 99);
  EXPECT_FALSE(grid.cellRect(9, 99).isEmpty());
  QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid.row(), 1);
  EXPECT_EQ(grid.topRow(), 1);
  QTest::keyClick(&grid, Qt::Key_PageDown);
  EXPECT_GT(grid.row(), 1);
}

TEST_F(CustomGrid, ScrollingStopsAtTheLastFullPage) {
  grid.setLeftCol(50);
  EXPECT_EQ(grid.leftCol(), 7); // the last three columns fill the 180 pixels after the fixed one
  grid.setTopRow(1000);
  EXPECT_EQ(grid.topRow(), 100 - 5);
  grid.setRowCount(3);
  EXPECT_EQ(grid.topRow(), 1);
  EXPECT_EQ(grid.row(), 1);
  grid.setColCount(2);
  EXPECT_EQ(grid.leftCol(), 1);
  EXPECT_EQ(grid.col(), 1);
}

} // namespace
