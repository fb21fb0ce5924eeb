#include "controls/TCustomGrid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kv {

namespace {
constexpr int kSizingMargin = 3; ///< pixels either side of a border that start a resize
}

TCustomGrid::TCustomGrid(QWidget *parent) : QAbstractScrollArea(parent) {
  colWidths_.assign(5, defaultColWidth_);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setBackgroundRole(QPalette::Base);
  updateScrollBars();
}

// --- Dimensions ------------------------------------------------------------

void TCustomGrid::setColCount(int count) {
  count = std::max(count, 0);
  const int oldCols = colCount();
  if (count == oldCols)
    return;
  colWidths_.resize(count, defaultColWidth_);
  if (fixedCols_ > count)
    fixedCols_ = count;
  sizeChanged(oldCols, rowCount_);
}

void TCustomGrid::setRowCount(int count) {
  count = std::max(count, 0);
  const int oldRows = rowCount_;
  if (count == oldRows)
    return;
  rowCount_ = count;
  if (fixedRows_ > count)
    fixedRows_ = count;
  sizeChanged(colCount(), oldRows);
}

void TCustomGrid::sizeChanged(int, int) {
  col_ = std::clamp(col_, fixedCols_, std::max(fixedCols_, colCount() - 1));
  row_ = std::clamp(row_, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, maxLeftCol()));
  topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, maxTopRow()));
  updateScrollBars();
  viewport()->update();
}

void TCustomGrid::setFixedCols(int count) {
  fixedCols_ = std::clamp(count, 0, colCount());
  leftCol_ = std::max(leftCol_, fixedCols_);
  col_ = std::max(col_, fixedCols_);
  sizeChanged(colCount(), rowCount_);
}

void TCustomGrid::setFixedRows(int count) {
  fixedRows_ = std::clamp(count, 0, rowCount_);
  topRow_ = std::max(topRow_, fixedRows_);
  row_ = std::max(row_, fixedRows_);
  sizeChanged(colCount(), rowCount_);
}

void TCustomGrid::setDefaultColWidth(int width) {
  defaultColWidth_ = std::max(width, 0);
  std::fill(colWidths_.begin(), colWidths_.end(), defaultColWidth_);
  updateScrollBars();
  viewport()->update();
  colWidthsChanged();
}

void TCustomGrid::setDefaultRowHeight(int height) {
  defaultRowHeight_ = std::max(height, 1);
  updateScrollBars();
  viewport()->update();
}

int TCustomGrid::colWidth(int col) const {
  return col >= 0 && col < colCount() ? colWidths_[col] : defaultColWidth_;
}

void TCustomGrid::setColWidth(int col, int width) {
  if (col < 0 || col >= colCount())
    return;
  width = std::max(width, 0);
  if (colWidths_[col] == width)
    return;
  colWidths_[col] = width;
  updateScrollBars();
  viewport()->update();
  colWidthsChanged();
}

void TCustomGrid::setOptions(TGridOptions options) {
  options_ = options;
  viewport()->update();
}

void TCustomGrid::setScrollBars(TScrollStyle style) {
  scrollBars_ = style;
  setHorizontalScrollBarPolicy(style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAsNeeded
                                                                        : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(style == ssVertical || style == ssBoth ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
  updateScrollBars();
}

// --- Geometry --------------------------------------------------------------

int TCustomGrid::fixedWidth() const {
  int width = 0;
  for (int c = 0; c < fixedCols_; ++c)
    width += colWidth(c) + gridLineWidth();
  return width;
}

int TCustomGrid::fixedHeight() const {
  return fixedRows_ * (defaultRowHeight_ + gridLineWidth());
}

int TCustomGrid::maxLeftCol() const {
  const int available = viewport()->width() - fixedWidth();
  int used = 0;
  int col = colCount() - 1;
  while (col >= fixedCols_) {
    used += colWidth(col) + gridLineWidth();
    if (used > available)
      break;
    --col;
  }
  return std::clamp(col + 1, fixedCols_, std::max(fixedCols_, colCount() - 1));
}

int TCustomGrid::maxTopRow() const {
  const int available = viewport()->height() - fixedHeight();
  const int fullRows = std::max(1, available / (defaultRowHeight_ + gridLineWidth()));
  return std::max(fixedRows_, rowCount_ - fullRows);
}

int TCustomGrid::colLeft(int col) const {
  if (col < 0 || col >= colCount())
    return -1;
  int x = 0;
  if (col < fixedCols_) {
    for (int c = 0; c < col; ++c)
      x += colWidth(c) + gridLineWidth();
    return x;
  }
  if (col < leftCol_)
    return -1;
  x = fixedWidth();
  for (int c = leftCol_; c < col; ++c)
    x += colWidth(c) + gridLineWidth();
  return x;
}

int TCustomGrid::rowTop(int row) const {
  if (row < 0 || row >= rowCount_)
    return -1;
  const int step = defaultRowHeight_ + gridLineWidth();
  if (row < fixedRows_)
    return row * step;
  if (row < topRow_)
    return -1;
  return fixedHeight() + (row - topRow_) * step;
}

QRect TCustomGrid::cellRect(int col, int row) const {
  const int x = colLeft(col);
  const int y = rowTop(row);
  if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
    return {};
  return QRect(x, y, colWidth(col), defaultRowHeight_);
}

bool TCustomGrid::cellAt(const QPoint &point, int &col, int &row) const {
  col = -1;
  row = -1;
  for (int c = 0; c < colCount(); ++c) {
    const int x = colLeft(c);
    if (x >= 0 && point.x() >= x && point.x() < x + colWidth(c) + gridLineWidth()) {
      col = c;
      break;
    }
  }
  const int step = defaultRowHeight_ + gridLineWidth();
  if (point.y() >= 0 && point.y() < fixedHeight()) {
    row = point.y() / step;
  } else if (point.y() >= fixedHeight()) {
    const int r = topRow_ + (point.y() - fixedHeight()) / step;
    row = r < rowCount_ ? r : -1;
  }
  return col >= 0 && row >= 0;
}

int TCustomGrid::visibleColCount() const {
  int x = fixedWidth();
  int count = 0;
  for (int c = leftCol_; c < colCount() && x < viewport()->width(); ++c) {
    x += colWidth(c) + gridLineWidth();
    ++count;
  }
  return count;
}

int TCustomGrid::visibleRowCount() const {
  const int available = viewport()->height() - fixedHeight();
  const int step = defaultRowHeight_ + gridLineWidth();
  return std::clamp((available + step - 1) / step, 0, std::max(0, rowCount_ - topRow_));
}

// --- Scrolling -------------------------------------------------------------

void TCustomGrid::setLeftCol(int col) {
  col = std::clamp(col, fixedCols_, std::max(fixedCols_, maxLeftCol()));
  if (col == leftCol_)
    return;
  leftCol_ = col;
  updateScrollBars();
  viewport()->update();
  topLeftChanged();
}

void TCustomGrid::setTopRow(int row) {
  row = std::clamp(row, fixedRows_, std::max(fixedRows_, maxTopRow()));
  if (row == topRow_)
    return;
  topRow_ = row;
  updateScrollBars();
  viewport()->update();
  topLeftChanged();
}

void TCustomGrid::updateScrollBars() {
  if (updatingScrollBars_)
    return;
  updatingScrollBars_ = true;
  horizontalScrollBar()->setRange(fixedCols_, std::max(fixedCols_, maxLeftCol()));
  horizontalScrollBar()->setPageStep(std::max(1, visibleColCount()));
  horizontalScrollBar()->setValue(leftCol_);
  verticalScrollBar()->setRange(fixedRows_, std::max(fixedRows_, maxTopRow()));
  verticalScrollBar()->setPageStep(std::max(1, visibleRowCount()));
  verticalScrollBar()->setValue(topRow_);
  updatingScrollBars_ = false;
}

void TCustomGrid::scrollContentsBy(int, int) {
  if (updatingScrollBars_)
    return;
  const int left = horizontalScrollBar()->value();
  const int top = verticalScrollBar()->value();
  bool changed = false;
  if (left != leftCol_) {
    leftCol_ = left;
    changed = true;
  }
  if (top != topRow_) {
    topRow_ = top;
    changed = true;
  }
  viewport()->update();
  if (changed)
    topLeftChanged();
}

void TCustomGrid::scrollToCell(int col, int row) {
  if (col >= fixedCols_) {
    if (col < leftCol_) {
      setLeftCol(col);
    } else {
      while (leftCol_ < col) {
        const int x = colLeft(col);
        if (x >= 0 && x + colWidth(col) <= viewport()->width())
          break;
        const int before = leftCol_;
        setLeftCol(leftCol_ + 1);
        if (leftCol_ == before)
          break;
      }
    }
  }
  if (row >= fixedRows_) {
    if (row < topRow_) {
      setTopRow(row);
    } else {
      const int step = defaultRowHeight_ + gridLineWidth();
      const int fullRows = std::max(1, (viewport()->height() - fixedHeight()) / step);
      if (row >= topRow_ + fullRows)
        setTopRow(row - fullRows + 1);
    }
  }
}

// --- Current cell ----------------------------------------------------------

bool TCustomGrid::selectCell(int, int) {
  return true;
}

bool TCustomGrid::setCurrent(int col, int row) {
  if (col < fixedCols_ || col >= colCount() || row < fixedRows_ || row >= rowCount_)
    return false;
  if (col == col_ && row == row_)
    return true;
  if (!selectCell(col, row))
    return false;
  invalidateCell(col_, row_);
  if (options_ & goRowSelect)
    viewport()->update();
  col_ = col;
  row_ = row;
  scrollToCell(col, row);
  invalidateCell(col_, row_);
  if (options_ & goRowSelect)
    viewport()->update();
  currentChanged();
  return true;
}

void TCustomGrid::invalidateCell(int col, int row) {
  const QRect rect = cellRect(col, row);
  if (!rect.isEmpty())
    viewport()->update(rect.adjusted(0, 0, gridLineWidth(), gridLineWidth()));
}

// --- Painting --------------------------------------------------------------

void TCustomGrid::drawCell(QPainter &, int, int, const QRect &, int) {}

void TCustomGrid::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  const QPalette &pal = palette();
  const QColor lineColor = pal.color(QPalette::Mid);
  const int width = viewport()->width();
  const int height = viewport()->height();
  auto visitRows = [&](auto &&visit) {
    for (int r = 0; r < fixedRows_ && r < rowCount_; ++r)
      visit(r);
    for (int r = topRow_; r < rowCount_; ++r) {
      if (rowTop(r) >= height)
        break;
      visit(r);
    }
  };
  auto visitCols = [&](auto &&visit) {
    for (int c = 0; c < fixedCols_ && c < colCount(); ++c)
      visit(c);
    for (int c = leftCol_; c < colCount(); ++c) {
      if (colLeft(c) >= width)
        break;
      visit(c);
    }
  };
  visitRows([&](int r) {
    visitCols([&](int c) {
      const QRect rect(colLeft(c), rowTop(r), colWidth(c), defaultRowHeight_);
      const bool fixed = c < fixedCols_ || r < fixedRows_;
      int state = fixed ? gdFixed : 0;
      const bool current = !fixed && r == row_ && ((options_ & goRowSelect) || c == col_);
      if (current) {
        state |= gdSelected;
        if (hasFocus())
          state |= gdFocused;
      }
      if (fixed)
        painter.fillRect(rect, pal.color(QPalette::Button));
      else if (current && (options_ & (goDrawFocusSelected | goRowSelect)))
        painter.fillRect(rect, pal.color(QPalette::Highlight));
      else
        painter.fillRect(rect, pal.color(QPalette::Base));
      painter.save();
      painter.setClipRect(rect);
      if (current && (options_ & (goDrawFocusSelected | goRowSelect)))
        painter.setPen(pal.color(QPalette::HighlightedText));
      else
        painter.setPen(pal.color(QPalette::Text));
      drawCell(painter, c, r, rect, state);
      painter.restore();
      const bool vertLine = fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine);
      const bool horzLine = fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine);
      painter.setPen(lineColor);
      if (vertLine)
        painter.drawLine(rect.right() + 1, rect.top(), rect.right() + 1, rect.bottom() + 1);
      if (horzLine)
        painter.drawLine(rect.left(), rect.bottom() + 1, rect.right() + 1, rect.bottom() + 1);
      if (current && hasFocus() && !(options_ & goRowSelect)) {
        painter.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
      }
    });
  });
}

void TCustomGrid::resizeEvent(QResizeEvent *event) {
  QAbstractScrollArea::resizeEvent(event);
  const int left = leftCol_;
  const int top = topRow_;
  leftCol_ = std::clamp(leftCol_, fixedCols_, std::max(fixedCols_, maxLeftCol()));
  topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, maxTopRow()));
  updateScrollBars();
  if (left != leftCol_ || top != topRow_)
    topLeftChanged();
}

// --- Mouse and keys ----------------------------------------------------------

int TCustomGrid::sizingColumnAt(const QPoint &point) const {
  if (!(options_ & goColSizing))
    return -1;
  if (point.y() >= fixedHeight())
    return -1;
  for (int c = 0; c < colCount(); ++c) {
    const int x = colLeft(c);
    if (x < 0)
      continue;
    const int border = x + colWidth(c);
    if (std::abs(point.x() - border) <= kSizingMargin)
      return c;
  }
  return -1;
}

void TCustomGrid::mousePressEvent(QMouseEvent *event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    const int sizing = sizingColumnAt(pos);
    if (sizing >= 0) {
      sizingCol_ = sizing;
      sizingStartX_ = pos.x();
      sizingStartWidth_ = colWidth(sizing);
      return;
    }
    int c, r;
    if (cellAt(pos, c, r))
      setCurrent(c, r);
  }
}

void TCustomGrid::mouseMoveEvent(QMouseEvent *event) {
  const QPoint pos = event->position().toPoint();
  if (sizingCol_ >= 0) {
    setColWidth(sizingCol_, std::max(1, sizingStartWidth_ + pos.x() - sizingStartX_));
    return;
  }
  viewport()->setCursor(sizingColumnAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TCustomGrid::mouseReleaseEvent(QMouseEvent *) {
  sizingCol_ = -1;
}

void TCustomGrid::keyPressEvent(QKeyEvent *event) {
  int c = col_;
  int r = row_;
  const int page = std::max(1, visibleRowCount() - 1);
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
  case Qt::Key_Left:
    c = std::max(fixedCols_, c - 1);
    break;
  case Qt::Key_Right:
    c = std::min(colCount() - 1, c + 1);
    break;
  case Qt::Key_Up:
    r = std::max(fixedRows_, r - 1);
    break;
  case Qt::Key_Down:
    r = std::min(rowCount_ - 1, r + 1);
    break;
  case Qt::Key_PageUp:
    r = std::max(fixedRows_, r - page);
    break;
  case Qt::Key_PageDown:
    r = std::min(rowCount_ - 1, r + page);
    break;
  case Qt::Key_Home:
    if (ctrl)
      r = fixedRows_;
    else
      c = fixedCols_;
    break;
  case Qt::Key_End:
    if (ctrl)
      r = rowCount_ - 1;
    else
      c = colCount() - 1;
    break;
  default:
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  setCurrent(c, r);
  event->accept();
}

} // namespace kv
