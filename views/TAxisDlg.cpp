/*
 * Builds and runs the modal dialogs that edit one TAxis: a value-axis dialog, a plain date-time
 * range dialog, and a dialog that shows the same time range either as absolute dates or as numbers
 * in a unit after the graph's time base. TAxisDlg::execute picks the dialog from the axis mode,
 * and loadFrom copies the axis into the fields and remembers the axis as the target. The OK button
 * calls applyTo, which checks the input, shows an error and keeps the dialog open on bad input,
 * and otherwise writes the axis and accepts. Time values are day counts whose fraction is the time
 * of day, with day zero at 1899-12-30.
 */
#include "views/TAxisDlg.h"

#include "controls/TNumEdit.h"
#include "controls/TTimeEdit.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "views/TAxis.h"
#include "views/TCustomGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {

// Added to every date-time read back from the absolute page; at zero it leaves the pickers' value
// unchanged.
constexpr double kDateZeroOffset = 0.0;

// The tag property is set only for a nonzero tag, so widgets without a translation tag carry no
// such property.
QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &text, int tag = 0) {
  auto *box = new QCheckBox(text, parent);
  box->setObjectName(name);
  if (tag)
    box->setProperty("tag", tag);
  return box;
}

TNumEdit *numEdit(QWidget *parent, const QString &name, double min, double max) {
  auto *edit = new TNumEdit(parent);
  edit->setObjectName(name);
  edit->setDecimals(-1);
  edit->setMin(min);
  edit->setMax(max);
  return edit;
}

// OK is the default button but is not connected here: each dialog connects it itself so that it
// can validate before accepting. Cancel rejects directly. The OK button is returned for that
// connection.
QPushButton *addButtons(QDialog *dialog, QBoxLayout *layout, int helpContext) {
  auto *buttons = new QDialogButtonBox(dialog);
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("OkBtn"));
  ok->setDefault(true);
  QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  dialog->setProperty("helpContext", helpContext);
  layout->addWidget(buttons);
  return ok;
}

/// Reads a number field; a fault is shown and answers false.
bool readNumber(TNumEdit *edit, double &value) {
  try {
    // The value is stored before validity is checked, so the caller gets the parsed number even
    // when the answer is false.
    value = edit->value();
    return edit->isValid();
  } catch (const Exception &error) {
    MessageDialog(error.message(), mtError, {mbOK});
    return false;
  }
}

// A date-time as the Qt date and time pickers show it.
QDateTime toQDateTime(double value) {
  // floor keeps the time-of-day fraction non-negative for days before 1899-12-30: -0.25 gives day
  // -1 and fraction 0.75, that is 1899-12-29 18:00, and 1.5 gives 1899-12-31 12:00.
  const double day = std::floor(value);
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(day));
  const auto ms = static_cast<int>(std::lround((value - day) * 86400000.0));
  // The cap keeps a fraction that rounds to a full 86400000 ms at 23:59:59.999; without it
  // addMSecs would wrap to 00:00 of the same date, a day too early.
  return QDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

/// The locale's short date with the year in full: a two-digit year would
/// leave the century to the picker's guess.
QString fullYearDateFormat() {
  QString format = QLocale().dateFormat(QLocale::ShortFormat);
  // For example "dd.MM.yy" becomes "dd.MM.yyyy". A format with no "yy" at all is left as it is.
  if (!format.contains(QStringLiteral("yyyy")))
    format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return format;
}

double fromQDate(const QDate &date) {
  // Inverse of the date part of toQDateTime: 1900-01-01 gives 2.0.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}
double fromQTime(const QTime &time) {
  // Fraction of a day: 06:00:00 gives 0.25.
  return time.msecsSinceStartOfDay() / 86400000.0;
}

// One entry of the relative-unit combo box: source text, translation number, and the length of the
// unit in seconds.
struct TUnitEntry {
  const char *text;
  int textNumber;
  int seconds;
};
// The order here is the combo box order, and the combo index is used to index this table; the day
// factor is seconds/86400, so hours give 1/24.
constexpr TUnitEntry kUnits[] = {
    {"days", 2200, 86400}, {"hours", 2201, 3600}, {"minutes", 2202, 60}, {"seconds", 2203, 1}};

} // namespace

// --- TEditAxisDlg ----------------------------------------------------------

TEditAxisDlg::TEditAxisDlg(QWidget *parent, bool enableLogarithm)
    : QDialog(parent), enableLogarithm_(enableLogarithm) {
  setObjectName(QStringLiteral("TEditAxisDlg"));
  setWindowTitle(QStringLiteral("Edit value axis"));
  setProperty("tag", 2020);
  auto *layout = new QVBoxLayout(this);
  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Auto"), this), 0, 0);
  autoMaxCB_ = checkBox(this, QStringLiteral("AutoMaxCB"), QStringLiteral("Ma&x"), 2021);
  autoStepCB_ = checkBox(this, QStringLiteral("AutoStepCB"), QStringLiteral("&Step"), 2022);
  autoMinorStepCB_ = checkBox(this, QStringLiteral("AutoMinorStepCB"), QStringLiteral("M&inor step"), 2023);
  autoMinCB_ = checkBox(this, QStringLiteral("AutoMinCB"), QStringLiteral("&Min"), 2024);
  autoUnitCB_ = checkBox(this, QStringLiteral("AutoUnitCB"), QStringLiteral("&Unit"), 2026);
  showMinorCB_ = checkBox(this, QStringLiteral("ShowMinorCB"), QStringLiteral("Display"));
  edMax_ = numEdit(this, QStringLiteral("EdMax"), -1000000, 1000000000);
  edMin_ = numEdit(this, QStringLiteral("EdMin"), -1000000, 1000000000);
  edStep_ = numEdit(this, QStringLiteral("EdStep"), 0, 10000000);
  edMinorStep_ = numEdit(this, QStringLiteral("EdMinorStep"), 0, 10000000);
  edUnit_ = new QLineEdit(this);
  edUnit_->setObjectName(QStringLiteral("EdUnit"));
  edUnit_->setMaxLength(TAxis::kMaxText);
  edTitle_ = new QLineEdit(this);
  edTitle_->setObjectName(QStringLiteral("EdTitle"));
  logarithmCB_ = checkBox(this, QStringLiteral("LogarithmCB"), QStringLiteral("&Logaritmic"), 2028);
  logarithmCB_->setVisible(enableLogarithm);
  grid->addWidget(autoMaxCB_, 1, 0);
  grid->addWidget(edMax_, 1, 1);
  grid->addWidget(autoStepCB_, 2, 0);
  grid->addWidget(edStep_, 2, 1);
  grid->addWidget(autoMinorStepCB_, 3, 0);
  grid->addWidget(edMinorStep_, 3, 1);
  grid->addWidget(showMinorCB_, 3, 2);
  grid->addWidget(autoMinCB_, 4, 0);
  grid->addWidget(edMin_, 4, 1);
  grid->addWidget(autoUnitCB_, 5, 0);
  grid->addWidget(edUnit_, 5, 1);
  auto *titleLbl = new QLabel(QStringLiteral("&Title"), this);
  titleLbl->setProperty("tag", 2025);
  titleLbl->setBuddy(edTitle_);
  grid->addWidget(titleLbl, 6, 0);
  grid->addWidget(edTitle_, 6, 1, 1, 2);
  grid->addWidget(logarithmCB_, 7, 0, 1, 2);
  layout->addLayout(grid);
  okBtn_ = addButtons(this, layout, 2020);
  // Accepts only after applyTo succeeds, so invalid input leaves the dialog open with its error
  // already shown.
  connect(okBtn_, &QPushButton::clicked, this, [this] {
    if (target_ && applyTo(*target_))
      accept();
  });
  // Any change to an Auto box, Display, or Logarithmic refreshes which fields are enabled or
  // shown.
  for (QCheckBox *box :
       {autoMaxCB_, autoStepCB_, autoMinorStepCB_, autoMinCB_, autoUnitCB_, showMinorCB_, logarithmCB_})
    connect(box, &QCheckBox::toggled, this, &TEditAxisDlg::updateControls);
  // Min and Max text changes matter because in logarithmic mode their ratio decides whether the
  // step fields are shown.
  connect(edMin_, &QLineEdit::textChanged, this, &TEditAxisDlg::updateControls);
  connect(edMax_, &QLineEdit::textChanged, this, &TEditAxisDlg::updateControls);
  TranslateComponent(this);
}

void TEditAxisDlg::loadFrom(const TAxis &axis) {
  // The axis is stored without const because applyTo writes it when OK is pressed; loadFrom must
  // run before OK can apply anything.
  target_ = const_cast<TAxis *>(&axis);
  edTitle_->setText(axis.caption());
  edUnit_->setText(axis.axisUnit());
  edMax_->setValue(axis.max());
  edMin_->setValue(axis.min());
  edStep_->setValue(axis.step());
  edMinorStep_->setValue(axis.minorStep());
  autoMaxCB_->setChecked(axis.hasOption(axoAutoMax));
  autoMinCB_->setChecked(axis.hasOption(axoAutoMin));
  autoStepCB_->setChecked(axis.hasOption(axoAutoStep));
  autoMinorStepCB_->setChecked(axis.hasOption(axoAutoMinorStep));
  showMinorCB_->setChecked(axis.hasOption(axoShowMinorStep));
  autoUnitCB_->setChecked(axis.hasOption(axoAutoUnit));
  logarithmCB_->setChecked(axis.logarithm());
  // Called last so the enabled state matches the checkboxes just loaded.
  updateControls();
}

void TEditAxisDlg::updateControls() {
  edMax_->setEnabled(!autoMaxCB_->isChecked());
  edMin_->setEnabled(!autoMinCB_->isChecked());
  edUnit_->setEnabled(!autoUnitCB_->isChecked());
  // The automatic minor step can be chosen only while minor ticks are displayed.
  autoMinorStepCB_->setEnabled(showMinorCB_->isChecked());
  bool stepsShown = true;
  if (enableLogarithm_ && logarithmCB_->isChecked()) {
    double min = 0.0;
    double max = 0.0;
    // Steps are hidden when the logarithmic range spans more than one decade: Min 1 and Max 1000
    // give a ratio of 1000, so they are hidden; Min 1 and Max 5 keep them. Text that does not
    // parse, or a zero Min, leaves them shown.
    if (TryStrToFloat(edMin_->text(), min) && TryStrToFloat(edMax_->text(), max) && min != 0.0)
      stepsShown = !(std::abs(max / min) > 10);
  }
  edStep_->setVisible(stepsShown);
  edMinorStep_->setVisible(stepsShown);
  autoStepCB_->setEnabled(stepsShown);
  if (!stepsShown)
    autoMinorStepCB_->setEnabled(false);
  // Runs after the logarithm check, so a step field that is hidden may still be enabled or
  // disabled here by its Auto box.
  edStep_->setEnabled(!autoStepCB_->isChecked());
  edMinorStep_->setEnabled(!autoMinorStepCB_->isChecked());
}

bool TEditAxisDlg::readInput(double &min, double &max, double &step, double &minor) {
  // Reads Max, Min, Step, Minor in that order and stops at the first failure, so at most one error
  // message appears.
  return readNumber(edMax_, max) && readNumber(edMin_, min) && readNumber(edStep_, step) &&
         readNumber(edMinorStep_, minor);
}

bool TEditAxisDlg::applyTo(TAxis &axis) {
  double min = 0.0;
  double max = 0.0;
  double step = 0.0;
  double minor = 0.0;
  if (!readInput(min, max, step, minor))
    return false;
  if (min >= max) {
    MessageDialog(Translate(QStringLiteral("Max value must be greater than Min value!"), 0), mtError, {mbOK});
    return false;
  }
  // The steps are checked even when they are automatic, because all four fields are read whatever
  // the Auto boxes say.
  if (step <= 0.0 || minor <= 0.0) {
    MessageDialog(Translate(QStringLiteral("Steps must be greater than zero!"), 0), mtError, {mbOK});
    return false;
  }
  const bool logarithm = enableLogarithm_ && logarithmCB_->isChecked();
  if (logarithm && (min <= 0.0 || max <= 0.0)) {
    MessageDialog(Translate(QStringLiteral("Logarithmic values must be greater than zero!"), 218), mtError,
                  {mbOK});
    return false;
  }
  axis.setCaption(edTitle_->text());
  // An automatic unit keeps the axis's current unit instead of taking the edit text.
  if (!autoUnitCB_->isChecked())
    axis.setAxisUnit(edUnit_->text());
  // Without the logarithm option the axis keeps its logarithm setting untouched.
  if (enableLogarithm_)
    axis.setLogarithm(logarithm);
  // The typed range and steps are stored even for parts marked automatic.
  axis.setMax(max);
  axis.setMin(min);
  axis.setStep(step);
  axis.setMinorStep(minor);
  // The option set is rebuilt from the six checkboxes and replaces the axis's previous set
  // entirely.
  TAxisOptions options = 0;
  const auto set = [&options](bool on, TAxisOption option) {
    if (on)
      options |= axisOption(option);
  };
  set(autoMinCB_->isChecked(), axoAutoMin);
  set(autoMaxCB_->isChecked(), axoAutoMax);
  set(autoStepCB_->isChecked(), axoAutoStep);
  set(autoMinorStepCB_->isChecked(), axoAutoMinorStep);
  set(showMinorCB_->isChecked(), axoShowMinorStep);
  set(autoUnitCB_->isChecked(), axoAutoUnit);
  axis.setOptions(options);
  return true;
}

// --- TEditTimeAxisDlg ------------------------------------------------------

TEditTimeAxisDlg::TEditTimeAxisDlg(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TEditTimeAxisDlg"));
  setWindowTitle(QStringLiteral("Edit time axis"));
  setProperty("tag", 2030);
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  fromEdit_ = new TTimeEdit(this);
  fromEdit_->setObjectName(QStringLiteral("FromEdit"));
  fromEdit_->setMode(teDateTime);
  toEdit_ = new TTimeEdit(this);
  toEdit_->setObjectName(QStringLiteral("ToEdit"));
  toEdit_->setMode(teDateTime);
  edTitle_ = new QLineEdit(this);
  edTitle_->setObjectName(QStringLiteral("EdTitle"));
  form->addRow(QStringLiteral("&From"), fromEdit_);
  form->addRow(QStringLiteral("T&o"), toEdit_);
  form->addRow(QStringLiteral("&Title"), edTitle_);
  layout->addLayout(form);
  okBtn_ = addButtons(this, layout, 2030);
  connect(okBtn_, &QPushButton::clicked, this, [this] {
    if (target_ && applyTo(*target_))
      accept();
  });
  TranslateComponent(this);
}

void TEditTimeAxisDlg::loadFrom(const TAxis &axis) {
  target_ = const_cast<TAxis *>(&axis);
  // The axis min and max are date-times here; the relative mode of the axis is not taken into
  // account by this dialog.
  fromEdit_->setValue(axis.min());
  toEdit_->setValue(axis.max());
  edTitle_->setText(axis.caption());
}

bool TEditTimeAxisDlg::applyTo(TAxis &axis) {
  if (!fromEdit_->isValid() || !toEdit_->isValid()) {
    MessageDialog(Translate(QStringLiteral("Invalid date or time"), 0), mtError, {mbOK});
    return false;
  }
  const double from = fromEdit_->value();
  const double to = toEdit_->value();
  // A reversed or empty window would leave the axis without a scale.
  if (!(to > from)) {
    MessageDialog(Translate(QStringLiteral("Max value must be greater than Min value!"), 0), mtError, {mbOK});
    return false;
  }
  axis.setCaption(edTitle_->text());
  // Applying always switches the axis to absolute time mode.
  axis.setMode(axmTime);
  axis.setMin(from);
  axis.setMax(to);
  // Only the automatic Min and Max options are cleared; the other options keep their state.
  axis.setOption(axoAutoMin, false);
  axis.setOption(axoAutoMax, false);
  return true;
}

// --- TEditRelTimeAxisDlg ---------------------------------------------------

TEditRelTimeAxisDlg::TEditRelTimeAxisDlg(QWidget *parent, bool enableLogarithm) : QDialog(parent) {
  setObjectName(QStringLiteral("TEditRelTimeAxisDlg"));
  setWindowTitle(QStringLiteral("Edit time axis"));
  setProperty("tag", 2030);
  auto *layout = new QVBoxLayout(this);
  autoScaleCB_ = checkBox(this, QStringLiteral("AutoScaleCB"), QStringLiteral("&Automatic scaling"), 2033);
  layout->addWidget(autoScaleCB_);
  pageControl_ = new QTabWidget(this);
  pageControl_->setObjectName(QStringLiteral("PageControl"));

  auto *absolutePage = new QWidget(pageControl_);
  absolutePage->setObjectName(QStringLiteral("AbsolutePage"));
  auto *absoluteForm = new QGridLayout(absolutePage);
  fromDate_ = new QDateEdit(absolutePage);
  fromDate_->setObjectName(QStringLiteral("FromDate"));
  fromDate_->setDisplayFormat(fullYearDateFormat());
  fromTime_ = new QTimeEdit(absolutePage);
  fromTime_->setObjectName(QStringLiteral("FromTime"));
  fromTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  toDate_ = new QDateEdit(absolutePage);
  toDate_->setObjectName(QStringLiteral("ToDate"));
  toDate_->setDisplayFormat(fullYearDateFormat());
  toTime_ = new QTimeEdit(absolutePage);
  toTime_->setObjectName(QStringLiteral("ToTime"));
  toTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  absoluteForm->addWidget(new QLabel(QStringLiteral("&From"), absolutePage), 0, 0);
  absoluteForm->addWidget(fromDate_, 0, 1);
  absoluteForm->addWidget(fromTime_, 0, 2);
  absoluteForm->addWidget(new QLabel(QStringLiteral("T&o"), absolutePage), 1, 0);
  absoluteForm->addWidget(toDate_, 1, 1);
  absoluteForm->addWidget(toTime_, 1, 2);
  pageControl_->addTab(absolutePage, QStringLiteral("&Absolute"));

  auto *relativePage = new QWidget(pageControl_);
  relativePage->setObjectName(QStringLiteral("RelativePage"));
  auto *relativeForm = new QGridLayout(relativePage);
  relFromEdit_ = numEdit(relativePage, QStringLiteral("RelFromEdit"), -10000, 100000000);
  relToEdit_ = numEdit(relativePage, QStringLiteral("RelToEdit"), -10000, 100000000);
  unitCB_ = new QComboBox(relativePage);
  unitCB_->setObjectName(QStringLiteral("UnitCB"));
  // Each item carries the unit's length in seconds as its data.
  for (const TUnitEntry &unit : kUnits)
    unitCB_->addItem(Translate(QString::fromLatin1(unit.text), unit.textNumber), unit.seconds);
  logarithmCB_ = checkBox(relativePage, QStringLiteral("LogarithmCB"), QStringLiteral("&Logaritmic"), 2028);
  logarithmCB_->setVisible(enableLogarithm);
  relativeForm->addWidget(new QLabel(QStringLiteral("&From"), relativePage), 0, 0);
  relativeForm->addWidget(relFromEdit_, 0, 1);
  relativeForm->addWidget(new QLabel(QStringLiteral("T&o"), relativePage), 1, 0);
  relativeForm->addWidget(relToEdit_, 1, 1);
  relativeForm->addWidget(new QLabel(QStringLiteral("&Unit:"), relativePage), 2, 0);
  relativeForm->addWidget(unitCB_, 2, 1);
  relativeForm->addWidget(logarithmCB_, 3, 0, 1, 2);
  pageControl_->addTab(relativePage, QStringLiteral("&Relative"));
  layout->addWidget(pageControl_);

  auto *titleRow = new QFormLayout;
  edTitle_ = new QLineEdit(this);
  edTitle_->setObjectName(QStringLiteral("EdTitle"));
  titleRow->addRow(QStringLiteral("&Title:"), edTitle_);
  layout->addLayout(titleRow);
  okBtn_ = addButtons(this, layout, 2030);
  connect(okBtn_, &QPushButton::clicked, this, [this] {
    if (target_ && applyTo(*target_))
      accept();
  });
  connect(autoScaleCB_, &QCheckBox::toggled, this, &TEditRelTimeAxisDlg::updateControls);
  // Changing the unit rescales the numbers on the relative page so that they keep naming the same
  // time span.
  connect(unitCB_, &QComboBox::currentIndexChanged, this, &TEditRelTimeAxisDlg::unitChanged);
  // Switching tabs carries the range from one page to the other.
  connect(pageControl_, &QTabWidget::currentChanged, this, &TEditRelTimeAxisDlg::pageChanged);
  TranslateComponent(this);
}

double TEditRelTimeAxisDlg::unitFactor() const {
  // currentIndex is -1 when nothing is selected; clamping to 0 falls back to days.
  const int index = std::max(0, unitCB_->currentIndex());
  return kUnits[index].seconds / 86400.0;
}

void TEditRelTimeAxisDlg::setAbsolute(bool from, double value) {
  // Splits one day-count value into the date picker and the time picker of the chosen end.
  const QDateTime shown = toQDateTime(value);
  (from ? fromDate_ : toDate_)->setDate(shown.date());
  (from ? fromTime_ : toTime_)->setTime(shown.time());
}

double TEditRelTimeAxisDlg::absolute(bool from) const {
  // Date and time pickers are summed into one day count, the inverse of setAbsolute up to the
  // pickers' one-second resolution.
  return fromQDate((from ? fromDate_ : toDate_)->date()) + fromQTime((from ? fromTime_ : toTime_)->time()) +
         kDateZeroOffset;
}

void TEditRelTimeAxisDlg::loadFrom(const TAxis &axis, double timeBase) {
  target_ = const_cast<TAxis *>(&axis);
  timeBase_ = timeBase;
  const bool relative = axis.mode() == axmRelTime;
  int unit = 0;
  // The unit is the entry whose length in seconds matches the axis factor: a factor of 1/24 gives
  // 3600, that is hours. A factor that matches no entry leaves days selected.
  const double seconds = std::nearbyint(axis.relTimeFactor() * 86400.0);
  for (int i = 0; i < static_cast<int>(std::size(kUnits)); ++i)
    if (kUnits[i].seconds == seconds)
      unit = i;
  {
    // Blocked so that unitChanged does not rescale the relative fields before they are filled.
    const QSignalBlocker blocker(unitCB_);
    unitCB_->setCurrentIndex(unit);
  }
  // shownFactor_ records the unit the relative fields are currently written in; unitChanged needs
  // it to convert.
  shownFactor_ = unitFactor();
  // Both pages show the same range: days after the base on the relative page
  // (in the unit), date and time on the absolute page.
  const double start = relative ? axis.min() : axis.min() - timeBase_;
  // For example, with a time base of 45000 and an absolute min of 45000.5, start is 0.5 days,
  // which shows as 12 on the relative page in hours.
  const double end = relative ? axis.max() : axis.max() - timeBase_;
  relFromEdit_->setValue(start / shownFactor_);
  relToEdit_->setValue(end / shownFactor_);
  setAbsolute(true, start + timeBase_);
  setAbsolute(false, end + timeBase_);
  {
    // Blocked so that pageChanged does not convert the freshly loaded fields; shownPage_ is then
    // set to match.
    const QSignalBlocker blocker(pageControl_);
    pageControl_->setCurrentIndex(relative ? 1 : 0);
  }
  shownPage_ = pageControl_->currentIndex();
  logarithmCB_->setChecked(axis.logarithm());
  edTitle_->setText(axis.caption());
  // One checkbox covers both ends: either automatic end turns automatic scaling on.
  autoScaleCB_->setChecked(axis.hasOption(axoAutoMin) || axis.hasOption(axoAutoMax));
  updateControls();
}

void TEditRelTimeAxisDlg::updateControls() {
  // With automatic scaling every range field on both pages is disabled.
  const bool manual = !autoScaleCB_->isChecked();
  for (QWidget *input :
       std::initializer_list<QWidget *>{fromDate_, fromTime_, toDate_, toTime_, relFromEdit_, relToEdit_})
    input->setEnabled(manual);
}

void TEditRelTimeAxisDlg::unitChanged() {
  const double newFactor = unitFactor();
  double from = 0.0;
  double to = 0.0;
  // Values keep their span across units: 2 in days becomes 2·1/(1/24) = 48 in hours. Text that
  // does not parse is left as it is, but the new factor is still recorded.
  if (TryStrToFloat(relFromEdit_->text(), from) && TryStrToFloat(relToEdit_->text(), to)) {
    relFromEdit_->setValue(from * shownFactor_ / newFactor);
    relToEdit_->setValue(to * shownFactor_ / newFactor);
  }
  shownFactor_ = newFactor;
}

void TEditRelTimeAxisDlg::roundRelativeRange(double &from, double &to) {
  const double span = to - from;
  if (!(span > 0.0) || !std::isfinite(span))
    return;
  // Both ends snap to a multiple of a hundredth of the span's order: a span of 123.456 has decade
  // 2, so d is 1 and 3.7 to 127.156 becomes 4 to 127. A non-positive or non-finite span is left
  // unchanged.
  const double d = std::pow(10.0, axismath::Decade(span) - 2);
  from = d * std::nearbyint(from / d);
  to = d * std::nearbyint(to / d);
}

void TEditRelTimeAxisDlg::pageChanged(int page) {
  // shownPage_ stops a repeated notification for the same page from converting twice.
  if (page == shownPage_)
    return;
  const double f = unitFactor();
  if (page == 0) {
    double from = 0.0;
    double to = 0.0;
    if (TryStrToFloat(relFromEdit_->text(), from) && TryStrToFloat(relToEdit_->text(), to)) {
      // To the absolute page: the numbers times the unit factor give days after the base.
      setAbsolute(true, from * f + timeBase_);
      setAbsolute(false, to * f + timeBase_);
    }
  } else {
    // To the relative page: the days after the base, divided by the unit, usually have long
    // fractions, so they are rounded before being shown.
    double from = (absolute(true) - timeBase_) / f;
    double to = (absolute(false) - timeBase_) / f;
    roundRelativeRange(from, to);
    relFromEdit_->setValue(from);
    relToEdit_->setValue(to);
  }
  shownPage_ = page;
}

bool TEditRelTimeAxisDlg::applyTo(TAxis &axis) {
  // The page on top at OK decides the mode: page 1 is relative, page 0 is absolute.
  const bool relative = pageControl_->currentIndex() == 1;
  const double f = unitFactor();
  double from = 0.0;
  double to = 0.0;
  if (relative) {
    if (!readNumber(relFromEdit_, from) || !readNumber(relToEdit_, to))
      return false;
  } else {
    from = absolute(true);
    to = absolute(false);
  }
  // With automatic scaling the typed range is neither checked nor stored.
  if (!autoScaleCB_->isChecked() && !(to > from)) {
    MessageDialog(Translate(QStringLiteral("Max value must be greater than Min value!"), 0), mtError, {mbOK});
    return false;
  }
  // A logarithm is possible only on the relative page, and only while the checkbox is shown; an
  // absolute axis is always set to linear.
  const bool logarithm = relative && logarithmCB_->isVisible() && logarithmCB_->isChecked();
  if (logarithm && (from <= 0.0 || to <= 0.0)) {
    MessageDialog(Translate(QStringLiteral("Logarithmic values must be greater than zero!"), 218), mtError,
                  {mbOK});
    return false;
  }
  axis.setCaption(edTitle_->text());
  axis.setLogarithm(logarithm);
  // The unit factor is stored in both modes, so it is kept for a later switch to relative time.
  axis.setRelTimeFactor(f);
  axis.setMode(relative ? axmRelTime : axmTime);
  if (autoScaleCB_->isChecked()) {
    axis.setOption(axoAutoMin, true);
    axis.setOption(axoAutoMax, true);
  } else {
    // In relative mode the axis holds days after the time base, so the typed numbers are
    // multiplied by the unit factor; absolute values are already days.
    axis.setMin(relative ? from * f : from);
    axis.setMax(relative ? to * f : to);
    axis.setOption(axoAutoMin, false);
    axis.setOption(axoAutoMax, false);
  }
  return true;
}

// --- TAxisDlg --------------------------------------------------------------

bool TAxisDlg::execute(TAxis &axis) {
  QWidget *parent = axis.window();
  // The dialog is owned here and destroyed when execute returns, whatever the answer.
  std::unique_ptr<QDialog> dialog;
  if (axis.mode() == axmValue) {
    auto *edit = new TEditAxisDlg(parent, enableLogarithm_);
    edit->loadFrom(axis);
    dialog.reset(edit);
  } else if (advancedTimeDlg_) {
    auto *edit = new TEditRelTimeAxisDlg(parent, enableLogarithm_);
    // Without a graph the time base is 0, so relative values are days after 1899-12-30.
    edit->loadFrom(axis, axis.graph() ? axis.graph()->timeBase() : 0.0);
    dialog.reset(edit);
  } else {
    auto *edit = new TEditTimeAxisDlg(parent);
    edit->loadFrom(axis);
    dialog.reset(edit);
  }
  // adjustSize runs first so that width and height below are the real ones for fitting the dialog
  // on the screen.
  dialog->adjustSize();
  QPoint at = QCursor::pos();
  if (const QScreen *screen = QGuiApplication::screenAt(at)) {
    const QRect available = screen->availableGeometry();
    // The dialog opens at the cursor, and is flipped left or up when it would run past the
    // available area of the screen under the cursor.
    if (at.x() + dialog->width() > available.right())
      at.rx() -= dialog->width();
    if (at.y() + dialog->height() > available.bottom())
      at.ry() -= dialog->height();
  }
  dialog->move(at);
  const bool ok = dialog->exec() == QDialog::Accepted;
  // OnClose is told the result for Cancel as well as for OK.
  if (OnClose)
    OnClose(*this, axis, ok);
  return ok;
}

} // namespace kv
