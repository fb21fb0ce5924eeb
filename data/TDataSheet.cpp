#include "data/TDataSheet.h"

#include "data/TTimeValues.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/ProcessMessages.h"
#include "tape/LongNameFile.h"

#include <algorithm>

namespace kv {

namespace {

constexpr int kColumnEntryType = 600;
const char *const kWrongColumnType = "Wrong type for TValues object!";

bool sameTitle(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

/// Holds the sheet's change notices back while columns are prepared and
/// finished outside of loading.
class UpdatingGuard {
public:
  explicit UpdatingGuard(bool &flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~UpdatingGuard() { flag_ = previous_; }
  UpdatingGuard(const UpdatingGuard &) = delete;
  UpdatingGuard &operator=(const UpdatingGuard &) = delete;

private:
  bool &flag_;
  bool previous_;
};

} // namespace

// --- TDataSheetLink --------------------------------------------------------

TDataSheetLink::~TDataSheetLink() {
  if (sheet_)
    sheet_->unregisterLink(this);
}

void TDataSheetLink::sheetChanged(TDataSheet &sheet) {
  if (OnSheetChanged)
    OnSheetChanged(sheet);
}

void TDataSheetLink::sheetChanging(TDataSheet &sheet) {
  if (OnSheetChanging)
    OnSheetChanging(sheet);
}

void TDataSheetLink::columnChanged(TValues &column, int operation) {
  if (OnColumnChanged)
    OnColumnChanged(column, operation);
}

// --- TDataSheet ------------------------------------------------------------

TDataSheet::TDataSheet() {
  appendColumn(std::make_unique<TTimeValues>(this));
}

TDataSheet::~TDataSheet() {
  abort();
  for (TDataSheetLink *link : links_)
    link->sheet_ = nullptr;
  links_.clear();
  while (!columns_.empty())
    columns_.pop_back();
}

TValues *TDataSheet::appendColumn(std::unique_ptr<TValues> column) {
  TValues *added = column.get();
  added->id_ = nextColumnId_++;
  columns_.push_back(std::move(column));
  notifyColumnChanged(*added, coAdded);
  return added;
}

TValues *TDataSheet::addColumn(const QString &className) {
  std::unique_ptr<TValues> column;
  try {
    column = TValuesClassRegistry::instance().create(className, this);
  } catch (...) {
    return nullptr;
  }
  return column ? appendColumn(std::move(column)) : nullptr;
}

void TDataSheet::removeColumn(TValues *column) {
  const int index = indexOf(column);
  if (index < 0)
    return;
  notifyColumnChanged(*column, coRemoving);
  // A handler may have changed the list; look the column up again.
  const int current = indexOf(column);
  if (current < 0)
    return;
  columns_.erase(columns_.begin() + current);
  // While loading, the columns after the removed one move up: keep loading
  // the same column, or start the one that took the removed one's place.
  if (status_ == dsLoading) {
    if (current < loadingColumn_) {
      --loadingColumn_;
    } else if (current == loadingColumn_) {
      if (loadingColumn_ < columnCount())
        columns_[static_cast<std::size_t>(loadingColumn_)]->beginLoad();
      else
        setStatus(dsFinishing);
    }
  }
}

void TDataSheet::clearColumns() {
  while (columns_.size() > 1)
    removeColumn(columns_.back().get());
}

void TDataSheet::resetColumns() {
  while (!columns_.empty())
    removeColumn(columns_.back().get());
}

TValues *TDataSheet::column(int index) const {
  return index >= 0 && index < columnCount() ? columns_[static_cast<std::size_t>(index)].get() : nullptr;
}

TTimeValues *TDataSheet::timeColumn() const {
  return dynamic_cast<TTimeValues *>(column(0));
}

TValues *TDataSheet::columnById(int id) const {
  for (const auto &column : columns_)
    if (column->id_ == id)
      return column.get();
  return nullptr;
}

int TDataSheet::indexOf(const TValues *column) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].get() == column)
      return static_cast<int>(i);
  return -1;
}

TValues *TDataSheet::findColumn(const QString &title) const {
  for (const auto &column : columns_)
    if (sameTitle(column->title(), title))
      return column.get();
  return nullptr;
}

double TDataSheet::value(int columnIndex, int row) const {
  try {
    if (TValues *c = column(columnIndex))
      return c->value(row);
  } catch (...) {
  }
  return 0.0;
}

int TDataSheet::rowCount(int columnIndex) const {
  try {
    if (TValues *c = column(columnIndex))
      return c->size();
  } catch (...) {
  }
  return 0;
}

QString TDataSheet::uniqueTitle(const QString &title, const TValues *column) const {
  auto taken = [&](const QString &candidate) {
    for (const auto &other : columns_)
      if (other.get() != column && sameTitle(other->title(), candidate))
        return true;
    return false;
  };
  if (!taken(title))
    return title;
  for (int n = 1;; ++n) {
    const QString candidate = title + QString::number(n);
    if (!taken(candidate))
      return candidate;
  }
}

std::vector<std::pair<QString, TValues *>>
TDataSheet::columnTitles(const std::vector<TValues *> &excluded) const {
  std::vector<std::pair<QString, TValues *>> titles;
  for (std::size_t i = 1; i < columns_.size(); ++i) {
    TValues *c = columns_[i].get();
    if (std::find(excluded.begin(), excluded.end(), c) == excluded.end())
      titles.emplace_back(c->title(), c);
  }
  return titles;
}

bool TDataSheet::dataRange(double &start, double &end, double &duration) {
  start = 1.0e12;
  end = 0.0;
  duration = 0.0;
  UpdatingGuard guard(updating_);
  for (const auto &c : columns_)
    c->prepareLoad();
  for (std::size_t i = 1; i < columns_.size(); ++i)
    columns_[i]->extendDataRange(start, end, duration);
  for (const auto &c : columns_)
    c->finishLoad();
  return start < 1.0e12 && end > 0.0 && end > start;
}

int TDataSheet::rowLimit() const {
  int limit = kMaxRows;
  for (const auto &c : columns_)
    c->limitRows(limit);
  return limit;
}

void TDataSheet::resetTimeRange() {
  TTimeValues *time = timeColumn();
  if (!time)
    return;
  double start = 0.0;
  double end = 0.0;
  double duration = 0.0;
  if (dataRange(start, end, duration)) {
    time->setOrigin(start);
    time->setDataEnd(end);
    time->setDataDuration(duration);
  }
  if (time->relative()) {
    time->setRelativeStart(0.0);
    time->setRelativeEnd(time->dataDuration());
  } else {
    time->setStartTime(time->origin());
    time->setEndTime(time->dataEnd());
  }
}

void TDataSheet::updateRange() {
  bool differ = false;
  {
    UpdatingGuard guard(updating_);
    for (const auto &c : columns_)
      c->prepareLoad();
    if (columns_.size() > 2) {
      auto ownStart = [](TValues &c) {
        double start = 1.0e12;
        double end = 0.0;
        double duration = 0.0;
        c.extendDataRange(start, end, duration);
        return start;
      };
      const double first = ownStart(*columns_[1]);
      for (std::size_t i = 2; i < columns_.size() && !differ; ++i)
        differ = ownStart(*columns_[i]) != first;
    }
    for (const auto &c : columns_)
      c->finishLoad();
  }
  TTimeValues *time = timeColumn();
  if (differ && time && !time->relative())
    resetTimeRange();
  recalculate();
}

void TDataSheet::setStatus(int status) {
  status_ = status;
  if (OnStatusChange) {
    try {
      OnStatusChange(*this);
    } catch (...) {
    }
  }
}

bool TDataSheet::beginRecalculation() {
  if (status_ != dsIdle)
    abort();
  TTimeValues *time = timeColumn();
  if (!time || !(time->endTime() - time->startTime() > 0.0))
    return false;
  setStatus(dsStarting);
  return true;
}

void TDataSheet::recalculationStep() {
  try {
    switch (status_) {
    case dsStarting: {
      TTimeValues *time = timeColumn();
      if (time && rowLimit() < time->size())
        time->setAutoInterval(true);
      notifySheetChanging();
      updating_ = true;
      for (const auto &c : columns_)
        c->prepareLoad();
      loadingColumn_ = 0;
      if (!columns_.empty()) {
        columns_.front()->beginLoad();
        setStatus(dsLoading);
      } else {
        setStatus(dsFinishing);
      }
      break;
    }
    case dsLoading: {
      if (loadingColumn_ >= columnCount()) {
        setStatus(dsFinishing);
        break;
      }
      if (!columns_[static_cast<std::size_t>(loadingColumn_)]->loadStep())
        break;
      ++loadingColumn_;
      if (loadingColumn_ < columnCount()) {
        columns_[static_cast<std::size_t>(loadingColumn_)]->beginLoad();
        setStatus(dsLoading);
      } else {
        setStatus(dsFinishing);
      }
      break;
    }
    case dsFinishing:
      for (const auto &c : columns_)
        c->finishLoad();
      updating_ = false;
      notifySheetChanged();
      setStatus(dsIdle);
      break;
    default:
      break;
    }
  } catch (...) {
    // A column that cannot load (a damaged tape) stops the run.
    abort();
    throw;
  }
}

void TDataSheet::recalculate() {
  if (!beginRecalculation())
    return;
  while (status_ != dsIdle) {
    ProcessMessages();
    recalculationStep();
  }
}

void TDataSheet::abort() {
  if (status_ != dsIdle)
    setStatus(dsIdle);
}

void TDataSheet::registerLink(TDataSheetLink *link) {
  if (!link || std::find(links_.begin(), links_.end(), link) != links_.end())
    return;
  if (link->sheet_)
    link->sheet_->unregisterLink(link);
  links_.push_back(link);
  link->sheet_ = this;
}

void TDataSheet::unregisterLink(TDataSheetLink *link) {
  const auto it = std::find(links_.begin(), links_.end(), link);
  if (it == links_.end())
    return;
  links_.erase(it);
  link->sheet_ = nullptr;
}

template <class F> void TDataSheet::forEachLink(F &&notify) {
  // A handler may register or unregister links; only links still registered are called.
  const std::vector<TDataSheetLink *> links = links_;
  for (TDataSheetLink *link : links) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
      continue;
    try {
      notify(*link);
    } catch (...) {
    }
  }
}

void TDataSheet::notifySheetChanged() {
  if (!updating_)
    forEachLink([this](TDataSheetLink &link) { link.sheetChanged(*this); });
}

void TDataSheet::notifySheetChanging() {
  if (!updating_)
    forEachLink([this](TDataSheetLink &link) { link.sheetChanging(*this); });
}

void TDataSheet::notifyColumnChanged(TValues &column, int operation) {
  forEachLink([&](TDataSheetLink &link) { link.columnChanged(column, operation); });
}

QStringList TDataSheet::copyAsText() const {
  QStringList titles;
  QStringList units;
  for (const auto &c : columns_) {
    titles.append(c->title());
    units.append(c->valueUnit());
  }
  QStringList lines{titles.join(QLatin1Char('\t')), units.join(QLatin1Char('\t'))};
  const TTimeValues *time = timeColumn();
  const int rows = time ? time->size() : 0;
  for (int row = 0; row < rows; ++row) {
    QString line = time->valueText(row);
    for (std::size_t i = 1; i < columns_.size(); ++i) {
      line += QLatin1Char('\t');
      const TValues &c = *columns_[i];
      if (c.rowState(row) == TValues::kValid)
        line += Format(QStringLiteral("%.8g"), {c.value(row)});
    }
    lines.append(line);
  }
  return lines;
}

void TDataSheet::read(TLongNameReader &reader) {
  abort();
  resetColumns();
  try {
    reader.readInteger();
    reader.readListBegin();
    while (!reader.endOfList()) {
      if (reader.readInteger() != kColumnEntryType)
        throw Exception(QLatin1String(kWrongColumnType));
      QString className = reader.readString();
      const bool hasGraphHint = className.contains(QLatin1String("Graph"), Qt::CaseInsensitive);
      if (hasGraphHint)
        className.remove(QLatin1String("Graph"), Qt::CaseInsensitive);
      std::unique_ptr<TValues> column = TValuesClassRegistry::instance().create(className, this);
      if (columns_.empty() && !dynamic_cast<TTimeValues *>(column.get()))
        throw Exception(QLatin1String(kWrongColumnType));
      column->readState(reader);
      if (hasGraphHint) {
        TGraphHint hint;
        const int version = reader.readInteger();
        hint.kind = reader.readInteger();
        if (version >= 2)
          hint.flag = reader.readBoolean();
        column->setGraphHint(hint);
      }
      appendColumn(std::move(column));
    }
    reader.readListEnd();
    if (columns_.empty())
      throw Exception(QLatin1String(kWrongColumnType));
  } catch (...) {
    // The sheet always keeps its time column.
    resetColumns();
    appendColumn(std::make_unique<TTimeValues>(this));
    throw;
  }
}

void TDataSheet::write(TLongNameWriter &writer) const {
  writer.writeInteger(1);
  writer.writeListBegin();
  for (const auto &c : columns_) {
    writer.writeInteger(kColumnEntryType);
    writer.writeString(c->className());
    c->writeState(writer);
  }
  writer.writeListEnd();
}

void TDataSheet::assign(const TDataSheet &other) {
  if (&other == this)
    return;
  abort();
  clearColumns();
  if (TTimeValues *time = timeColumn(); time && other.timeColumn())
    time->assign(*other.timeColumn());
  for (int i = 1; i < other.columnCount(); ++i) {
    const TValues *source = other.column(i);
    if (TValues *added = addColumn(source->className()))
      added->assign(*source);
  }
}

} // namespace kv
