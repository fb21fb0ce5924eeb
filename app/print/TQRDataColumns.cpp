/*
 * Turns a data sheet into a printable table whose rows are worked out on demand. setDataSheet
 * picks the columns. prepare must then run on the target device to measure row height and column
 * widths in its pixels. drawRow then uses those sizes, together with rowKind and cellText, to draw
 * any single row. Rows are numbered across three optional blocks: two title rows, one row per time
 * value and four statistics rows.
 */
#include "app/print/TQRDataColumns.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "data/TValues.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "views/TDataSheetGrid.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <exception>

namespace kv {

namespace {

QFont arial(int points) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(points);
  return font;
}

// The three tables run in parallel, indexed by statistics row: label, translation number and the
// print option that enables that statistic for a column.
const char *const kStatisticLabels[4] = {"Max", "Min", "Average", "Sum"};
constexpr int kStatisticNumbers[4] = {2210, 2211, 2212, 2213};
constexpr int kStatisticOptions[4] = {vpoMax, vpoMin, vpoAverage, vpoSum};

bool isTimeColumn(const TValues *column) {
  return dynamic_cast<const TTimeValues *>(column) != nullptr;
}

} // namespace

TQRDataColumns::TQRDataColumns()
    : Font(arial(8)), DataFont(arial(8)), StatisticsFont(arial(8)), TitleFont(arial(8)) {}

void TQRDataColumns::setDataSheet(const TDataSheet &sheet) {
  columns_.clear();
  // The time column is placed first, wherever it sits in the sheet, and the loop skips it so that
  // it appears only once.
  if (TTimeValues *time = sheet.timeColumn())
    columns_.push_back(time);
  for (int i = 0; i < sheet.columnCount(); ++i) {
    TValues *column = sheet.column(i);
    // A value column is included only when its print options hold the data option; null entries
    // are skipped.
    if (column && !isTimeColumn(column) && (column->printOptions() & printOption(vpoData)))
      columns_.push_back(column);
  }
}

int TQRDataColumns::dataRowCount() const {
  // Only the first time column counts. A sheet without one prints no data rows, and a negative
  // size is clamped to zero.
  for (TValues *column : columns_)
    if (isTimeColumn(column))
      return std::max(0, column->size());
  return 0;
}

int TQRDataColumns::rowCount() const {
  return (PrintTitle ? 2 : 0) + (PrintData ? dataRowCount() : 0) + (PrintStatistics ? 4 : 0);
}

// Example with all blocks on and 10 data rows: row 1 is title 1, row 2 is data 0 and row 12 is
// statistics 0. Rows past the statistics block fall through as statistics with index 4 or more.
void TQRDataColumns::rowKind(int row, TRowKind &kind, int &index) const {
  if (PrintTitle) {
    if (row < 2) {
      kind = rkTitle;
      index = row;
      return;
    }
    row -= 2;
  }
  if (PrintData) {
    const int n = dataRowCount();
    if (row < n) {
      kind = rkData;
      index = row;
      return;
    }
    row -= n;
  }
  kind = rkStatistics;
  index = row;
}

QString TQRDataColumns::cellText(int col, int row, Qt::Alignment &alignment) const {
  const TValues *column = columns_.at(static_cast<std::size_t>(col));
  const bool time = isTimeColumn(column);
  TRowKind kind;
  int index;
  rowKind(row, kind, index);
  // Any exception while reading a column's text leaves the cell empty and the table keeps
  // printing.
  try {
    switch (kind) {
    case rkTitle:
      alignment = Qt::AlignHCenter;
      return index == 0 ? column->title() : column->valueUnit();
    case rkData:
      alignment = time ? Qt::AlignLeft : Qt::AlignRight;
      return column->valueText(index);
    case rkStatistics:
      if (index < 0 || index > 3)
        return QString();
      // The time column carries the statistics labels rather than statistics of its own.
      if (time) {
        alignment = Qt::AlignLeft;
        return Translate(QString::fromLatin1(kStatisticLabels[index]), kStatisticNumbers[index]);
      }
      alignment = Qt::AlignRight;
      if (!(column->printOptions() & printOption(static_cast<TValuesPrintOption>(kStatisticOptions[index]))))
        return QString();
      // Empty for a column without any valid row.
      return TDataSheetStatusGrid::statisticText(*column, index);
    }
  } catch (const std::exception &) {
  } catch (...) {
  }
  return QString();
}

// The candidates depend on the column. The time column adds a sample current date and time and,
// when statistics are printed, the labels. Other columns add their four statistic texts, and data
// values themselves are not measured.
QString TQRDataColumns::columnMaxText(int col) const {
  const TValues *column = columns_.at(static_cast<std::size_t>(col));
  QStringList texts{column->title(), column->valueUnit()};
  if (isTimeColumn(column)) {
    texts << FormatDateTime(QStringLiteral("ddddd tt"), nowLocal());
    if (PrintStatistics)
      for (int i = 0; i < 4; ++i)
        texts << Translate(QString::fromLatin1(kStatisticLabels[i]), kStatisticNumbers[i]);
  } else {
    for (int i = 0; i < 4; ++i)
      texts << TDataSheetStatusGrid::statisticText(*column, i);
  }
  QString widest;
  // This pick uses metrics without a device; prepare then measures the chosen text on the device.
  const QFontMetricsF metrics(DataFont);
  for (const QString &text : texts)
    if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
      widest = text;
  return widest;
}

void TQRDataColumns::prepare(QPaintDevice *device) {
  device_ = device;
  // Tenths of a millimetre to pixels: with ColSpacing 10 at 600 dpi, 1 mm gives about 23.6 pixels.
  spacing_ = ColSpacing / 10.0 * device->logicalDpiX() / 25.4;
  const QFontMetricsF dataMetrics(DataFont, device);
  const QFontMetricsF titleMetrics(TitleFont, device);
  const QFontMetricsF statisticsMetrics(StatisticsFont, device);
  // The row is as tall as the tallest of the three fonts, plus a quarter of the data font's height
  // as padding.
  rowHeight_ = std::max({dataMetrics.height(), titleMetrics.height(), statisticsMetrics.height()}) +
               dataMetrics.height() * 0.25;
  widths_.assign(columns_.size(), 0.0);
  for (int c = 0; c < colCount(); ++c) {
    // Measured in the widest of the three fonts, so that a bold title fits too.
    const QString text = columnMaxText(c);
    widths_[static_cast<std::size_t>(c)] =
        std::max({dataMetrics.horizontalAdvance(text), titleMetrics.horizontalAdvance(text),
                  statisticsMetrics.horizontalAdvance(text),
                  titleMetrics.horizontalAdvance(column(c)->title()),
                  titleMetrics.horizontalAdvance(column(c)->valueUnit())}) +
        1.0;
  }
}

double TQRDataColumns::width() const {
  double total = 0.0;
  for (double w : widths_)
    total += w + 2 * spacing_;
  return total;
}

const QFont &TQRDataColumns::fontOf(TRowKind kind) const {
  return kind == rkTitle ? TitleFont : kind == rkData ? DataFont : StatisticsFont;
}

const QColor &TQRDataColumns::colorOf(TRowKind kind) const {
  return kind == rkTitle ? TitleColor : kind == rkData ? DataColor : StatisticsColor;
}

const QColor &TQRDataColumns::fontColor(TRowKind kind) const {
  return kind == rkTitle ? TitleFontColor : kind == rkData ? DataFontColor : StatisticsFontColor;
}

void TQRDataColumns::drawRow(QPainter &painter, int row, double x, double y, double maxWidth) const {
  TRowKind kind;
  int index;
  rowKind(row, kind, index);
  const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  const double used = std::min(width(), maxWidth);
  painter.save();
  painter.setClipRect(QRectF(x, y, maxWidth, rowHeight_ + 1));
  painter.fillRect(QRectF(x, y, used, rowHeight_), Color);
  painter.setFont(fontOf(kind));
  const QPen textPen(fontColor(kind));
  double left = x;
  // Columns stop once the next one would start past maxWidth, and the clip cuts the last cell
  // drawn.
  for (int c = 0; c < colCount() && left < x + maxWidth; ++c) {
    // In right-to-left layouts the last column is drawn first, at the left, and left and right
    // alignments are swapped.
    const int drawn = rightToLeft ? colCount() - 1 - c : c;
    const double cellWidth = widths_[static_cast<std::size_t>(drawn)] + 2 * spacing_;
    const QRectF cell(left, y, cellWidth, rowHeight_);
    painter.fillRect(cell, colorOf(kind));
    Qt::Alignment alignment = Qt::AlignLeft;
    const QString text = cellText(drawn, row, alignment);
    if (!text.isEmpty()) {
      if (rightToLeft && alignment != Qt::AlignHCenter)
        alignment = alignment == Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft;
      painter.setPen(textPen);
      painter.drawText(cell.adjusted(spacing_, 0, -spacing_, 0),
                       static_cast<int>(alignment | Qt::AlignVCenter), text);
    }
    // A pen of width zero gives a cosmetic frame one device pixel wide.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell);
    left += cellWidth;
  }
  painter.restore();
}

} // namespace kv
