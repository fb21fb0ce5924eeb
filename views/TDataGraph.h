#pragma once
// The graph of the main window: the graph engine bound to the data sheet.
// Every value column can be a curve (TDataGraphSeries) drawn from its rows'
// average, minimum and maximum; the time column's window follows the time
// axis, so zooming or panning makes the sheet recalculate its rows; value
// axes pick themselves by unit and scale to the columns' statistics. Also
// the graph block of presentations.

#include "data/TDataSheet.h"
#include "views/TCustomGraph.h"

#include <memory>
#include <vector>

namespace kv {

class TCustomDataGraph;

/// A curve bound to a value column of the sheet.
class TDataGraphSeries : public TGraphSeries {
public:
  explicit TDataGraphSeries(TCustomGraph *graph);

  /// The bound column while it belongs to the graph's sheet, else nullptr
  /// (a sheet that went away or was replaced leaves no dangling column).
  TValues *column() const;
  /// Binds the curve to a column (nullptr: unbound, no axis, not drawn).
  void setColumn(TValues *column);

  /// Last row that had a value while painting (-1 at the start of a painting).
  int lastRow() const { return lastRow_; }
  void resetPainting();

  bool getLimit(int index, double &level, bool &exceeded) override;
  bool getPoint(int index, TGraphPoint &point) override;
  QString getName() const override;
  QString getUnit() const override;
  void setName(const QString &name) override;
  void readData(TLongNameReader &reader) override;
  void writeData(TLongNameWriter &writer) const override;
  void assign(const TGraphSeries &other) override;

private:
  TCustomDataGraph *dataGraph() const;
  bool sheetLoading() const;
  void applyGraphHint();

  TCustomDataGraph *owner_ = nullptr;
  TValues *column_ = nullptr;
  int lastRow_ = -1;
  double lastValue_ = 0.0;
  bool hasPrevious_ = false;
  bool live_ = false;
  TGraphPoint previous_;
};

class TCustomDataGraph : public TCustomGraph {
  Q_OBJECT
public:
  explicit TCustomDataGraph(QWidget *parent = nullptr);
  ~TCustomDataGraph() override;

  /// The sheet shown (not owned); nullptr when none or when the sheet went away.
  TDataSheet *dataSheet() const;
  void setDataSheet(TDataSheet *sheet);
  bool showAllData() const { return showAllData_; }
  void setShowAllData(bool on);
  bool timeAsRelative() const { return timeAxis()->mode() == axmRelTime; }
  void setTimeAsRelative(bool on);

  /// The first curve bound to the column, or nullptr.
  TDataGraphSeries *seriesForColumn(const TValues *column) const;

  void beforeSeriesPaint() override;
  void afterSeriesPaint() override;
  void axisChanged(TAxis &axis) override;
  void getDataRange(TAxis &axis, double &lo, double &hi) override;
  double timeBase() const override;
  std::unique_ptr<TGraphSeries> createSeries() override;
  void resetView() override;
  void readData(TLongNameReader &reader) override;
  void writeData(TLongNameWriter &writer) const override;
  void seriesRead() override;
  /// Gives the time column the display format of the relative unit.
  virtual void setRelativeFormat();

  /// The sheet link's column notice.
  void columnChanged(TValues &column, int operation);

private:
  friend class TDataGraphSeries;
  class TGraphLink;
  /// The sheet's time column, or nullptr.
  const TTimeValues *timeColumn() const;
  /// Time of a row: while painting from the time column's kept row times,
  /// else from the column.
  double rowTime(const TTimeValues &time, int row) const;
  void rebuild();
  /// Sets the automatic unit of an axis; true when any curve is on it.
  bool automaticUnit(TAxis &axis);

  std::unique_ptr<TGraphLink> link_;
  bool showAllData_ = true;
  // The time column's row times, for one painting: every curve asks them for
  // every row, and each costs conversions between local and real time.
  const std::vector<double> *rowTimes_ = nullptr;
  const TValues *rowTimesColumn_ = nullptr;
};

/// The published data graph of the main window.
class TDataGraph : public TCustomDataGraph {
  Q_OBJECT
public:
  explicit TDataGraph(QWidget *parent = nullptr) : TCustomDataGraph(parent) {}
};

} // namespace kv
