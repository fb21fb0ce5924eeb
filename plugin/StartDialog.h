#pragma once
// TStartDialog: what the classic start dialog and the start wizard share. The
// start choices, the three ways of giving the measuring time (interval, total
// measuring time, stop time) kept consistent with the logger's capacity, the
// start time kept ahead of now by a one-second timer, the calibration
// reminder and the start templates. The two dialogs differ only in layout,
// some texts and how they finish; each builds its own form around the
// controls made here.

#include "plugin/StartTemplates.h"

#include "platform/DateTime.h"

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTimer;

namespace kv {

class TNumEditUpDown;

/// An alarm-level editor a start dialog can host: it shows the levels'
/// button, and templates of the extended class keep the levels.
class TAlarmLevelEditor {
public:
  virtual ~TAlarmLevelEditor() = default;
  virtual int LevelCount() const = 0;
  /// Outside 0 ... count - 1: 0 read, writing ignored.
  virtual float FirstLevel(int index) const = 0;
  virtual float SecondLevel(int index) const = 0;
  virtual void SetFirstLevel(int index, float value) = 0;
  virtual void SetSecondLevel(int index, float value) = 0;
  /// Shows the editor modally.
  virtual void ShowEditor() = 0;
  /// Called when the start dialog closes: hands the levels to the editor's owner.
  virtual void HandOver() = 0;
};

class TStartDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDaySeconds = 86400;

  // ---- Values set before the dialog runs and read after it ----
  const QString &ProductName() const { return productName_; }
  /// Replaces the %s of the captions and messages.
  void SetProductName(const QString &name);
  const QString &TemplateFile() const { return templateFile_; }
  /// Loads the template list from the file; empty hides the template controls.
  void SetTemplateFile(const QString &fileName);
  TTemplateClass TemplateClass() const { return templateClass_; }
  void SetTemplateClass(TTemplateClass templateClass) { templateClass_ = templateClass; }
  int Capacity() const { return capacity_; }
  void SetCapacity(int capacity);
  bool HasStartButton() const { return hasStartButton_; }
  void SetHasStartButton(bool has);
  TDateTime NextCalibration() const { return nextCalibration_; }
  void SetNextCalibration(TDateTime date) { nextCalibration_ = date; }
  QString Title() const;
  void SetTitle(const QString &title);
  /// 0 now, 1 at time, 2 by button (only with a start button).
  int StartMode() const;
  void SetStartMode(int mode);
  /// 0 stop when full, 1 replace the oldest value.
  int MemFullOption() const;
  void SetMemFullOption(int option);
  bool StopButtonEnabled() const;
  void SetStopButtonEnabled(bool enabled);
  /// The interval fields as a time span (days).
  TDateTime Interval() const;
  void SetInterval(TDateTime days);
  int IntervalSeconds() const;
  /// Date and time of the start date picker.
  TDateTime StartTime() const;
  void SetStartTime(TDateTime value);
  TDateTime StopTime() const;
  int TimeOption() const { return timeOption_; }
  TAlarmLevelEditor *AlarmLevelEditor() const { return levelEditor_; }
  void SetAlarmLevelEditor(TAlarmLevelEditor *editor);
  /// The set name extended templates store.
  void SetSetName(const QString &name) { setName_ = name; }
  const TTemplateList &Templates() const { return templates_; }

  // ---- Handlers ----
  void Refresh();
  /// sender: the time option radio button clicked, or nullptr to keep the option.
  void TimeOptionChanged(QObject *sender);
  void NeedRecalculationOfTime();
  void TimerTimer();
  void TemplateListChange();
  void SaveBtnClick();
  void RemoveBtnClick();
  void EditLevelsBtnClick();
  void HelpBtnClick();
  /// The calibration reminder label and, once the date has passed, the warning.
  void CalibrationReminder();
  /// Recalculates; false after the box when an at-time start lies in the past.
  bool FinishCheck();

  // ---- Controls (objectName = member name) ----
  QLineEdit *EdTitle;
  QLabel *TitleLbl;
  QRadioButton *StartNow;
  QRadioButton *StartAtTime;
  QRadioButton *StartButton;
  QRadioButton *StopMeasR;
  QRadioButton *ReplaceOldestR;
  QCheckBox *ButtonStop;
  QLabel *StartTimeLbl;
  QDateTimeEdit *StartTimeD;
  QTimeEdit *StartTimeT;
  QRadioButton *TOInterval;
  TNumEditUpDown *IntvHoursE;
  TNumEditUpDown *IntvMinutesE;
  TNumEditUpDown *IntvSecondsE;
  QLabel *IntvHoursL;
  QLabel *IntvMinutesL;
  QLabel *IntvSecondsL;
  QRadioButton *TOTotalTime;
  TNumEditUpDown *TotDaysE;
  TNumEditUpDown *TotHoursE;
  TNumEditUpDown *TotMinutesE;
  TNumEditUpDown *TotSecondsE;
  QLabel *TotDaysL;
  QLabel *TotHoursL;
  QLabel *TotMinutesL;
  QLabel *TotSecondsL;
  QPushButton *CalcIntervalBtn;
  QRadioButton *TOStopTime;
  QDateTimeEdit *StopTimeD;
  QTimeEdit *StopTimeT;
  QPushButton *EditLevelsBtn;
  QLabel *NextCalExpLbl;
  QComboBox *TemplateList;
  QPushButton *SaveBtn;
  QPushButton *RemoveBtn;
  QPushButton *CancelBtn;
  QPushButton *HelpBtn;
  QTimer *Timer;

protected:
  TStartDialog(int helpContext, QWidget *parent);
  /// FormCreate: translation, texts that carry the product name, first values.
  void finishCreate(const std::vector<QLabel *> &productTexts);
  /// The start time, the three time options and their fields, as both forms lay them out.
  QGridLayout *makeTimeGrid();
  /// The parts of a refresh that differ (template controls, OK or Next/Back).
  virtual void refreshOwn() = 0;
  /// The title changed: enable OK or Next.
  virtual void titleChanged() = 0;
  /// Called by FinishCheck before it focuses the start time picker.
  virtual void showStartTimePage() {}
  void done(int result) override;
  bool templateSelected() const;
  /// The English text of the box that refuses a start time in the past.
  QString pastStartText_ = QStringLiteral("Start time must be in the future.");
  /// Day date plus hour and minute of now, seconds cut.
  static TDateTime nowToTheMinute();

private:
  void timePartChange(QDateTimeEdit *date, QTimeEdit *time);
  void setIntervalSeconds(long long seconds);
  void setStopTime(TDateTime value);
  void fillTemplateList(int select);

  QString productName_;
  QString windowCaption_;
  std::vector<std::pair<QLabel *, QString>> productTexts_;
  QString templateFile_;
  TTemplateClass templateClass_ = TTemplateClass::Basic;
  TTemplateList templates_;
  int timeOption_ = 0;
  int capacity_ = 1300;
  int longestInterval_ = 43200;
  int shortestInterval_ = 1;
  bool hasStartButton_ = false;
  TDateTime nextCalibration_ = 0;
  QString nextCalCaption_;
  TAlarmLevelEditor *levelEditor_ = nullptr;
  QString setName_;
  bool recalculating_ = false;
  int helpContext_;
};

/// Local date-times of the pickers.
TDateTime toDateTime(const QDateTime &value);
QDateTime toQDateTime(TDateTime value);

} // namespace kv
