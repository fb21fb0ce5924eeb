#pragma once
// Shown after a logger was started: the logger's title and serial number, the
// start and stop times and the logging interval on a small time line, and the
// question whether another logger is to be started with the same settings.

#include "host/kpiInclude.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kv {

/// A duration of days as "hh:nn:ss" (the locale's time separator), with
/// "%dd  " in front from one whole day on when withDays is set.
QString StartInfoDuration(TDateTime days, bool withDays);

class TStartInfoDialog : public QDialog {
  Q_OBJECT
public:
  TStartInfoDialog(const TLoggerInfo &logger, const TStartInfo &start, bool startAnother,
                   QWidget *parent = nullptr);

  /// True when the user asked to start another logger with the same settings.
  bool startAnother() const;
  /// Escape and the close box answer as the close button.
  void reject() override;

  QLabel *Title;
  QLabel *SerialNo;
  QLabel *StartTime;
  QLabel *StopTime;
  QLabel *Eternity;
  QLabel *IntervalLbl;
  QLabel *Interval;
  QLabel *BmpStartBtn;
  QLabel *BmpClock;
  QLabel *BmpStopBtn;
  QLabel *Arrow;
  QCheckBox *AnotherChk;
  QPushButton *CloseBtn;
  QPushButton *PrintBtn;

private:
  void AnotherChkClick();
  void CloseBtnClick();

  TLoggerInfo logger_;
  TStartInfo start_;
};

/// Prints the start information (the program's print sheet, which lives above
/// this layer); while none is set the dialog's Print button is disabled.
using TStartInfoPrinter = std::function<bool(const TLoggerInfo &, const TStartInfo &)>;
void SetStartInfoPrinter(TStartInfoPrinter printer);

/// The dialog, modal with the default arrow; afterwards the hourglass again
/// (the start sequence goes on). True: start another logger.
bool ShowStartInfo(const TLoggerInfo &logger, const TStartInfo &start, bool startAnother,
                   QWidget *parent = nullptr);

} // namespace kv
