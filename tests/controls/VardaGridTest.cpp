#include "controls/TVardaGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv;

namespace {

struct Completed {
  int col;
  int row;
  QString text;
};

/// A 3 x 4 grid (one header row): column 0 plain, 1 pick list, 2 ellipsis.
class VardaGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(400, 300);
    grid = new TVardaGrid(&window);
    grid->resize(380, 280);
    grid->setColCount(3);
    grid->setRowCount(4);
    grid->setFixedCols(0);
    grid->setFixedRows(1);
    grid->setOptions(grid->options() | TCustomGrid::goEditing);
    grid->OnGetCellText = [this](int col, int row) { return QString("r%1c%2").arg(row).arg(col); };
    grid->OnGetEditStyle = [](TVardaGrid &, int col, int, TEditStyle &style) {
      style = col == 1 ? esPickList : col == 2 ? esEllipsis : esSimple;
    };
    grid->OnGetEditPickList = [](TVardaGrid &, int, int, QStringList &items) {
      items << "alpha"
            << "beta";
    };
    grid->OnEditButtonClick = [this](TVardaGrid &, int, int, QString &value) {
      ++buttonClicks;
      value = buttonValue;
    };
    grid->OnEditComplete = [this](TVardaGrid &, int col, const QString &value, int row) {
      completed.push_back({col, row, value});
    };
    window.show();
    grid->setFocus();
  }

  QWidget window;
  TVardaGrid *grid = nullptr;
  std::vector<Completed> completed;
  int buttonClicks = 0;
  QString buttonValue = "chosen";
};

TEST_F(VardaGridTest, SelectingACellShowsTheEditorOnlyForNonSimpleStyles) {
  grid->setCurrent(0, 2);
  ASSERT_TRUE(grid->setCurrent(1, 1));
  ASSERT_TRUE(grid->editorVisible());
  EXPECT_EQ(grid->inplaceEditor()->editStyle(), esPickList);
  EXPECT_EQ(grid->inplaceEditor()->text(), "r1c1");
  EXPECT_EQ(grid->inplaceEditor()->pickList(), QStringList({"alpha", "beta"}));
  EXPECT_TRUE(grid->inplaceEditor()->button()->isVisible());

  grid->setCurrent(0, 1);
  EXPECT_FALSE(grid->editorVisible());
  EXPECT_TRUE(completed.empty()); // nothing was changed
}

TEST_F(VardaGridTest, TypingOpensThePlainEditorAndLeavingTheCellCompletesTheEdit) {
  grid->setCurrent(0, 2);
  QTest::keyClicks(grid, "x");
  ASSERT_TRUE(grid->editorVisible());
  QTest::keyClicks(grid->inplaceEditor(), "yz");
  EXPECT_EQ(grid->inplaceEditor()->text(), "xyz");
  grid->setCurrent(0, 3);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].col, 0);
  EXPECT_EQ(completed[0].row, 2);
  EXPECT_EQ(completed[0].text, "xyz");
}

TEST_F(VardaGridTest, TabAndEnterMoveFromCellToCellWithTheEditor) {
  auto *after = new QLineEdit(&window); // the next control of the window
  after->move(0, 290);
  after->show();
  grid->setOptions(grid->options() | TCustomGrid::goTabs);
  grid->OnGetEditStyle = nullptr; // plain editors only
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  grid->setCurrent(1, 2);
  grid->setFocus();
  const auto type = [](const char *keys) { QTest::keyClicks(QApplication::focusWidget(), keys); };
  type("a");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(grid->col(), 2);
  ASSERT_TRUE(grid->editorVisible());
  EXPECT_EQ(QApplication::focusWidget(), grid->inplaceEditor());
  type("b");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // wraps to the next row
  EXPECT_EQ(grid->col(), 0);
  EXPECT_EQ(grid->row(), 3);
  ASSERT_TRUE(grid->editorVisible());
  type("c");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(grid->col(), 2);
  EXPECT_EQ(grid->row(), 2);
  ASSERT_EQ(completed.size(), 3u);
  const Completed expected[] = {{1, 2, "a"}, {2, 2, "b"}, {0, 3, "c"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(completed[i].col, expected[i].col);
    EXPECT_EQ(completed[i].row, expected[i].row);
    EXPECT_EQ(completed[i].text, expected[i].text);
  }
  // Enter in the last cell completes the edit there; Tab leaves the grid.
  grid->setCurrent(2, 3);
  grid->showEditor();
  type("d");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  EXPECT_FALSE(grid->editorVisible());
  EXPECT_EQ(completed.back().text, "d");
  EXPECT_TRUE(grid->hasFocus());
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
  EXPECT_EQ(grid->col(), 2);
}

TEST_F(VardaGridTest, EscapeDropsTheEdit) {
  grid->setCurrent(0, 1);
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_TRUE(grid->editorVisible());
  QTest::keyClicks(grid->inplaceEditor(), "new");
  QTest::keyClick(grid->inplaceEditor(), Qt::Key_Escape);
  EXPECT_FALSE(grid->editorVisible());
  EXPECT_TRUE(completed.empty());
}

TEST_F(VardaGridTest, EllipsisButtonPutsTheHandlersTextIntoTheEditor) {
  grid->setCurrent(2, 1);
  ASSERT_TRUE(grid->editorVisible());
  QTest::keyClick(grid->inplaceEditor(), Qt::Key_Return); // Enter clicks the button
  EXPECT_EQ(buttonClicks, 1);
  EXPECT_EQ(grid->inplaceEditor()->text(), "chosen");
  EXPECT_EQ(grid->inplaceEditor()->selectedText(), "chosen");
  // Backspace is ignored in the ellipsis style.
  QTest::keyClick(grid->inplaceEditor(), Qt::Key_Backspace);
  EXPECT_EQ(grid->inplaceEditor()->text(), "chosen");
  grid->hideEditor();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].text, "chosen");
  EXPECT_EQ(completed[0].col, 2);

  // A handler that leaves the text does not mark the cell modified.
  grid->setCurrent(2, 2);
  buttonValue = "r2c2";
  grid->inplaceEditor()->button()->click();
  EXPECT_EQ(buttonClicks, 2);
  grid->hideEditor();
  EXPECT_EQ(completed.size(), 1u);
}

TEST_F(VardaGridTest, PickListOpensWithEnterAndAcceptsTheChoice) {
  grid->setCurrent(1, 2);
  TVardaInplaceEditList *editor = grid->inplaceEditor();
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(editor->listVisible());
  editor->list()->setCurrentRow(1);
  QTest::keyClick(editor->list(), Qt::Key_Return);
  EXPECT_FALSE(editor->listVisible());
  EXPECT_EQ(editor->text(), "beta");
  // Alt+Down opens, Escape closes without a choice.
  QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(editor->listVisible());
  editor->list()->setCurrentRow(0);
  QTest::keyClick(editor->list(), Qt::Key_Escape);
  EXPECT_EQ(editor->text(), "beta");
  grid->setCurrent(0, 2);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].text, "beta");
  EXPECT_EQ(completed[0].row, 2);
}

TEST_F(VardaGridTest, ShrinkingTheGridHidesTheEditor) {
  grid->setCurrent(1, 3);
  ASSERT_TRUE(grid->editorVisible());
  grid->inplaceEditor()->setText("gone");
  grid->inplaceEditor()->setModifiedSinceShown(true);
  grid->setRowCount(3);
  EXPECT_FALSE(grid->editorVisible());
  EXPECT_TRUE(completed.empty()); // its row no longer exists
  EXPECT_EQ(grid->row(), 2);
}

TEST_F(VardaGridTest, SelectCellEventCanRefuseAColumn) {
  grid->OnSelectCell = [](TVardaGrid &, int col, int, bool &canSelect) { canSelect = col == 1; };
  EXPECT_FALSE(grid->setCurrent(0, 2));
  EXPECT_TRUE(grid->setCurrent(1, 2));
  EXPECT_EQ(grid->col(), 1);
}

TEST_F(VardaGridTest, MaxEditLengthIsAdjustable) {
  grid->setMaxEditLength(10);
  grid->OnGetMaxEditLength = [](TVardaGrid &, int col, int, int &length) {
    if (col == 1)
      length = 4;
  };
  grid->setCurrent(1, 2);
  EXPECT_EQ(grid->inplaceEditor()->maxLength(), 4);
  grid->setCurrent(2, 1);
  EXPECT_EQ(grid->inplaceEditor()->maxLength(), 10);
}

} // namespace
