/*
 * Keeps the time column's window as day offsets from the origin, and every change to the window
 * goes through windowChanged. That step either derives the interval from the row count (automatic)
 * or the row count from the interval. value and rowTimes place row r at r intervals of UTC time
 * after the window start and turn it back into local time unless the column is relative. rowTimes
 * keeps its results keyed on start, interval, mode and the TZ variable. readState falls back to
 * the automatic interval when the stored one cannot fit the window.
 */
#include "data/TTimeValues.h"

#include "data/TDataSheet.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "tape/LongNameFile.h"

#include <algorithm>
#include <cmath>

namespace kv {

// autoInterval_ starts false, so setAutoInterval(true) really runs: it sets 400 rows, and its
// setRelativeEnd call derives an interval of about 1/400 of the one-day window starting at today's
// local midnight.
TTimeValues::TTimeValues(TDataSheet *sheet) : TValues(sheet) {
  setPrintOptions(0);
  origin_ = std::floor(nowLocal());
  dataEnd_ = origin_ + 1.0;
  dataDuration_ = 1.0;
  relativeStart_ = 0.0;
  relativeEnd_ = 1.0;
  setAutoInterval(true);
  setRelativeFormat(rfDays);
}

TDateTime TTimeValues::startTime() const {
  return relative_ ? relativeStart_ : origin_ + relativeStart_;
}

TDateTime TTimeValues::endTime() const {
  return relative_ ? relativeEnd_ : origin_ + relativeEnd_;
}

void TTimeValues::setStartTime(TDateTime value) {
  // Absolute times are stored as offsets from origin_, so a later setOrigin moves the window with
  // it.
  setRelativeStart(relative_ ? value : value - origin_);
}

void TTimeValues::setEndTime(TDateTime value) {
  setRelativeEnd(relative_ ? value : value - origin_);
}

void TTimeValues::setRelativeStart(double days) {
  relativeStart_ = days;
  windowChanged();
}

void TTimeValues::setRelativeEnd(double days) {
  relativeEnd_ = days;
  windowChanged();
}

double TTimeValues::windowDays() const {
  if (relative_)
    return relativeEnd_ - relativeStart_;
  return localToUtc(endTime()) - localToUtc(startTime());
}

void TTimeValues::windowChanged() {
  const double window = windowDays();
  if (autoInterval_) {
    // With no rows the old interval is kept rather than dividing by zero.
    if (rowCount_ > 0)
      interval_ = window / rowCount_;
    return;
  }
  const double rows = interval_ > 0.0 ? window / interval_ : 0.0;
  // A window shrunk to nothing (or turned round) has no rows.
  rowCount_ = rows > 0.0 && rows < 2.0e9 ? static_cast<int>(roundHalfEven(rows)) : 0;
}

void TTimeValues::setInterval(double days) {
  // Adding 0.49 before rounding half to even makes a fractional count round up unless its fraction
  // is tiny. A 1-day window at 0.3 days gives 3.823, so 4 rows; 3.005 would give 3.495, so 3. A
  // non-positive interval becomes HUGE_VAL and so throws.
  const double exact = days > 0.0 ? windowDays() / days + 0.49 : HUGE_VAL;
  const int limit = sheet() ? sheet()->rowLimit() : TDataSheet::kMaxRows;
  const double rows = exact < 2.0e9 ? static_cast<double>(roundHalfEven(exact)) : HUGE_VAL;
  // The check comes before any member is written, so a throw leaves interval, mode and rows
  // unchanged.
  if (!(rows <= static_cast<double>(limit)))
    throw Exception(QStringLiteral("Interval to small"));
  autoInterval_ = false;
  interval_ = days;
  // A window turned round yields negative rows, stored as 0.
  rowCount_ = rows > 0.0 ? static_cast<int>(rows) : 0;
}

// Switching off keeps the current interval and row count as the fixed ones.
void TTimeValues::setAutoInterval(bool on) {
  if (on == autoInterval_)
    return;
  autoInterval_ = on;
  if (on) {
    rowCount_ = kAutoRows;
    setRelativeEnd(relativeEnd_);
  }
}

// On switching on, the origin offsets become relative days, and the window is pushed back inside
// 0..dataDuration: with a duration of 2, the window 1.5..3 shifts by 1 to 0.5..2, and then any
// negative start is clamped to 0.
void TTimeValues::setRelative(bool on) {
  if (on == relative_)
    return;
  relative_ = on;
  setRelativeFormat(relativeFormat_);
  if (on) {
    if (relativeEnd_ > dataDuration_) {
      const double shift = relativeEnd_ - dataDuration_;
      relativeStart_ -= shift;
      relativeEnd_ = dataDuration_;
    }
    if (relativeStart_ < 0.0)
      relativeStart_ = 0.0;
  }
  windowChanged();
  if (sheet())
    sheet()->updateRange();
}

void TTimeValues::setRelativeFormat(TRelativeFormat format) {
  relativeFormat_ = format;
  // The absolute column is always titled "Time"; the format is still stored for when Relative is
  // switched on.
  if (!relative_) {
    setTitle(translateData(QStringLiteral("Time"), 260));
    return;
  }
  switch (format) {
  case rfHours:
    setTitle(translateData(QStringLiteral("Hours"), 262));
    break;
  case rfMinutes:
    setTitle(translateData(QStringLiteral("Minutes"), 263));
    break;
  case rfSeconds:
    setTitle(translateData(QStringLiteral("Seconds"), 264));
    break;
  case rfMilliSeconds:
    setTitle(translateData(QStringLiteral("MilliSeconds"), 265));
    break;
  default:
    setTitle(translateData(QStringLiteral("Days"), 261));
    break;
  }
}

double TTimeValues::value(int row) const {
  if (relative_)
    return startTime() + row * interval_;
  // Whole intervals of real time after the window start, at their local time.
  return utcToLocal(localToUtc(startTime()) + row * interval_);
}

const std::vector<double> &TTimeValues::rowTimes() const {
  const int rows = std::max(size(), 0);
  const double start = startTime();
  // Local times follow the time zone the process is given.
  const QByteArray zone = qgetenv("TZ");
  TRowTimes &kept = rowTimes_;
  // Any change in row count, start, interval, mode or TZ rebuilds the cache. valid stays false
  // until every key field is stored again.
  if (kept.valid && kept.times.size() == static_cast<std::size_t>(rows) && kept.start == start &&
      kept.interval == interval_ && kept.relative == relative_ && kept.zone == zone)
    return kept.times;
  kept.valid = false;
  kept.times.resize(static_cast<std::size_t>(rows));
  if (relative_) {
    for (int row = 0; row < rows; ++row)
      kept.times[static_cast<std::size_t>(row)] = start + row * interval_;
  } else if (rows > 0) {
    const double startUtc = localToUtc(start);
    for (int row = 0; row < rows; ++row)
      kept.times[static_cast<std::size_t>(row)] = utcToLocal(startUtc + row * interval_);
  }
  kept.start = start;
  kept.interval = interval_;
  kept.relative = relative_;
  kept.zone = zone;
  kept.valid = true;
  return kept.times;
}

// Each row's time serves as maximum, minimum and sum term at once; rowMax and rowMin are not
// consulted.
void TTimeValues::computeStatistics() {
  const std::vector<double> &times = rowTimes();
  double maximum = -1.0e100;
  double minimum = 1.0e100;
  double sum = 0.0;
  int count = 0;
  for (std::size_t row = 0; row < times.size(); ++row) {
    if (rowState(static_cast<int>(row)) != kValid)
      continue;
    maximum = std::max(maximum, times[row]);
    minimum = std::min(minimum, times[row]);
    sum += times[row];
    ++count;
  }
  setStatistics(maximum, minimum, sum, count);
}

// Unlike the base text, this ignores rowState and always ends in '-'.
QString TTimeValues::valueText(int row) const {
  const double v = value(row);
  QString text;
  // Decimals give 4 significant digits over the window in the chosen unit. A 0..2 day window in
  // hours spans 48, log10 is 1.68, so 4 - 2 = 2 decimals.
  auto scaled = [&](double factor) {
    const int decimals =
        automaticDecimals(4, endTime() * factor, startTime() * factor).value_or(TValues::decimals());
    return Format(QStringLiteral("%.*f"), {decimals, v * factor});
  };
  if (!relative_) {
    text = FormatDateTime(QStringLiteral("ddddd tt"), v);
  } else {
    switch (relativeFormat_) {
    case rfDaysWTime:
      // The whole days elapsed, then the time of day: 1.75 days is "  1 18:00:00".
      text = Format(QStringLiteral("%3.0f "), {std::trunc(v)}) + FormatDateTime(QStringLiteral("tt"), v);
      break;
    case rfHours:
      text = scaled(24.0);
      break;
    case rfMinutes:
      text = scaled(1440.0);
      break;
    case rfSeconds:
      text = scaled(86400.0);
      break;
    case rfMilliSeconds:
      text = scaled(86400000.0);
      break;
    default:
      text = scaled(1.0);
      break;
    }
  }
  return text + QLatin1Char('-');
}

// relative_ is set before setRelativeFormat and windowDays, because both read it. Streams before
// version 2 have no format and get rfDays.
void TTimeValues::readState(TLongNameReader &reader) {
  TValues::readState(reader);
  const int version = reader.readInteger();
  const bool autoInterval = reader.readBoolean();
  const bool relative = reader.readBoolean();
  int format = rfDays;
  if (version >= 2)
    format = reader.readInteger();
  const double interval = reader.readFloat();
  origin_ = reader.readFloat();
  dataEnd_ = reader.readFloat();
  dataDuration_ = reader.readFloat();
  relativeStart_ = reader.readFloat();
  relativeEnd_ = reader.readFloat();
  relative_ = relative;
  setRelativeFormat(format >= rfDaysWTime && format <= rfMilliSeconds ? static_cast<TRelativeFormat>(format)
                                                                      : rfDays);
  // A stored interval that does not fit the window falls back to the automatic one.
  bool useAuto = autoInterval || !(interval > 0.0) || !std::isfinite(interval);
  // The raw quotient is checked without rounding, so 400.4 rows against a limit of 400 falls back
  // to automatic.
  if (!useAuto) {
    const double rows = windowDays() / interval;
    const int limit = sheet() ? sheet()->rowLimit() : TDataSheet::kMaxRows;
    useAuto = !(rows <= static_cast<double>(limit));
  }
  // windowChanged then replaces the 1/400 interval with window/400.
  if (useAuto) {
    autoInterval_ = true;
    rowCount_ = kAutoRows;
    interval_ = 1.0 / kAutoRows;
  } else {
    // rowCount_ is then derived by windowChanged from the window and this interval.
    autoInterval_ = false;
    interval_ = interval;
  }
  windowChanged();
}

void TTimeValues::writeState(TLongNameWriter &writer) const {
  TValues::writeState(writer);
  writer.writeInteger(2);
  writer.writeBoolean(autoInterval_);
  writer.writeBoolean(relative_);
  writer.writeInteger(relativeFormat_);
  writer.writeFloat(interval_);
  writer.writeFloat(origin_);
  writer.writeFloat(dataEnd_);
  writer.writeFloat(dataDuration_);
  writer.writeFloat(relativeStart_);
  writer.writeFloat(relativeEnd_);
}

// Members are copied without windowChanged, so rows and interval arrive as they were. Cached row
// times are not copied and are rebuilt when their key differs. From another class only the base
// settings come over.
void TTimeValues::assign(const TValues &other) {
  TValues::assign(other);
  if (const auto *time = dynamic_cast<const TTimeValues *>(&other)) {
    autoInterval_ = time->autoInterval_;
    relative_ = time->relative_;
    relativeFormat_ = time->relativeFormat_;
    interval_ = time->interval_;
    origin_ = time->origin_;
    dataEnd_ = time->dataEnd_;
    dataDuration_ = time->dataDuration_;
    relativeStart_ = time->relativeStart_;
    relativeEnd_ = time->relativeEnd_;
    rowCount_ = time->rowCount_;
  }
}

} // namespace kv
