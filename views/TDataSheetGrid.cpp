/*
 * Shows a data sheet as two grids built on one base class that observes the sheet through a link:
 * a table with title and unit rows over one row per time row, and a statistics strip. The link's
 * notices call layOut, which sets the column count from the sheet; the table then sets its rows,
 * widens columns to fit their texts and lays out each attached strip. An attached strip copies the
 * table's sheet, column count, widths and left column on every layout, so it scrolls with the
 * table. The table holds its strips by QPointer and a strip detaches itself when destroyed, so
 * either may go first. A click on the current cell or the space key flips that statistic in the
 * column's print options.
 */
#include "views/TDataSheetGrid.h"

#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace kv {

namespace {

// The cut is by characters and happens before both measuring and drawing, so fitting and painting
// see the same text; a 60-character title keeps its first 50.
QString cutText(const QString &text) {
  return text.left(TCustomDataSheetGrid::kMaxCellText);
}

/// The print option of a statistic row, or -1.
int statisticOption(int statistic) {
  // The header row (statistic -1) and rows past the sum map to -1, which makes isMarked false and
  // toggleMark do nothing.
  switch (statistic) {
  case TDataSheetStatusGrid::srMax:
    return vpoMax;
  case TDataSheetStatusGrid::srMin:
    return vpoMin;
  case TDataSheetStatusGrid::srAverage:
    return vpoAverage;
  case TDataSheetStatusGrid::srSum:
    return vpoSum;
  default:
    return -1;
  }
}

/// Room left and right of a cell's text when columns are fitted to their texts.
constexpr int kCellMargin = 4;

/// Right-aligned `margin` pixels from the right edge, or left-aligned, on a baseline `lift` above the
/// bottom. A text wider than its cell ends in an ellipsis, so that a cut never passes for a whole value.
void drawCellText(QPainter &painter, const QRect &rect, const QString &whole, bool rightAligned, int margin,
                  int lift) {
  const QFontMetrics metrics = painter.fontMetrics();
  // Measured once; only a text that does not fit is elided (and measured again).
  const int room = std::max(0, rect.width() - margin);
  int width = metrics.horizontalAdvance(whole);
  QString text = whole;
  if (width > room) {
    text = metrics.elidedText(whole, Qt::ElideRight, room);
    width = metrics.horizontalAdvance(text);
  }
  // The table lifts the baseline 2 pixels; the strip lifts it by its font's descent.
  const int baseline = rect.bottom() - lift;
  const int x = rightAligned ? rect.right() - margin - width : rect.left() + margin;
  painter.drawText(QPoint(x, baseline), text);
}

} // namespace

// --- TCustomDataSheetGrid ----------------------------------------------------

void TCustomDataSheetGrid::Link::sheetChanged(TDataSheet &) {
  // Releases the wait cursor that sheetChanging set once the sheet's change is done.
  grid_.waitCursor_.reset();
  grid_.layOut();
}

void TCustomDataSheetGrid::Link::sheetChanging(TDataSheet &) {
  // Only one cursor is kept, however many changing notices arrive before the change ends.
  if (!grid_.waitCursor_)
    grid_.waitCursor_.emplace();
}

void TCustomDataSheetGrid::Link::columnChanged(TValues &, int operation) {
  // A column is announced before it leaves the sheet; lay out as without it.
  if (operation == coRemoving)
    ++grid_.removing_;
  // removing_ is raised only around this layout, so sheetColumnCount leaves out the announced
  // column here; afterwards the sheet no longer holds it.
  grid_.layOut();
  if (operation == coRemoving)
    --grid_.removing_;
}

TCustomDataSheetGrid::TCustomDataSheetGrid(QWidget *parent) : TCustomGrid(parent) {
  setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goDrawFocusSelected | goColSizing);
  // Two columns, the time column and one empty one, before any sheet is set.
  setColCount(2);
  setDefaultRowHeight(designHeight(16, font()));
  setDefaultColWidth(designWidth(80, font()));
  setColWidth(0, firstColumnWidth());
}

int TCustomDataSheetGrid::firstColumnWidth() const {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (int month = 1; month <= 12; ++month) {
    // The day and the late time of day stay fixed, so only the month changes the text; the widest
    // of the twelve sets the width.
    const QString text = FormatDateTime(QStringLiteral("ddddd tt"), encodeDate(2026, month, 28) + 0.9999);
    widest = std::max(widest, metrics.horizontalAdvance(text));
  }
  // The design width scaled to the font is a floor; a wider date text widens column 0, with a
  // margin on each side.
  return std::max(designWidth(kFirstColumnWidth, font()), widest + 2 * kCellMargin);
}

TCustomDataSheetGrid::~TCustomDataSheetGrid() {
  // Unregistering keeps the sheet from notifying a link that is being destroyed.
  if (TDataSheet *sheet = dataSheet())
    sheet->unregisterLink(&link_);
}

void TCustomDataSheetGrid::setDataSheet(TDataSheet *sheet) {
  // Setting the same sheet again registers nothing and lays out nothing.
  if (sheet == dataSheet())
    return;
  if (TDataSheet *old = dataSheet())
    old->unregisterLink(&link_);
  if (sheet)
    sheet->registerLink(&link_);
  layOut();
}

int TCustomDataSheetGrid::sheetColumnCount() const {
  const TDataSheet *sheet = dataSheet();
  // removing_ is nonzero only while a coRemoving notice is handled.
  return sheet ? sheet->columnCount() - removing_ : 0;
}

void TCustomDataSheetGrid::layOut() {
  // A sheet with only its time column, or no sheet, still gets two columns.
  setColCount(sheetColumnCount() > 1 ? sheetColumnCount() : 2);
}

void TCustomDataSheetGrid::colWidthsChanged() {
  // setColWidth below notifies again; the guard stops that recursion. A column 0 resized by hand
  // snaps back to firstColumnWidth.
  if (widthGuard_)
    return;
  widthGuard_ = true;
  setColWidth(0, firstColumnWidth());
  widthGuard_ = false;
}

// --- TDataSheetGrid ----------------------------------------------------------

TDataSheetGrid::TDataSheetGrid(QWidget *parent) : TCustomDataSheetGrid(parent) {
  setRowCount(3);
  setFixedRows(2);
  setFixedCols(1);
}

TDataSheetGrid::~TDataSheetGrid() {
  // The list is cleared before the strips are told, so none of them lays out against this grid
  // again; each returns to its own header row and scroll bars.
  const auto grids = statusGrids_;
  statusGrids_.clear();
  for (const QPointer<TDataSheetStatusGrid> &grid : grids)
    if (grid)
      grid->dataGridGone();
}

void TDataSheetGrid::attachStatusGrid(TDataSheetStatusGrid *grid) {
  // Null and repeated attachments are ignored.
  if (!grid || std::find(statusGrids_.begin(), statusGrids_.end(), grid) != statusGrids_.end())
    return;
  statusGrids_.emplace_back(grid);
}

void TDataSheetGrid::detachStatusGrid(TDataSheetStatusGrid *grid) {
  // Also drops strips already destroyed.
  std::erase_if(statusGrids_, [grid](const QPointer<TDataSheetStatusGrid> &g) { return !g || g == grid; });
}

void TDataSheetGrid::layOutStatusGrids() {
  // Iterates a copy, so a strip whose layout changes the list does not disturb the loop.
  const auto grids = statusGrids_;
  for (const QPointer<TDataSheetStatusGrid> &grid : grids)
    if (grid)
      grid->layOut();
}

void TDataSheetGrid::layOut() {
  TCustomDataSheetGrid::layOut();
  const TDataSheet *sheet = dataSheet();
  // Two header rows plus one per row of column 0; 100 rows give 102. Without value columns, one
  // empty row below the fixed rows.
  if (sheet && sheetColumnCount() > 1)
    setRowCount(sheet->column(0)->size() + 2);
  else
    setRowCount(fixedRows() + 1);
  // The current cell returns to the first body cell after every layout.
  setCurrent(fixedCols(), fixedRows());
  fitColumnsToTexts();
  layOutStatusGrids();
  viewport()->update();
}

void TDataSheetGrid::fitColumnsToTexts() {
  const TDataSheet *sheet = dataSheet();
  if (!sheet)
    return;
  const QFontMetrics metrics(font());
  QFont bold = font();
  bold.setBold(true); // the statistics strip draws its values bold
  const QFontMetrics boldMetrics(bold);
  // Column 0 keeps its own width, and columns only grow here: one already wide enough is left
  // alone.
  for (int c = 1; c < colCount() && c < sheet->columnCount(); ++c) {
    const TValues *column = sheet->column(c);
    if (!column)
      continue;
    int needed = std::max(metrics.horizontalAdvance(cutText(column->title())),
                          metrics.horizontalAdvance(cutText(column->valueUnit())));
    // Statistics are measured bold, as the strip draws them, so a strip following these widths
    // fits its values.
    for (int statistic = TDataSheetStatusGrid::srMax; statistic <= TDataSheetStatusGrid::srSum; ++statistic)
      needed = std::max(needed, boldMetrics.horizontalAdvance(
                                    cutText(TDataSheetStatusGrid::statisticText(*column, statistic))));
    needed += 2 * kCellMargin;
    if (colWidth(c) < needed)
      setColWidth(c, needed);
  }
}

QString TDataSheetGrid::cellText(int col, int row) const {
  const TDataSheet *sheet = dataSheet();
  const TValues *column = sheet ? sheet->column(col) : nullptr;
  if (!column)
    return QString();
  if (row == 0)
    return column->title();
  if (row == 1)
    return column->valueUnit();
  // Row 2 is the sheet's row 0; rows past the column's size stay blank.
  const int r = row - 2;
  return r >= 0 && r < column->size() ? column->valueText(r) : QString();
}

void TDataSheetGrid::drawCell(QPainter &painter, int col, int row, const QRect &rect, int) {
  // Titles and the time column are left-aligned with margin 4; units and values right-aligned with
  // margin 2.
  const bool rightAligned = row >= 1 && col >= 1;
  drawCellText(painter, rect, cutText(cellText(col, row)), rightAligned, rightAligned ? 2 : 4, 2);
}

void TDataSheetGrid::colWidthsChanged() {
  TCustomDataSheetGrid::colWidthsChanged();
  layOutStatusGrids();
}

void TDataSheetGrid::topLeftChanged() {
  layOutStatusGrids();
}

// --- TDataSheetStatusGrid ----------------------------------------------------

TDataSheetStatusGrid::TDataSheetStatusGrid(QWidget *parent) : TCustomDataSheetGrid(parent) {
  setOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing);
  // Until a colour is set, marked cells fill with the base colour like unmarked ones.
  printOptColor_ = palette().color(QPalette::Base);
  labels_ = Translate(labels_, kLabelsTextNumber);
  setRowCount(5);
  setFixedRows(1);
  setFixedCols(1);
}

TDataSheetStatusGrid::~TDataSheetStatusGrid() {
  if (syncDataGrid_)
    syncDataGrid_->detachStatusGrid(this);
}

void TDataSheetStatusGrid::setLabels(const QString &labels) {
  labels_ = labels;
  viewport()->update();
}

void TDataSheetStatusGrid::setPrintOptColor(const QColor &color) {
  printOptColor_ = color;
  viewport()->update();
}

void TDataSheetStatusGrid::setSyncDataGrid(TDataSheetGrid *grid) {
  if (syncDataGrid_ == grid)
    return;
  if (syncDataGrid_)
    syncDataGrid_->detachStatusGrid(this);
  syncDataGrid_ = grid;
  if (grid) {
    grid->attachStatusGrid(this);
    // Attached, the strip has one row per statistic and no header, and no scroll bars because the
    // table's scrolling moves it.
    setFixedRows(0);
    setRowCount(4);
    setScrollBars(ssNone);
    setDataSheet(grid->dataSheet());
  } else {
    // Detached, a header row of titles sits above the four statistic rows.
    setRowCount(5);
    setFixedRows(1);
    setScrollBars(ssBoth);
  }
  layOut();
}

void TDataSheetStatusGrid::dataGridGone() {
  // The table's destructor has already dropped this strip from its list, so nothing is detached
  // here.
  syncDataGrid_ = nullptr;
  setRowCount(5);
  setFixedRows(1);
  setScrollBars(ssBoth);
  layOut();
}

void TDataSheetStatusGrid::layOut() {
  TCustomDataSheetGrid::layOut();
  if (TDataSheetGrid *grid = syncDataGrid_) {
    if (grid->dataSheet() != dataSheet())
      setDataSheet(grid->dataSheet()); // lays out again
    // After the base layout set the count from the sheet, the table's count wins, so both grids
    // have the same columns.
    setColCount(grid->colCount());
    for (int c = 0; c < grid->colCount(); ++c)
      if (colWidth(c) != grid->colWidth(c))
        setColWidth(c, grid->colWidth(c));
    // Keeps the strip scrolled horizontally with the table.
    setLeftCol(grid->leftCol());
  }
  viewport()->update();
}

QString TDataSheetStatusGrid::cellText(int col, int row) const {
  // -1 on a detached strip's header row, 0 to 3 on the statistic rows.
  const int statistic = row - fixedRows();
  if (col == 0)
    return statistic >= 0 ? labels_.section(QLatin1Char('|'), statistic, statistic) : QString();
  const TDataSheet *sheet = dataSheet();
  const TValues *column = sheet ? sheet->column(col) : nullptr;
  if (!column)
    return QString();
  if (statistic < 0)
    return column->maximum() < column->minimum() ? QString() : column->title();
  return statisticText(*column, statistic);
}

QString TDataSheetStatusGrid::statisticText(const TValues &column, int statistic) {
  if (column.maximum() < column.minimum())
    return QString();
  // Each column's own decimals: with 2, a maximum of 3.14159 shows as "3.14".
  const int decimals = column.effectiveDecimals();
  switch (statistic) {
  case srMax:
    return Format(QStringLiteral("%.*f"), {decimals, column.maximum()});
  case srMin:
    return Format(QStringLiteral("%.*f"), {decimals, column.minimum()});
  case srAverage:
    return Format(QStringLiteral("%.*f"), {decimals, column.average()});
  case srSum:
    return Format(QStringLiteral("%.*f"), {decimals, column.sum()});
  default:
    return QString();
  }
}

bool TDataSheetStatusGrid::isMarked(int col, int row) const {
  const TDataSheet *sheet = dataSheet();
  const TValues *column = sheet ? sheet->column(col) : nullptr;
  const int option = statisticOption(row - fixedRows());
  if (!column || option < 0)
    return false;
  return (column->printOptions() & printOption(static_cast<TValuesPrintOption>(option))) != 0;
}

void TDataSheetStatusGrid::toggleMark(int col, int row) {
  TDataSheet *sheet = dataSheet();
  TValues *column = sheet ? sheet->column(col) : nullptr;
  const int option = statisticOption(row - fixedRows());
  if (!column || option < 0)
    return;
  // XOR flips only this statistic's bit; only the one cell is repainted.
  column->setPrintOptions(column->printOptions() ^ printOption(static_cast<TValuesPrintOption>(option)));
  invalidateCell(col, row);
}

void TDataSheetStatusGrid::drawCell(QPainter &painter, int col, int row, const QRect &rect, int) {
  const bool marked = isMarked(col, row);
  const bool dataCell = col >= 1 && row >= fixedRows();
  // Only body rows are filled; header cells keep the grid's own drawing.
  if (row >= fixedRows())
    painter.fillRect(rect, marked ? printOptColor_ : palette().color(QPalette::Base));
  if (dataCell && !marked)
    return; // only marked statistics are shown
  QFont font = painter.font();
  font.setBold(dataCell);
  painter.setFont(font);
  painter.setPen(palette().color(QPalette::Text));
  drawCellText(painter, rect, cutText(cellText(col, row)), dataCell, dataCell ? 2 : 4,
               painter.fontMetrics().descent());
}

void TDataSheetStatusGrid::mousePressEvent(QMouseEvent *event) {
  TCustomDataSheetGrid::mousePressEvent(event);
  int c, r;
  // Toggles only when the pressed cell is the current one after the base handler has run.
  if (event->button() == Qt::LeftButton && cellAt(event->position().toPoint(), c, r) && c == col() &&
      r == row())
    toggleMark(c, r);
}

void TDataSheetStatusGrid::keyPressEvent(QKeyEvent *event) {
  // Space flips the mark and is not passed on to the base grid.
  if (event->key() == Qt::Key_Space) {
    toggleMark(col(), row());
    event->accept();
    return;
  }
  TCustomDataSheetGrid::keyPressEvent(event);
}

} // namespace kv
