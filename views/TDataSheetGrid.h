#pragma once
// The table views of the data sheet: a read-only grid with one column per
// sheet column (titles and units in two header rows, one row per time row),
// and the statistics strip under it (maximum, minimum, average, sum of each
// column) that follows the table's column widths and scrolling and lets the
// user mark which statistics are printed. Both observe the sheet through a
// TDataSheetLink.

#include "controls/TCustomGrid.h"
#include "data/TDataSheet.h"
#include "platform/WaitCursor.h"

#include <QColor>
#include <QPointer>
#include <optional>
#include <vector>

namespace kv {

class TCustomDataSheetGrid : public TCustomGrid {
  Q_OBJECT
public:
  /// The time column's width in the design, for its 8-point font.
  static constexpr int kFirstColumnWidth = 120;
  /// Cell texts are cut to this many characters.
  static constexpr int kMaxCellText = 50;

  explicit TCustomDataSheetGrid(QWidget *parent = nullptr);
  ~TCustomDataSheetGrid() override;

  /// The shown sheet (not owned); nullptr when none or when it was destroyed.
  TDataSheet *dataSheet() const { return link_.sheet(); }
  void setDataSheet(TDataSheet *sheet);

  /// Text of a cell as it is drawn (before cutting).
  virtual QString cellText(int col, int row) const = 0;

  /// Column count from the sheet (2 for a sheet without value columns).
  virtual void layOut();
  /// The time column's width: the design's, scaled to the font, and never
  /// narrower than a whole date and time of the longest month name.
  int firstColumnWidth() const;

protected:
  void colWidthsChanged() override;
  /// Columns of the sheet as the grid shows them: a column being removed no longer counts.
  int sheetColumnCount() const;

private:
  class Link : public TDataSheetLink {
  public:
    explicit Link(TCustomDataSheetGrid &grid) : grid_(grid) {}
    void sheetChanged(TDataSheet &sheet) override;
    void sheetChanging(TDataSheet &sheet) override;
    void columnChanged(TValues &column, int operation) override;

  private:
    TCustomDataSheetGrid &grid_;
  };

  Link link_{*this};
  std::optional<TWaitCursor> waitCursor_;
  bool widthGuard_ = false;
  int removing_ = 0; ///< columns announced as removed but still in the sheet
};

class TDataSheetStatusGrid;

class TDataSheetGrid : public TCustomDataSheetGrid {
  Q_OBJECT
public:
  explicit TDataSheetGrid(QWidget *parent = nullptr);
  ~TDataSheetGrid() override;

  QString cellText(int col, int row) const override;
  void layOut() override;

  void attachStatusGrid(TDataSheetStatusGrid *grid);
  void detachStatusGrid(TDataSheetStatusGrid *grid);

protected:
  void drawCell(QPainter &painter, int col, int row, const QRect &rect, int state) override;
  void colWidthsChanged() override;
  void topLeftChanged() override;

private:
  void layOutStatusGrids();
  /// Widens value columns whose title, unit or statistics would not fit.
  void fitColumnsToTexts();

  std::vector<QPointer<TDataSheetStatusGrid>> statusGrids_;
};

class TDataSheetStatusGrid : public TCustomDataSheetGrid {
  Q_OBJECT
public:
  /// The text of a statistic row (TStatisticRow) of a column; empty without statistics.
  static QString statisticText(const TValues &column, int statistic);

  /// Statistic rows counted from the first non-fixed row.
  enum TStatisticRow { srMax = 0, srMin = 1, srAverage = 2, srSum = 3 };
  /// Text number of the default labels, translated when the strip is created.
  static constexpr int kLabelsTextNumber = 18121;

  explicit TDataSheetStatusGrid(QWidget *parent = nullptr);
  ~TDataSheetStatusGrid() override;

  QString labels() const { return labels_; }
  void setLabels(const QString &labels);
  TDataSheetGrid *syncDataGrid() const { return syncDataGrid_; }
  /// Follows the table: same sheet, no fixed rows, no scroll bars; without
  /// one the strip has a header row and its own scroll bars.
  void setSyncDataGrid(TDataSheetGrid *grid);
  QColor printOptColor() const { return printOptColor_; }
  void setPrintOptColor(const QColor &color);

  /// Whether the column's print options hold the statistic of the row.
  bool isMarked(int col, int row) const;
  /// Adds or removes the statistic of the row in the column's print options.
  void toggleMark(int col, int row);

  QString cellText(int col, int row) const override;
  void layOut() override;

protected:
  void drawCell(QPainter &painter, int col, int row, const QRect &rect, int state) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  friend class TDataSheetGrid;
  void dataGridGone();

  QString labels_ = QStringLiteral("Max|Min|Average|Sum");
  QPointer<TDataSheetGrid> syncDataGrid_;
  QColor printOptColor_;
};

} // namespace kv
