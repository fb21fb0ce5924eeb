/*
 * Binds graph curves to the columns of a data sheet and ties the time axis to the sheet's time
 * column. TDataGraphSeries takes its name, unit, value axis and colour slot from its column, and
 * answers getPoint row by row, filling empty rows from the last sample or the previous point;
 * beforeSeriesPaint resets that per-pass state. TCustomDataGraph follows the sheet through a link
 * object: sheet changes reset the view, and column additions and removals add or drop curves. Axis
 * edits push the time window into the time column and recalculate the sheet. Auto-scaling reads
 * its range from the time column or from the columns on a value axis.
 */
#include "views/TDataGraph.h"

#include "data/TTimeValues.h"
#include "tape/LongNameFile.h"

#include <QDate>
#include <cmath>

namespace kv {

namespace {
// One millisecond in days, the smallest time window axisChanged lets through.
constexpr double kMillisecond = 1.0 / 86400000.0;
}

// --- TDataGraphSeries -------------------------------------------------------

TDataGraphSeries::TDataGraphSeries(TCustomGraph *graph)
    : TGraphSeries(graph), owner_(dynamic_cast<TCustomDataGraph *>(graph)) {}

// Null when the curve belongs to a graph that is not a TCustomDataGraph.
TCustomDataGraph *TDataGraphSeries::dataGraph() const {
  return owner_;
}

// A column that is no longer listed in the sheet, or any column when there is no sheet, reads as
// none.
TValues *TDataGraphSeries::column() const {
  const TCustomDataGraph *owner = dataGraph();
  const TDataSheet *sheet = owner ? owner->dataSheet() : nullptr;
  return column_ && sheet && sheet->indexOf(column_) >= 0 ? column_ : nullptr;
}

// Without a column, the axis and slot are cleared, so isShown turns false. Digital columns get no
// value axis. An analogue column keeps an axis it already has, and a colour slot is only assigned
// when the curve has none.
void TDataGraphSeries::setColumn(TValues *column) {
  if (column == column_)
    return;
  column_ = column;
  TGraphSeries::setName(column ? column->title() : QString());
  TCustomGraph *owner = graph();
  if (!column) {
    setAxis(nullptr);
    setPenIndex(-1);
    return;
  }
  if (column->isDigital())
    setAxis(nullptr);
  else if (!axis() && owner)
    setAxis(owner->axisForUnit(column->valueUnit()));
  if (penIndex() < 0 && owner)
    setPenIndex(owner->seriesList().leastUsedPen());
}

// Called before each paint pass so gap filling does not carry values over from the previous pass.
void TDataGraphSeries::resetPainting() {
  lastRow_ = -1;
  hasPrevious_ = false;
  live_ = column() != nullptr;
}

// Points and limits are withheld while there is no sheet or the sheet is not idle.
bool TDataGraphSeries::sheetLoading() const {
  const TCustomDataGraph *owner = dataGraph();
  const TDataSheet *sheet = owner ? owner->dataSheet() : nullptr;
  return !sheet || sheet->status() != TDataSheet::dsIdle;
}

// Reports the limit as exceeded when the column's overall maximum or minimum triggers its alarm.
bool TDataGraphSeries::getLimit(int index, double &level, bool &exceeded) {
  if (!column() || sheetLoading() || !showLimits())
    return false;
  const TLogLimitList &limits = column_->limits();
  if (index < 0 || index >= limits.count())
    return false;
  const TLogLimit &limit = limits[index];
  level = limit.level;
  // A column without statistics exceeds nothing.
  exceeded = column_->statisticCount() > 0 && (limit.isAlarm(static_cast<float>(column_->maximum())) ||
                                               limit.isAlarm(static_cast<float>(column_->minimum())));
  return true;
}

// A pass starting at row 0 re-checks the column; later rows reuse that answer. Example for an
// empty row: rows 5 valid, 6 and 7 empty, 8 valid. Row 6 follows the last sample and repeats its
// last value. Row 7 precedes a valid row, so it repeats it too, and in min/max modes it becomes
// one box from row 6's time to row 8's time.
bool TDataGraphSeries::getPoint(int index, TGraphPoint &point) {
  if (index == 0)
    live_ = column() != nullptr;
  if (!live_ || sheetLoading() || index < 0 || index >= column_->size())
    return false;
  const TCustomDataGraph *owner = dataGraph();
  const TTimeValues *time = owner->timeColumn();
  if (!time)
    return false;
  point = TGraphPoint();
  point.time = owner->rowTime(*time, index);
  point.width = time->interval();
  switch (column_->rowState(index)) {
  case TValues::kNoValue: {
    point.gap = true;
    if (lastRow_ < 0)
      break;
    if (index == lastRow_ + 1) {
      point.average = lastValue_;
      point.gap = false;
    } else if (index + 1 < column_->size() && column_->rowState(index + 1) == TValues::kValid) {
      point.average = lastValue_;
      point.gap = false;
      const TGraphMode mode = graph()->mode();
      if (mode == gmMinMax || mode == gmAvgMinMax) {
        // One box from the row after the last sample up to the next sample.
        point.time = owner->rowTime(*time, lastRow_ + 1);
        point.width = owner->rowTime(*time, index + 1) - point.time;
      }
    }
    point.maximum = point.minimum = point.average;
    break;
  }
  case TValues::kValid:
    point.average = column_->value(index);
    point.maximum = column_->rowMax(index);
    point.minimum = column_->rowMin(index);
    lastValue_ = column_->rowLast(index);
    lastRow_ = index;
    break;
  // Unqualified rows repeat the last non-gap point, or are gaps before any exists.
  case TValues::kNotQualified:
    if (!hasPrevious_) {
      point.gap = true;
      break;
    }
    point.average = previous_.average;
    point.maximum = previous_.maximum;
    point.minimum = previous_.minimum;
    break;
  default:
    point.gap = true;
    break;
  }
  // Only drawn points become the fill value for later unqualified rows.
  if (!point.gap) {
    previous_ = point;
    hasPrevious_ = true;
  }
  return true;
}

// Once a column has been set, the name comes only from it, and is empty when the column has left
// the sheet.
QString TDataGraphSeries::getName() const {
  if (column_)
    return column() ? column_->title() : QString();
  return TGraphSeries::getName();
}

QString TDataGraphSeries::getUnit() const {
  return column() ? column_->valueUnit() : QString();
}

void TDataGraphSeries::setName(const QString &name) {
  TGraphSeries::setName(name);
}

// A hint kind of 1 or 2 selects the left or right axis; any other kind leaves the curve without a
// value axis.
void TDataGraphSeries::applyGraphHint() {
  if (!column_ || !column_->graphHint())
    return;
  const TGraphHint &hint = *column_->graphHint();
  TCustomGraph *owner = graph();
  setAxis(owner && (hint.kind == 1 || hint.kind == 2) ? owner->axis(hint.kind) : nullptr);
  setShowLimits(hint.flag);
}

// A version-2 record lists several titles. The first binds this curve, and each further title gets
// a new curve that first copies this one's settings. Any other version holds one title.
void TDataGraphSeries::readData(TLongNameReader &reader) {
  TGraphSeries::readData(reader);
  TCustomDataGraph *owner = dataGraph();
  TDataSheet *sheet = owner ? owner->dataSheet() : nullptr;
  const int version = reader.readInteger();
  if (version != 2) {
    const QString title = reader.readString();
    // Clearing column_ first stops setColumn's equality shortcut, so name, axis and slot are
    // applied even for the same column.
    column_ = nullptr;
    setColumn(sheet ? sheet->findColumn(title) : nullptr);
    return;
  }
  reader.readListBegin();
  bool first = true;
  while (!reader.endOfList()) {
    const QString title = reader.readString();
    TValues *column = sheet ? sheet->findColumn(title) : nullptr;
    TDataGraphSeries *target = this;
    if (!first && owner) {
      target = dynamic_cast<TDataGraphSeries *>(owner->addSeries());
      if (!target)
        continue;
      target->assign(*this);
    }
    first = false;
    target->column_ = nullptr;
    target->setColumn(column);
    target->applyGraphHint();
  }
  reader.readListEnd();
}

// Written as version 3 with one title, which readData reads through its single-title branch.
void TDataGraphSeries::writeData(TLongNameWriter &writer) const {
  TGraphSeries::writeData(writer);
  writer.writeInteger(3);
  writer.writeString(column() ? column_->title() : QString());
}

void TDataGraphSeries::assign(const TGraphSeries &other) {
  TGraphSeries::assign(other);
  if (const auto *series = dynamic_cast<const TDataGraphSeries *>(&other))
    setColumn(series->column_);
}

// --- TCustomDataGraph -------------------------------------------------------

class TCustomDataGraph::TGraphLink : public TDataSheetLink {
public:
  // Forwards sheet notifications: a finished change resets the view, and an ongoing change only
  // repaints.
  explicit TGraphLink(TCustomDataGraph &graph) : graph_(graph) {}
  void sheetChanged(TDataSheet &) override {
    graph_.resetView();
    graph_.update();
  }
  void sheetChanging(TDataSheet &) override { graph_.update(); }
  void columnChanged(TValues &column, int operation) override { graph_.columnChanged(column, operation); }

private:
  TCustomDataGraph &graph_;
};

// The time axis starts as a one-day window beginning at today's day count.
TCustomDataGraph::TCustomDataGraph(QWidget *parent)
    : TCustomGraph(parent), link_(std::make_unique<TGraphLink>(*this)) {
  TAxis *time = timeAxis();
  time->setMode(axmTime);
  const double today = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
  time->setMin(today);
  time->setMax(today + 1);
  time->autoScale();
}

// Detaches from the sheet before dropping the curves, so no column notifications reach a
// half-cleared list.
TCustomDataGraph::~TCustomDataGraph() {
  setDataSheet(nullptr);
  clearSeries();
}

TDataSheet *TCustomDataGraph::dataSheet() const {
  return link_->sheet();
}

// Detaching with a null sheet does not reset the view. Attaching updates the sheet's range before
// resetView reads the time column.
void TCustomDataGraph::setDataSheet(TDataSheet *sheet) {
  TDataSheet *old = link_->sheet();
  if (sheet == old)
    return;
  if (old)
    old->unregisterLink(link_.get());
  if (!sheet)
    return;
  sheet->registerLink(link_.get());
  sheet->updateRange();
  resetView();
}

void TCustomDataGraph::setShowAllData(bool on) {
  if (on == showAllData_)
    return;
  showAllData_ = on;
  resetView();
}

// Worked example: with a base of 45000, a fixed minimum of 45010 becomes 10 in relative mode, and
// adding the base turns it back. Auto-scaled ends are left to autoScale.
void TCustomDataGraph::setTimeAsRelative(bool on) {
  if (on == timeAsRelative())
    return;
  TAxis *time = timeAxis();
  // A fixed window keeps its place in time: days after the base one way,
  // dates the other.
  const double base = timeBase();
  const double shift = on ? -base : base;
  if (!time->hasOption(axoAutoMin))
    time->setMin(time->min() + shift);
  if (!time->hasOption(axoAutoMax))
    time->setMax(time->max() + shift);
  time->setMode(on ? axmRelTime : axmTime);
  time->autoScale();
  axisChanged(*time);
  update();
}

// Returns the first matching curve; curves whose column has left the sheet never match.
TDataGraphSeries *TCustomDataGraph::seriesForColumn(const TValues *column) const {
  for (int i = 0; i < seriesCount(); ++i) {
    auto *series = dynamic_cast<TDataGraphSeries *>(this->series(i));
    if (series && series->column() == column)
      return series;
  }
  return nullptr;
}

// A new column gets a curve only when all data is shown or colours are auto-assigned. A column
// being removed loses every curve bound to it, because the loop repeats until none is found. Other
// changes refresh the curve's axis choice.
void TCustomDataGraph::columnChanged(TValues &column, int operation) {
  switch (operation) {
  case coAdded:
    if (showAllData_ || autoAssignPenColor()) {
      if (auto *series = dynamic_cast<TDataGraphSeries *>(addSeries()))
        series->setColumn(&column);
    }
    break;
  case coRemoving:
    while (TDataGraphSeries *series = seriesForColumn(&column))
      seriesList().remove(series);
    break;
  default:
    if (TDataGraphSeries *series = seriesForColumn(&column)) {
      if (column.isDigital())
        series->setAxis(nullptr);
      else if (!series->axis())
        series->setAxis(axisForUnit(series->getUnit()));
    }
    break;
  }
  update();
}

// Column 0 is skipped and each later column gets a curve, with slots cycling: column i takes slot
// (i-1) mod kPenSlots, so column kPenSlots+1 wraps to slot 0.
void TCustomDataGraph::rebuild() {
  TDataSheet *sheet = dataSheet();
  if (!sheet || !showAllData_)
    return;
  clearSeries();
  for (int i = 1; i < sheet->columnCount(); ++i) {
    auto *series = dynamic_cast<TDataGraphSeries *>(addSeries());
    if (!series)
      continue;
    series->setColumn(sheet->column(i));
    series->setPenIndex((i - 1) % kPenSlots);
  }
}

// The search stops at the first curve whose unit matches the axis unit, ignoring case. Without a
// match and with axoAutoUnit, the axis takes the first non-empty unit found: curves in "°C" and
// "K" make it "°C". Returns whether any curve uses the axis.
bool TCustomDataGraph::automaticUnit(TAxis &axis) {
  bool hasCurves = false;
  bool matched = false;
  QString firstUnit;
  for (int i = 0; i < seriesCount() && !matched; ++i) {
    TGraphSeries *series = this->series(i);
    if (series->axis() != &axis)
      continue;
    hasCurves = true;
    const QString unit = series->getUnit();
    if (unit.compare(axis.axisUnit(), Qt::CaseInsensitive) == 0)
      matched = true;
    else if (firstUnit.isEmpty())
      firstUnit = unit;
  }
  if (!matched && axis.hasOption(axoAutoUnit))
    axis.setAxisUnit(firstUnit);
  return hasCurves;
}

// Does nothing without a time column or with an empty time window. The right axis is settled first
// because the left one is hidden only when it has no curves and the right one is visible.
void TCustomDataGraph::resetView() {
  TDataSheet *sheet = dataSheet();
  const TTimeValues *time = sheet ? sheet->timeColumn() : nullptr;
  if (!time || !(time->startTime() < time->endTime()))
    return;
  rebuild();
  timeAxis()->autoScale();
  TAxis *left = axis(1);
  TAxis *right = axis(2);
  const bool rightUsed = automaticUnit(*right);
  right->autoScale();
  setRightAxisVisible(rightUsed);
  const bool leftUsed = automaticUnit(*left);
  left->autoScale();
  left->setAxisVisible(leftUsed || !rightAxisVisible());
}

// Caches the time column's row times for this paint pass; afterSeriesPaint drops the cache.
void TCustomDataGraph::beforeSeriesPaint() {
  for (int i = 0; i < seriesCount(); ++i)
    if (auto *series = dynamic_cast<TDataGraphSeries *>(this->series(i)))
      series->resetPainting();
  rowTimesColumn_ = nullptr;
  const TDataSheet *sheet = dataSheet();
  const TTimeValues *time = sheet ? sheet->timeColumn() : nullptr;
  if (!time)
    return;
  rowTimes_ = &time->rowTimes();
  rowTimesColumn_ = time;
}

void TCustomDataGraph::afterSeriesPaint() {
  rowTimesColumn_ = nullptr;
}

// The cached column is used only while it is still column 0 of the sheet.
const TTimeValues *TCustomDataGraph::timeColumn() const {
  const TDataSheet *sheet = dataSheet();
  if (!sheet)
    return nullptr;
  // The column of the table is the sheet's time column while it is column 0.
  if (rowTimesColumn_ && sheet->column(0) == rowTimesColumn_)
    return static_cast<const TTimeValues *>(rowTimesColumn_);
  return sheet->timeColumn();
}

// The cached time is used only for the cached column, a row in range, and a cache as long as the
// column; otherwise the column's value is read.
double TCustomDataGraph::rowTime(const TTimeValues &time, int row) const {
  if (&time == rowTimesColumn_ && row >= 0 && static_cast<std::size_t>(row) < rowTimes_->size() &&
      time.size() == static_cast<int>(rowTimes_->size()))
    return (*rowTimes_)[static_cast<std::size_t>(row)];
  return time.value(row);
}

// The axis factor in days is converted to whole seconds to pick a unit: a factor of 1/1440 gives
// 60, which selects minutes. Any other size shows days with time.
void TCustomDataGraph::setRelativeFormat() {
  TDataSheet *sheet = dataSheet();
  TTimeValues *time = sheet ? sheet->timeColumn() : nullptr;
  if (!time || !time->relative())
    return;
  const double seconds = std::nearbyint(timeAxis()->relTimeFactor() * 86400.0);
  TRelativeFormat format = rfDaysWTime;
  if (seconds == 1)
    format = rfSeconds;
  else if (seconds == 60)
    format = rfMinutes;
  else if (seconds == 3600)
    format = rfHours;
  else if (seconds == 86400)
    format = rfDays;
  time->setRelativeFormat(format);
}

// Value axes do not touch the sheet. An unchanged window returns before the costly recalculation.
// A window shorter than a millisecond is widened, and the axis maximum follows.
void TCustomDataGraph::axisChanged(TAxis &axis) {
  if (axis.mode() == axmValue)
    return;
  TDataSheet *sheet = dataSheet();
  TTimeValues *time = sheet ? sheet->timeColumn() : nullptr;
  if (!time)
    return;
  time->setRelative(axis.mode() == axmRelTime);
  setRelativeFormat();
  if (time->startTime() == axis.min() && time->endTime() == axis.max())
    return;
  time->setStartTime(axis.min());
  time->setEndTime(axis.max());
  if (time->endTime() - time->startTime() < kMillisecond) {
    time->setEndTime(time->startTime() + kMillisecond);
    axis.setMax(time->endTime());
  }
  sheet->recalculate();
}

// Starts inverted so any data narrows the range. A single value is padded by 3 % or, at zero, by
// 10: 50 gives 48.5 to 51.5. A range still inverted (no data) keeps the axis's own range.
void TCustomDataGraph::getDataRange(TAxis &axis, double &lo, double &hi) {
  lo = 1e10;
  hi = -1e10;
  TDataSheet *sheet = dataSheet();
  if (sheet) {
    const TTimeValues *time = sheet->timeColumn();
    switch (axis.mode()) {
    case axmTime:
      if (time) {
        lo = time->origin();
        hi = time->dataEnd();
      }
      break;
    case axmRelTime:
      if (time) {
        lo = 0.0;
        hi = time->dataDuration();
      }
      break;
    case axmValue:
      for (int i = 0; i < seriesCount(); ++i) {
        auto *series = dynamic_cast<TDataGraphSeries *>(this->series(i));
        if (!series || series->axis() != &axis || !series->column())
          continue;
        lo = std::min(lo, series->column()->minimum());
        hi = std::max(hi, series->column()->maximum());
      }
      break;
    }
  }
  if (lo == hi) {
    double c = std::abs(hi * 0.03);
    if (c == 0.0)
      c = 10.0;
    lo -= c;
    hi += c;
  }
  if (lo > hi) {
    lo = axis.min();
    hi = axis.max();
  }
}

// Day zero is the time column's origin when there is one.
double TCustomDataGraph::timeBase() const {
  const TDataSheet *sheet = dataSheet();
  if (sheet && sheet->timeColumn())
    return sheet->timeColumn()->origin();
  return TCustomGraph::timeBase();
}

std::unique_ptr<TGraphSeries> TCustomDataGraph::createSeries() {
  return std::make_unique<TDataGraphSeries>(this);
}

// Walks backwards so removing a curve does not shift the indexes still to visit.
void TCustomDataGraph::seriesRead() {
  for (int i = seriesCount() - 1; i >= 0; --i) {
    auto *series = dynamic_cast<TDataGraphSeries *>(this->series(i));
    if (!series || !series->column())
      seriesList().remove(this->series(i));
  }
}

// The version number is read and not used; writeData writes 1.
void TCustomDataGraph::readData(TLongNameReader &reader) {
  TCustomGraph::readData(reader);
  reader.readInteger();
  setShowAllData(reader.readBoolean());
}

void TCustomDataGraph::writeData(TLongNameWriter &writer) const {
  TCustomGraph::writeData(writer);
  writer.writeInteger(1);
  writer.writeBoolean(showAllData_);
}

} // namespace kv
