#include "xls/TXLValues.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "tape/LongNameFile.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

/// Rows resampled between two chances for the user interface to run.
constexpr int kRowsPerLoadStep = 4096;

const bool kRegistered = (registerXLValuesClass(), true);

} // namespace

void registerXLValuesClass() {
  TValuesClassRegistry::instance().registerClass(
      QStringLiteral("TXLValues"), [](TDataSheet *sheet) { return std::make_unique<TXLValues>(sheet); });
}

TXLValues::TXLValues(TDataSheet *sheet) : TValues(sheet) {
  (void)kRegistered;
}

int TXLValues::rowState(int row) const {
  return row >= 0 && row < size() ? states_[static_cast<std::size_t>(row)] : kNoRow;
}

double TXLValues::value(int row) const {
  return row >= 0 && row < size() ? values_[static_cast<std::size_t>(row)] : 0.0;
}

int TXLValues::firstDataRow(const TXLSheet &sheet, int timeCol, int valueCol) {
  for (int row = 0; row < sheet.rowCount(); ++row)
    if (sheet.isDateTime(timeCol, row) && sheet.isNumber(valueCol, row))
      return row;
  return sheet.rowCount();
}

void TXLValues::extendDataRange(double &start, double &end, double &duration) {
  if (!XLSheet)
    return;
  double low = 0.0, high = 0.0;
  bool any = false;
  for (int row = std::max(StartRow, 0); row < XLSheet->rowCount(); ++row) {
    if (!XLSheet->isDateTime(TimeCol, row))
      continue;
    const double t = XLSheet->value(TimeCol, row) + TimeOffset;
    low = any ? std::min(low, t) : t;
    high = any ? std::max(high, t) : t;
    any = true;
  }
  if (!any)
    return;
  if (!RelativeTime) {
    start = std::min(start, low);
    end = std::max(end, high);
  }
  duration = std::max(duration, high - low);
}

double TXLValues::gridTime(int k) const {
  const TTimeValues *time = sheet() ? sheet()->timeColumn() : nullptr;
  return time ? time->value(k) + gridOrigin_ : 0.0;
}

bool TXLValues::hasTime(int r) const {
  return XLSheet && r >= 0 && r < XLSheet->rowCount() && XLSheet->isDateTime(TimeCol, r);
}

double TXLValues::rowTime(int r) const {
  const double t = XLSheet->value(TimeCol, r) + TimeOffset;
  return RelativeTime ? t - relativeBase_ + sheetStart_ : t;
}

void TXLValues::beginLoad() {
  const TTimeValues *time = sheet() ? sheet()->timeColumn() : nullptr;
  const int rows = time ? time->size() : 0;
  values_.assign(static_cast<std::size_t>(rows), 0.0);
  states_.assign(static_cast<std::size_t>(rows), kNoRow);
  rowCount_ = rows;
  k_ = 0;
  c_ = 0;
  used_ = false;
  tail_.reset();
  finished_ = rows == 0 || !XLSheet;
  if (!time)
    return;
  // A relative grid counts days from the origin; resampling compares absolute times.
  gridOrigin_ = time->relative() ? time->origin() : 0.0;
  interval_ = time->interval();
  sheetStart_ = time->startTime() + gridOrigin_;
  sheetEnd_ = time->endTime() + gridOrigin_;
  relativeBase_ = hasTime(StartRow) ? XLSheet->value(TimeCol, StartRow) + TimeOffset : 0.0;
  if (!(interval_ > 0.0))
    finished_ = true;
}

bool TXLValues::step() {
  const int n = size();
  if (finished_ || k_ >= n)
    return finished_ = true;
  const int r = StartRow + c_;
  auto setRow = [this](int k, double value, int state) {
    values_[static_cast<std::size_t>(k)] = value;
    states_[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(state);
  };
  if (!hasTime(r)) {
    setRow(k_, 0.0, kNoRow);
    ++k_;
    return finished_ = k_ >= n - 1;
  }
  const double t = rowTime(r);
  if (t >= sheetEnd_)
    tail_ = std::make_pair(t, XLSheet->isNumber(ValueCol, r) ? XLSheet->value(ValueCol, r) : 0.0);
  const double tk = gridTime(k_);
  if (t <= tk + interval_) {
    while (hasTime(StartRow + c_) && rowTime(StartRow + c_) < tk - interval_ / 10)
      ++c_;
    double sum = 0.0;
    int count = 0;
    while (hasTime(StartRow + c_) && rowTime(StartRow + c_) < tk + 0.9 * interval_) {
      if (XLSheet->isNumber(ValueCol, StartRow + c_)) {
        sum += XLSheet->value(ValueCol, StartRow + c_);
        ++count;
      }
      ++c_;
    }
    if (count > 0)
      setRow(k_, sum / count, kValid);
    else
      setRow(k_, 0.0, kNoValue);
    used_ = true;
    ++k_;
    // The grid ends with its last row: nothing is written past it.
    return finished_ = StartRow + c_ >= XLSheet->rowCount() || k_ >= n;
  }
  while (k_ < n && gridTime(k_) < t - 0.9 * interval_) {
    setRow(k_, 0.0, used_ ? kNoValue : kNoRow);
    ++k_;
  }
  return finished_ = k_ >= n;
}

void TXLValues::interpolate() {
  const int n = size();
  int last = -1;
  for (int k = 0; k < n; ++k) {
    if (states_[static_cast<std::size_t>(k)] != kValid)
      continue;
    if (last >= 0 && k - last > 1) {
      const double from = values_[static_cast<std::size_t>(last)];
      const double step = (values_[static_cast<std::size_t>(k)] - from) / (k - last);
      for (int i = last + 1; i < k; ++i) {
        values_[static_cast<std::size_t>(i)] = from + step * (i - last);
        states_[static_cast<std::size_t>(i)] = kValid;
      }
    }
    last = k;
  }
  if (last < 0 || !tail_ || !(interval_ > 0.0))
    return;
  const double m = std::trunc((tail_->first - gridTime(last)) / interval_);
  if (!(m >= 1.0))
    return;
  const double from = values_[static_cast<std::size_t>(last)];
  const double step = (tail_->second - from) / m;
  for (int i = last + 1; i < n; ++i) {
    values_[static_cast<std::size_t>(i)] = from + step * (i - last);
    states_[static_cast<std::size_t>(i)] = kValid;
  }
}

bool TXLValues::loadStep() {
  for (int i = 0; i < kRowsPerLoadStep; ++i) {
    if (step()) {
      if (Interpolish)
        interpolate();
      return true;
    }
  }
  return false;
}

void TXLValues::readState(TLongNameReader &reader) {
  TValues::readState(reader);
  reader.readInteger(); // version
  FileName = reader.readString();
  TimeCol = reader.readInteger();
  ValueCol = reader.readInteger();
  StartRow = reader.readInteger();
  RelativeTime = reader.readBoolean();
  Interpolish = reader.readBoolean();
  TimeOffset = reader.readFloat();
}

void TXLValues::writeState(TLongNameWriter &writer) const {
  TValues::writeState(writer);
  writer.writeInteger(1);
  writer.writeString(FileName);
  writer.writeInteger(TimeCol);
  writer.writeInteger(ValueCol);
  writer.writeInteger(StartRow);
  writer.writeBoolean(RelativeTime);
  writer.writeBoolean(Interpolish);
  writer.writeFloat(TimeOffset);
}

void TXLValues::assign(const TValues &other) {
  TValues::assign(other);
  if (const auto *source = dynamic_cast<const TXLValues *>(&other)) {
    XLSheet = source->XLSheet;
    TimeCol = source->TimeCol;
    ValueCol = source->ValueCol;
    StartRow = source->StartRow;
    RelativeTime = source->RelativeTime;
    Interpolish = source->Interpolish;
    TimeOffset = source->TimeOffset;
    FileName = source->FileName;
  }
}

} // namespace kv
