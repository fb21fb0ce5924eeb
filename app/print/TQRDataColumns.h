#pragma once
// The printable table of a data sheet's columns: two title rows, the data
// rows and four statistics rows (maximum, minimum, average, sum), each cell
// filled with its row kind's colour and framed. It measures its column widths
// once and then draws any row on demand, so a sheet of any length is printed
// row by row without holding its rows.

#include <QColor>
#include <QFont>
#include <QString>

#include <vector>

class QPainter;
class QPaintDevice;

namespace kv {

class TDataSheet;
class TValues;

class TQRDataColumns {
public:
  TQRDataColumns();

  enum TRowKind { rkTitle, rkData, rkStatistics };

  QColor Color = Qt::white; ///< background of the element
  QFont Font;
  QColor DataColor = Qt::white;
  QFont DataFont;
  QColor StatisticsColor = QColor(192, 192, 192);
  QFont StatisticsFont;
  QColor TitleColor = QColor(128, 128, 128);
  QFont TitleFont;
  /// The text colours of the three fonts.
  QColor DataFontColor = Qt::black;
  QColor StatisticsFontColor = Qt::black;
  QColor TitleFontColor = Qt::white;
  bool PrintData = true;
  bool PrintStatistics = true;
  bool PrintTitle = true;
  /// Inner spacing of a cell on each side, in tenths of a millimetre.
  int ColSpacing = 10;

  /// Lists the time column and every column printed with its data.
  void setDataSheet(const TDataSheet &sheet);
  int colCount() const { return static_cast<int>(columns_.size()); }
  TValues *column(int index) const { return columns_.at(static_cast<std::size_t>(index)); }
  /// Data rows: the number of values of the first time column.
  int dataRowCount() const;
  /// Every row the table prints: titles, data, statistics.
  int rowCount() const;

  /// A row's kind and its index within the kind.
  void rowKind(int row, TRowKind &kind, int &index) const;
  /// The text and alignment of a cell (empty when it cannot be computed).
  QString cellText(int col, int row, Qt::Alignment &alignment) const;
  /// The widest text of a column, that sets its width.
  QString columnMaxText(int col) const;

  /// Measures the row height and the column widths on the device that will be printed on.
  void prepare(QPaintDevice *device);
  double rowHeight() const { return rowHeight_; }
  double width() const;
  /// Draws one row with its top-left corner at (x, y), clipped to maxWidth.
  void drawRow(QPainter &painter, int row, double x, double y, double maxWidth) const;

private:
  const QFont &fontOf(TRowKind kind) const;
  const QColor &colorOf(TRowKind kind) const;
  const QColor &fontColor(TRowKind kind) const;

  std::vector<TValues *> columns_;
  std::vector<double> widths_; ///< text width of each column in device pixels
  double spacing_ = 0.0;       ///< ColSpacing in device pixels
  double rowHeight_ = 0.0;
  QPaintDevice *device_ = nullptr;
};

} // namespace kv
