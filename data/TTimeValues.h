#pragma once
// The time column, column 0 of every sheet: its window (start, end) and
// interval define the rows. Times are local dates and times in days since
// 1899-12-30, or days after the origin when the column is relative.
//
// Row r lies r intervals of real (UTC) time after the window start, shown at
// its local time, so that across a daylight-saving change the rows describe
// the same instants as the tape buckets read for them.

#include "data/TValues.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <vector>

namespace kv {

enum TRelativeFormat {
  rfDaysWTime = 0,
  rfDays = 1,
  rfHours = 2,
  rfMinutes = 3,
  rfSeconds = 4,
  rfMilliSeconds = 5,
};

class TTimeValues : public TValues {
public:
  /// Rows of a window with automatic interval.
  static constexpr int kAutoRows = 400;

  explicit TTimeValues(TDataSheet *sheet);
  QString className() const override { return QStringLiteral("TTimeValues"); }

  /// relative start (Relative) or origin + relative start.
  TDateTime startTime() const;
  TDateTime endTime() const;
  void setStartTime(TDateTime value);
  void setEndTime(TDateTime value);

  double interval() const { return interval_; }
  /// Raises "Interval to small" when the window would get more rows than the
  /// sheet's row limit (nothing changes then); switches AutoInterval off.
  void setInterval(double days);
  bool autoInterval() const { return autoInterval_; }
  void setAutoInterval(bool on);
  bool relative() const { return relative_; }
  void setRelative(bool on);
  TRelativeFormat relativeFormat() const { return relativeFormat_; }
  /// Also retitles the column ("Time", "Days", "Hours", ...).
  void setRelativeFormat(TRelativeFormat format);

  double relativeStart() const { return relativeStart_; }
  double relativeEnd() const { return relativeEnd_; }
  void setRelativeStart(double days);
  void setRelativeEnd(double days);
  TDateTime origin() const { return origin_; }
  void setOrigin(TDateTime value) { origin_ = value; }
  TDateTime dataEnd() const { return dataEnd_; }
  void setDataEnd(TDateTime value) { dataEnd_ = value; }
  double dataDuration() const { return dataDuration_; }
  void setDataDuration(double days) { dataDuration_ = days; }

  /// Length of the window in days of real time (across a daylight-saving
  /// change an absolute window is an hour longer or shorter than its local span).
  double windowDays() const;

  double value(int row) const override;
  /// value(row) of every row, the window start converted to real time once
  /// for all rows instead of once a row. The rows are kept until the window,
  /// the interval, the mode or the time zone changes.
  const std::vector<double> &rowTimes() const;
  /// The statistics over value(row), each row converted once.
  void computeStatistics() override;
  QString valueText(int row) const override;

  void readState(TLongNameReader &reader) override;
  void writeState(TLongNameWriter &writer) const override;
  void assign(const TValues &other) override;

private:
  /// After the window changed: the interval follows (automatic) or the rows do.
  void windowChanged();

  /// The rows of rowTimes() and what they were made for.
  struct TRowTimes {
    std::vector<double> times;
    double start = 0.0;
    double interval = 0.0;
    bool relative = false;
    QByteArray zone;
    bool valid = false;
  };
  mutable TRowTimes rowTimes_;

  bool autoInterval_ = false;
  bool relative_ = false;
  TRelativeFormat relativeFormat_ = rfDays;
  double interval_ = 1.0 / kAutoRows;
  TDateTime origin_ = 0.0;
  TDateTime dataEnd_ = 0.0;
  double dataDuration_ = 1.0;
  double relativeStart_ = 0.0;
  double relativeEnd_ = 1.0;
};

} // namespace kv
