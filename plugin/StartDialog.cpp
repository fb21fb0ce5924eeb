#include "plugin/StartDialog.h"

#include "plugin/FormControls.h"
#include "plugin/KvInputQuery.h"
#include "plugin/TNumEditUpDown.h"

#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <cmath>

namespace kv {

namespace {

TNumEditUpDown *numField(QWidget *parent, const char *name, double max) {
  auto *field = named(new TNumEditUpDown(parent), name);
  field->SetMode(neInteger);
  field->SetMin(0);
  field->SetMax(max);
  field->SetValue(0);
  return field;
}

constexpr double kOneSecond = 1.0 / TStartDialog::kDaySeconds;

} // namespace

TDateTime toDateTime(const QDateTime &value) {
  const QDate date = value.date();
  const QTime time = value.time();
  TDateTime day = 0;
  if (!tryEncodeDate(date.year(), date.month(), date.day(), day))
    return 0;
  return day + encodeTime(time.hour(), time.minute(), time.second(), time.msec());
}

QDateTime toQDateTime(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  decodeDate(value, year, month, day);
  decodeTime(value, hour, minute, second, millisecond);
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond));
}

TStartDialog::TStartDialog(int helpContext, QWidget *parent) : QDialog(parent), helpContext_(helpContext) {
  setProperty("helpContext", helpContext);
  EdTitle = named(new QLineEdit(this), "EdTitle");
  TitleLbl = named(new QLabel(QStringLiteral("&Title of measurement"), this), "TitleLbl", 18941);
  TitleLbl->setBuddy(EdTitle);
  StartNow = named(new QRadioButton(QStringLiteral("&now"), this), "StartNow", 18943);
  StartAtTime = named(new QRadioButton(QStringLiteral("&at time"), this), "StartAtTime", 18944);
  StartButton = named(new QRadioButton(QStringLiteral("&button"), this), "StartButton", 18945);
  StartNow->setChecked(true);
  StopMeasR = named(new QRadioButton(QStringLiteral("at &full memory"), this), "StopMeasR", 18947);
  ReplaceOldestR =
      named(new QRadioButton(QStringLiteral("repla&ce oldest value"), this), "ReplaceOldestR", 18948);
  StopMeasR->setChecked(true);
  ButtonStop = named(new QCheckBox(QStringLiteral("&enable stop button"), this), "ButtonStop", 18949);
  StartTimeLbl = named(new QLabel(QStringLiteral("&Start time"), this), "StartTimeLbl", 18950);
  StartTimeD = named(new QDateTimeEdit(this), "StartTimeD");
  StartTimeT = named(new QTimeEdit(this), "StartTimeT");
  StopTimeD = named(new QDateTimeEdit(this), "StopTimeD");
  StopTimeT = named(new QTimeEdit(this), "StopTimeT");
  StartTimeLbl->setBuddy(StartTimeD);
  for (QDateTimeEdit *date : {StartTimeD, StopTimeD}) {
    date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    date->setCalendarPopup(true);
    date->setDateTimeRange(QDateTime(QDate(1900, 1, 1), QTime(0, 0)),
                           QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)));
  }
  for (QTimeEdit *time : {StartTimeT, StopTimeT})
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));

  TOInterval = named(new QRadioButton(QStringLiteral("&Interval"), this), "TOInterval", 18951);
  TOInterval->setChecked(true);
  IntvHoursE = numField(this, "IntvHoursE", 23);
  IntvMinutesE = numField(this, "IntvMinutesE", 59);
  IntvSecondsE = numField(this, "IntvSecondsE", 59);
  IntvSecondsE->SetValue(10);
  IntvHoursL = named(new QLabel(QStringLiteral("&Hours"), this), "IntvHoursL", 1401);
  IntvMinutesL = named(new QLabel(QStringLiteral("&Minutes"), this), "IntvMinutesL", 1402);
  IntvSecondsL = named(new QLabel(QStringLiteral("&Seconds"), this), "IntvSecondsL", 1403);
  TOTotalTime = named(new QRadioButton(QStringLiteral("T&otal measuring time"), this), "TOTotalTime", 18952);
  // The day field has no upper bound: a full logger at the longest interval
  // runs for tens of thousands of days.
  TotDaysE = numField(this, "TotDaysE", 0);
  TotHoursE = numField(this, "TotHoursE", 23);
  TotMinutesE = numField(this, "TotMinutesE", 59);
  TotSecondsE = numField(this, "TotSecondsE", 59);
  TotDaysL = named(new QLabel(QStringLiteral("&Days"), this), "TotDaysL", 1400);
  TotHoursL = named(new QLabel(QStringLiteral("&Hours"), this), "TotHoursL", 1401);
  TotMinutesL = named(new QLabel(QStringLiteral("&Minutes"), this), "TotMinutesL", 1402);
  TotSecondsL = named(new QLabel(QStringLiteral("&Seconds"), this), "TotSecondsL", 1403);
  IntvHoursL->setBuddy(IntvHoursE);
  IntvMinutesL->setBuddy(IntvMinutesE);
  IntvSecondsL->setBuddy(IntvSecondsE);
  TotDaysL->setBuddy(TotDaysE);
  TotHoursL->setBuddy(TotHoursE);
  TotMinutesL->setBuddy(TotMinutesE);
  TotSecondsL->setBuddy(TotSecondsE);
  CalcIntervalBtn =
      named(new QPushButton(QStringLiteral("&Calculate interval"), this), "CalcIntervalBtn", 18972);
  TOStopTime = named(new QRadioButton(QStringLiteral("Sto&p time"), this), "TOStopTime", 18953);
  EditLevelsBtn = named(new QPushButton(QStringLiteral("Alarm &Levels..."), this), "EditLevelsBtn", 18973);
  NextCalExpLbl = named(new QLabel(QStringLiteral("Next Calibration"), this), "NextCalExpLbl", 18975);
  NextCalExpLbl->setStyleSheet(QStringLiteral("QLabel { color: red; background-color: yellow; }"));
  NextCalExpLbl->setVisible(false);
  TemplateList = named(new QComboBox(this), "TemplateList");
  TemplateList->setEditable(false);
  SaveBtn = named(new QPushButton(QStringLiteral("Sa&ve..."), this), "SaveBtn", 18955);
  RemoveBtn = named(new QPushButton(QStringLiteral("&Remove..."), this), "RemoveBtn", 18956);
  CancelBtn = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 1002);
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn", 1008);
  Timer = named(new QTimer(this), "Timer");
  Timer->setInterval(1000);

  // Each set of radio buttons is exclusive among itself only, wherever a form puts it.
  auto exclusive = [this](std::initializer_list<QRadioButton *> buttons) {
    auto *group = new QButtonGroup(this);
    for (QRadioButton *button : buttons)
      group->addButton(button);
  };
  exclusive({StartNow, StartAtTime, StartButton});
  exclusive({StopMeasR, ReplaceOldestR});
  exclusive({TOInterval, TOTotalTime, TOStopTime});

  connect(EdTitle, &QLineEdit::textChanged, this, [this] { titleChanged(); });
  for (QRadioButton *button : {StartNow, StartAtTime, StartButton})
    connect(button, &QRadioButton::clicked, this, [this] { Refresh(); });
  for (QRadioButton *button : {StopMeasR, ReplaceOldestR})
    connect(button, &QRadioButton::clicked, this, [this] { Refresh(); });
  for (QRadioButton *button : {TOInterval, TOTotalTime, TOStopTime})
    connect(button, &QRadioButton::clicked, this, [this, button] { TimeOptionChanged(button); });
  for (TNumEditUpDown *field : {IntvHoursE, IntvMinutesE, IntvSecondsE})
    connect(field, &TNumEditUpDown::changed, this, [this] { NeedRecalculationOfTime(); });
  connect(StartTimeD, &QDateTimeEdit::dateTimeChanged, this, [this] { NeedRecalculationOfTime(); });
  connect(StopTimeD, &QDateTimeEdit::dateTimeChanged, this, [this] { NeedRecalculationOfTime(); });
  connect(StartTimeT, &QTimeEdit::timeChanged, this, [this] { timePartChange(StartTimeD, StartTimeT); });
  connect(StopTimeT, &QTimeEdit::timeChanged, this, [this] { timePartChange(StopTimeD, StopTimeT); });
  connect(CalcIntervalBtn, &QPushButton::clicked, this, [this] { NeedRecalculationOfTime(); });
  connect(TemplateList, &QComboBox::activated, this, [this] { TemplateListChange(); });
  connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
  connect(RemoveBtn, &QPushButton::clicked, this, [this] { RemoveBtnClick(); });
  connect(EditLevelsBtn, &QPushButton::clicked, this, [this] { EditLevelsBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TStartDialog::finishCreate(const std::vector<QLabel *> &productTexts) {
  TranslateComponent(this);
  windowCaption_ = windowTitle();
  for (QLabel *label : productTexts)
    productTexts_.emplace_back(label, label->text());
  nextCalCaption_ = NextCalExpLbl->text();
  timeOption_ = 0;
  templateClass_ = TTemplateClass::Basic;
  capacity_ = 1300;
  longestInterval_ = 12 * 3600;
  shortestInterval_ = 1;
  setIntervalSeconds(60);
  SetProductName(productName_);
}

QGridLayout *TStartDialog::makeTimeGrid() {
  auto *time = new QGridLayout;
  time->addWidget(StartTimeLbl, 0, 0);
  time->addWidget(StartTimeD, 0, 1, 1, 2);
  time->addWidget(StartTimeT, 0, 3, 1, 2);
  time->addWidget(TOInterval, 1, 0);
  time->addWidget(IntvHoursL, 1, 2);
  time->addWidget(IntvMinutesL, 1, 3);
  time->addWidget(IntvSecondsL, 1, 4);
  time->addWidget(IntvHoursE, 2, 2);
  time->addWidget(IntvMinutesE, 2, 3);
  time->addWidget(IntvSecondsE, 2, 4);
  time->addWidget(TOTotalTime, 3, 0);
  time->addWidget(TotDaysL, 3, 1);
  time->addWidget(TotHoursL, 3, 2);
  time->addWidget(TotMinutesL, 3, 3);
  time->addWidget(TotSecondsL, 3, 4);
  time->addWidget(TotDaysE, 4, 1);
  time->addWidget(TotHoursE, 4, 2);
  time->addWidget(TotMinutesE, 4, 3);
  time->addWidget(TotSecondsE, 4, 4);
  time->addWidget(TOStopTime, 5, 0);
  time->addWidget(StopTimeD, 5, 1, 1, 2);
  time->addWidget(StopTimeT, 5, 3, 1, 2);
  time->addWidget(CalcIntervalBtn, 6, 3, 1, 2);
  return time;
}

// ---------------------------------------------------------------------------
// Values

void TStartDialog::SetProductName(const QString &name) {
  productName_ = name;
  setWindowTitle(QString(windowCaption_).replace(QLatin1String("%s"), name));
  for (const auto &[label, text] : productTexts_)
    label->setText(QString(text).replace(QLatin1String("%s"), name));
}

void TStartDialog::SetTemplateFile(const QString &fileName) {
  templateFile_ = fileName;
  templates_.Clear();
  if (!fileName.isEmpty())
    templates_.Load(templateClass_, fileName);
  fillTemplateList(-1);
  Refresh();
}

void TStartDialog::fillTemplateList(int select) {
  const QSignalBlocker blocker(TemplateList);
  TemplateList->clear();
  for (int i = 0; i < templates_.Count(); ++i)
    TemplateList->addItem(templates_.At(i).Description);
  TemplateList->setCurrentIndex(select);
}

bool TStartDialog::templateSelected() const {
  return TemplateList->currentIndex() >= 0 && TemplateList->currentIndex() < templates_.Count();
}

void TStartDialog::SetCapacity(int capacity) {
  capacity_ = std::max(1, capacity);
}

void TStartDialog::SetHasStartButton(bool has) {
  hasStartButton_ = has;
  Refresh();
}

QString TStartDialog::Title() const {
  return EdTitle->text();
}

void TStartDialog::SetTitle(const QString &title) {
  EdTitle->setText(title);
}

int TStartDialog::StartMode() const {
  if (StartAtTime->isChecked())
    return 1;
  if (StartButton->isChecked())
    return 2;
  return 0;
}

void TStartDialog::SetStartMode(int mode) {
  if (mode == 2 && !hasStartButton_)
    mode = 0;
  (mode == 1 ? StartAtTime : mode == 2 ? StartButton : StartNow)->setChecked(true);
  Refresh();
}

int TStartDialog::MemFullOption() const {
  return ReplaceOldestR->isChecked() ? 1 : 0;
}

void TStartDialog::SetMemFullOption(int option) {
  (option == 1 ? ReplaceOldestR : StopMeasR)->setChecked(true);
  Refresh();
}

bool TStartDialog::StopButtonEnabled() const {
  return ButtonStop->isChecked();
}

void TStartDialog::SetStopButtonEnabled(bool enabled) {
  ButtonStop->setChecked(enabled);
}

int TStartDialog::IntervalSeconds() const {
  return static_cast<int>(IntvHoursE->IntValue() * 3600 + IntvMinutesE->IntValue() * 60 +
                          IntvSecondsE->IntValue());
}

TDateTime TStartDialog::Interval() const {
  return IntervalSeconds() * kOneSecond;
}

void TStartDialog::SetInterval(TDateTime days) {
  const double seconds = std::clamp(days * kDaySeconds, double(shortestInterval_), double(longestInterval_));
  setIntervalSeconds(roundHalfEven(seconds));
  NeedRecalculationOfTime();
}

void TStartDialog::setIntervalSeconds(long long seconds) {
  IntvHoursE->SetValue(double(seconds / 3600));
  IntvMinutesE->SetValue(double(seconds / 60 % 60));
  IntvSecondsE->SetValue(double(seconds % 60));
}

TDateTime TStartDialog::StartTime() const {
  return toDateTime(StartTimeD->dateTime());
}

void TStartDialog::SetStartTime(TDateTime value) {
  const QDateTime when = toQDateTime(value);
  {
    const QSignalBlocker blockDate(StartTimeD);
    const QSignalBlocker blockTime(StartTimeT);
    StartTimeD->setDateTime(when);
    StartTimeT->setTime(when.time());
  }
  NeedRecalculationOfTime();
}

TDateTime TStartDialog::StopTime() const {
  return toDateTime(StopTimeD->dateTime());
}

void TStartDialog::setStopTime(TDateTime value) {
  const QDateTime when = toQDateTime(value);
  const QSignalBlocker blockDate(StopTimeD);
  const QSignalBlocker blockTime(StopTimeT);
  StopTimeD->setDateTime(when);
  StopTimeT->setTime(when.time());
}

void TStartDialog::SetAlarmLevelEditor(TAlarmLevelEditor *editor) {
  levelEditor_ = editor;
  Refresh();
}

TDateTime TStartDialog::nowToTheMinute() {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  const TDateTime now = nowLocal();
  decodeTime(now, hour, minute, second, millisecond);
  return std::floor(now) + encodeTime(hour, minute, 0, 0);
}

// ---------------------------------------------------------------------------
// Handlers

void TStartDialog::Refresh() {
  const int mode = StartMode();
  const bool atTime = mode == 1;
  StartTimeD->setEnabled(atTime);
  StartTimeT->setEnabled(atTime);
  const bool showStart = !(MemFullOption() == 1 && !atTime);
  StartTimeD->setVisible(showStart);
  StartTimeT->setVisible(showStart);
  StartTimeLbl->setVisible(showStart);
  const bool stopWhenFull = MemFullOption() == 0;
  StopTimeD->setVisible(stopWhenFull);
  StopTimeT->setVisible(stopWhenFull);
  TOStopTime->setVisible(stopWhenFull);
  if (timeOption_ == 2) {
    // Back to the interval option; the interval the stop time gave stays.
    TOInterval->setChecked(true);
    TimeOptionChanged(TOInterval);
  }
  ButtonStop->setVisible(hasStartButton_);
  StartButton->setVisible(hasStartButton_);
  RemoveBtn->setEnabled(templateSelected());
  EditLevelsBtn->setVisible(levelEditor_ != nullptr);
  refreshOwn();
}

void TStartDialog::TimeOptionChanged(QObject *sender) {
  const bool interval = TOInterval->isChecked();
  const bool total = TOTotalTime->isChecked();
  const bool stop = TOStopTime->isChecked();
  for (QWidget *widget : std::initializer_list<QWidget *>{IntvHoursE, IntvMinutesE, IntvSecondsE, IntvHoursL,
                                                          IntvMinutesL, IntvSecondsL})
    widget->setEnabled(interval);
  for (QWidget *widget : std::initializer_list<QWidget *>{TotDaysE, TotHoursE, TotMinutesE, TotSecondsE,
                                                          TotDaysL, TotHoursL, TotMinutesL, TotSecondsL})
    widget->setEnabled(total);
  StopTimeD->setEnabled(stop);
  StopTimeT->setEnabled(stop);
  if (sender == TOInterval)
    timeOption_ = 0;
  else if (sender == TOTotalTime)
    timeOption_ = 1;
  else if (sender == TOStopTime)
    timeOption_ = 2;
  CalcIntervalBtn->setEnabled(timeOption_ != 0);
}

void TStartDialog::NeedRecalculationOfTime() {
  if (recalculating_)
    return;
  recalculating_ = true;
  const double capacity = capacity_;
  long long seconds = IntervalSeconds();
  if (timeOption_ == 1) {
    const double total =
        TotDaysE->IntValue() +
        (TotHoursE->IntValue() * 3600 + TotMinutesE->IntValue() * 60 + TotSecondsE->IntValue()) * kOneSecond;
    seconds = roundHalfEven(std::clamp(total / capacity * kDaySeconds, -1e9, 1e9));
  } else if (timeOption_ == 2) {
    seconds = roundHalfEven(std::clamp((StopTime() - StartTime()) / capacity * kDaySeconds, -1e9, 1e9));
  }
  seconds = std::clamp<long long>(seconds, shortestInterval_, longestInterval_);
  setIntervalSeconds(seconds);
  const long long total = seconds * capacity_;
  TotDaysE->SetValue(double(total / kDaySeconds));
  const long long rest = total % kDaySeconds;
  TotHoursE->SetValue(double(rest / 3600));
  TotMinutesE->SetValue(double(rest / 60 % 60));
  TotSecondsE->SetValue(double(rest % 60));
  setStopTime(StartTime() + double(total) * kOneSecond);
  recalculating_ = false;
}

void TStartDialog::timePartChange(QDateTimeEdit *date, QTimeEdit *time) {
  date->setDateTime(QDateTime(date->date(), time->time()));
}

void TStartDialog::TimerTimer() {
  const TDateTime now = nowLocal();
  if (StartTime() - now < 10 * kOneSecond) {
    SetStartTime(now + 70 * kOneSecond);
    NeedRecalculationOfTime();
  }
}

void TStartDialog::CalibrationReminder() {
  if (nextCalibration_ == 0) {
    NextCalExpLbl->setVisible(false);
    return;
  }
  const TDateTime now = nowLocal();
  int year = 0, month = 0, day = 0;
  decodeDate(nextCalibration_, year, month, day);
  int total = year * 12 + (month - 1) - 1;
  const int prevYear = total / 12, prevMonth = total % 12 + 1;
  TDateTime monthBefore = 0;
  tryEncodeDate(prevYear, prevMonth, std::min(day, daysInMonth(prevYear, prevMonth)), monthBefore);
  monthBefore += nextCalibration_ - std::floor(nextCalibration_);
  if (now >= monthBefore) {
    NextCalExpLbl->setText(nextCalCaption_ + QLatin1Char(' ') +
                           FormatDateTime(QStringLiteral("ddddd"), nextCalibration_));
    NextCalExpLbl->setVisible(true);
  } else {
    NextCalExpLbl->setVisible(false);
  }
  if (now >= nextCalibration_)
    MessageDialog(Translate(QStringLiteral("Next calibration date have expired!"), 18976), mtWarning, {mbOK});
}

bool TStartDialog::FinishCheck() {
  NeedRecalculationOfTime();
  if (StartTimeD->isEnabled() && nowLocal() > StartTime()) {
    MessageDialog(Translate(pastStartText_, 18960), mtError, {mbOK});
    showStartTimePage();
    StartTimeD->setFocus();
    return false;
  }
  return true;
}

void TStartDialog::TemplateListChange() {
  if (!templateSelected())
    return;
  const TTemplate &item = templates_.At(TemplateList->currentIndex()).Template.operator*();
  SetTitle(item.Title());
  SetStartMode(item.StartMode());
  SetMemFullOption(item.MemFullOption());
  SetStopButtonEnabled(item.StopButton());
  setIntervalSeconds(std::clamp<long long>(item.IntervalSeconds(), shortestInterval_, longestInterval_));
  if (StartMode() == 1) {
    TDateTime start = std::floor(nowLocal()) + item.StartTimeOfDay();
    if (start <= nowLocal() - 60 * kOneSecond)
      start += 1;
    SetStartTime(start);
  }
  if (levelEditor_ && templateClass_ == TTemplateClass::M3) {
    if (const auto *m3 = dynamic_cast<const TTemplateM3 *>(&item)) {
      for (int i = 0; i < levelEditor_->LevelCount() && i < m3->LevelCount(); ++i) {
        levelEditor_->SetFirstLevel(i, m3->FirstLevel(i));
        levelEditor_->SetSecondLevel(i, m3->SecondLevel(i));
      }
    }
  }
  Refresh();
  NeedRecalculationOfTime();
}

void TStartDialog::SaveBtnClick() {
  QString description =
      templateSelected() ? templates_.At(TemplateList->currentIndex()).Description : QString();
  if (!InputQuery(Translate(QStringLiteral("Save as template"), 18957),
                  Translate(QStringLiteral("Enter description"), 18958), description))
    return;
  const int existing = templates_.IndexOf(description);
  std::unique_ptr<TTemplate> item =
      existing >= 0 ? templates_.At(existing).Template->Clone() : CreateTemplate(templateClass_);
  item->SetTitle(Title());
  item->SetStartMode(StartMode());
  item->SetMemFullOption(MemFullOption());
  item->SetStopButton(StopButtonEnabled());
  item->SetInterval(Interval());
  item->SetStartTimeOfDay(StartTime());
  if (levelEditor_ && templateClass_ == TTemplateClass::M3) {
    if (auto *m3 = dynamic_cast<TTemplateM3 *>(item.get())) {
      m3->SetSetName(setName_);
      m3->SetLevelCount(levelEditor_->LevelCount());
      for (int i = 0; i < m3->LevelCount(); ++i)
        m3->SetLevels(i, levelEditor_->FirstLevel(i), levelEditor_->SecondLevel(i));
    }
  }
  const int index =
      templates_.Put(existing >= 0 ? templates_.At(existing).Description : description, std::move(item));
  templates_.Save(templateFile_);
  fillTemplateList(index);
  Refresh();
}

void TStartDialog::RemoveBtnClick() {
  if (!templateSelected())
    return;
  const int index = TemplateList->currentIndex();
  QString text = Translate(QStringLiteral("Are you sure you want to delete the template \"%s\"?"), 18959);
  text.replace(QLatin1String("%s"), templates_.At(index).Description);
  if (MessageDialog(text, mtConfirmation, {mbYes, mbNo}) != mrYes)
    return;
  templates_.Remove(index);
  templates_.Save(templateFile_);
  fillTemplateList(-1);
  Refresh();
}

void TStartDialog::EditLevelsBtnClick() {
  if (levelEditor_)
    levelEditor_->ShowEditor();
}

void TStartDialog::HelpBtnClick() {
  uiService().showHelp(HelpFile(), helpContext_);
}

void TStartDialog::done(int result) {
  Timer->stop();
  if (levelEditor_)
    levelEditor_->HandOver();
  QDialog::done(result);
}

} // namespace kv
