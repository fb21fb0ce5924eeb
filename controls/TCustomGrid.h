#pragma once
// A draw grid: columns and rows of cells painted by the subclass, fixed rows
// and columns that stay in place while the rest scrolls by whole columns and
// rows, a current cell, and columns the user can resize by dragging their
// border in the fixed rows. The table views and TVardaGrid build on it.

#include <QAbstractScrollArea>
#include <vector>

namespace kv {

class TCustomGrid : public QAbstractScrollArea {
  Q_OBJECT
public:
  enum TGridOption {
    goFixedVertLine = 0x1,
    goFixedHorzLine = 0x2,
    goVertLine = 0x4,
    goHorzLine = 0x8,
    goDrawFocusSelected = 0x20,
    goColSizing = 0x80,
    goEditing = 0x400,
    goTabs = 0x800, ///< Tab and Shift+Tab move from cell to cell (an editing grid)
    goRowSelect = 0x1000,
    goAlwaysShowEditor = 0x2000,
  };
  using TGridOptions = int;
  enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
  /// What a cell is drawn as.
  enum TGridDrawState { gdFixed = 0x1, gdSelected = 0x2, gdFocused = 0x4 };

  explicit TCustomGrid(QWidget *parent = nullptr);

  int colCount() const { return static_cast<int>(colWidths_.size()); }
  void setColCount(int count);
  int rowCount() const { return rowCount_; }
  void setRowCount(int count);
  int fixedCols() const { return fixedCols_; }
  void setFixedCols(int count);
  int fixedRows() const { return fixedRows_; }
  void setFixedRows(int count);
  int defaultColWidth() const { return defaultColWidth_; }
  /// Sets every column to the width.
  void setDefaultColWidth(int width);
  int defaultRowHeight() const { return defaultRowHeight_; }
  void setDefaultRowHeight(int height);
  int colWidth(int col) const;
  void setColWidth(int col, int width);
  int gridLineWidth() const { return 1; }
  TGridOptions options() const { return options_; }
  void setOptions(TGridOptions options);
  TScrollStyle scrollBars() const { return scrollBars_; }
  void setScrollBars(TScrollStyle style);

  /// First scrolled (non-fixed) column and row shown.
  int leftCol() const { return leftCol_; }
  void setLeftCol(int col);
  int topRow() const { return topRow_; }
  void setTopRow(int row);
  /// Columns and rows after the fixed ones that are at least partly visible.
  int visibleColCount() const;
  int visibleRowCount() const;

  /// The current cell.
  int col() const { return col_; }
  int row() const { return row_; }
  /// Moves the current cell there when selectCell allows it; answers whether it moved.
  bool setCurrent(int col, int row);
  void setCol(int col) { setCurrent(col, row_); }
  void setRow(int row) { setCurrent(col_, row); }

  /// The cell's rectangle in viewport coordinates (without its grid lines); empty when not shown.
  QRect cellRect(int col, int row) const;
  /// The cell under a viewport point; false outside every cell.
  bool cellAt(const QPoint &point, int &col, int &row) const;

  /// Repaints one cell.
  void invalidateCell(int col, int row);

protected:
  virtual void drawCell(QPainter &painter, int col, int row, const QRect &rect, int state);
  /// Asked before the current cell moves.
  virtual bool selectCell(int col, int row);
  /// After column widths changed (by the program or the user).
  virtual void colWidthsChanged() {}
  /// After LeftCol or TopRow changed.
  virtual void topLeftChanged() {}
  /// After ColCount or RowCount changed.
  virtual void sizeChanged(int oldColCount, int oldRowCount);
  /// After the current cell moved.
  virtual void currentChanged() {}

  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;

  /// Left edge of a column in viewport coordinates, or -1 when it is scrolled away.
  int colLeft(int col) const;
  int rowTop(int row) const;
  /// Moves so that the cell is shown.
  void scrollToCell(int col, int row);
  void updateScrollBars();

private:
  int fixedWidth() const;
  int fixedHeight() const;
  int maxLeftCol() const;
  int maxTopRow() const;
  /// Column whose right border lies under x in the fixed rows, or -1.
  int sizingColumnAt(const QPoint &point) const;

  std::vector<int> colWidths_;
  int rowCount_ = 5;
  int fixedCols_ = 1;
  int fixedRows_ = 1;
  int defaultColWidth_ = 64;
  int defaultRowHeight_ = 24;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine;
  TScrollStyle scrollBars_ = ssBoth;
  int leftCol_ = 1;
  int topRow_ = 1;
  int col_ = 1;
  int row_ = 1;
  int sizingCol_ = -1;
  int sizingStartX_ = 0;
  int sizingStartWidth_ = 0;
  bool updatingScrollBars_ = false;
};

} // namespace kv
