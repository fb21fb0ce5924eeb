#pragma once
// The start-information sheet: one portrait page naming the started logger,
// its start, interval and estimated stop, with room for a comment and a
// signature. It keeps its own copies of the logger and start records.

#include "app/print/TReportPager.h"
#include "host/kpiInclude.h"

class QPrinter;

namespace kv {

class TStartInfoPrintForm {
public:
  TStartInfoPrintForm(const TLoggerInfo &logger, const TStartInfo &start);

  /// A duration as "hh:mm:ss" with the locale's time separator; with
  /// withDays and more than a day, "%dd  %s" with the whole days before it.
  static QString durationText(TDateTime duration, bool withDays);
  /// "ddddd tt" of the start, or "Button" for a start by the logger's button.
  QString startTimeText() const;
  /// The estimated stop, "+ " and a duration after a button start, or "?".
  QString stopTimeText() const;
  /// The logging interval, or the translation of "Eventlogging".
  QString intervalText() const;

  /// The labels and their values in print order (for the sheet and its tests).
  QStringList lines() const;

  void print(QPrinter &printer);

private:
  TLoggerInfo logger_;
  TStartInfo start_;
};

/// The Print button of the start-information dialog: the printer dialog
/// (printer and copies), then the sheet unless it was cancelled; errors are
/// shown in a box. True when the sheet was printed.
bool PrintStartInfo(const TLoggerInfo &logger, const TStartInfo &start);

} // namespace kv
