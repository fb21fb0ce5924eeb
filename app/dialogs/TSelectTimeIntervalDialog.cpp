#include "app/dialogs/TSelectTimeIntervalDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/TEdIntervalDlg.h"
#include "controls/TNumEdit.h"
#include "data/TIntervalList.h"
#include "platform/DesignScale.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

TNumEdit *makeNumber(QWidget *parent, const char *name, double max) {
  auto *edit = tagged(new TNumEdit(parent), name, 0);
  edit->setMode(neInteger);
  edit->setMax(max);
  edit->setMin(0);
  edit->setValue(0);
  edit->setMinimumWidth(designWidth(60));
  return edit;
}

} // namespace

TSelectTimeIntervalDialog::TSelectTimeIntervalDialog(TIntervalList &list, const QString &intervalFileName,
                                                     QWidget *parent)
    : QDialog(parent), list_(list), intervalFileName_(intervalFileName) {
  setObjectName("SelectTimeIntervalDialog");
  setTag(this, 17650);
  setWindowTitle("Select timeinterval");

  autoR_ = tagged(new QRadioButton("&Automatic", this), "AutoR", 17652);
  preDefR_ = tagged(new QRadioButton("&Pre-defined", this), "PreDefR", 17653);
  customR_ = tagged(new QRadioButton("&Custom", this), "CustomR", 17654);
  intervalCombo_ = tagged(new QComboBox(this), "IntervalCombo", 0);
  editBtn_ = makeButton(this, "EditBtn", "&Edit...", 17655);
  editBtn_->setAutoDefault(false);
  // Days up to the longest length the interval list can hold.
  daysEdit_ = makeNumber(this, "DaysEdit", 24855);
  hoursEdit_ = makeNumber(this, "HoursEdit", 23);
  minutesEdit_ = makeNumber(this, "MinutesEdit", 59);
  secondsEdit_ = makeNumber(this, "SecondsEdit", 59);
  auto *daysLbl = makeLabel(this, "DaysLbl", "Days", 17656);
  auto *hoursLbl = makeLabel(this, "HoursLbl", "Hours", 17657);
  auto *minutesLbl = makeLabel(this, "MinutesLbl", "Minutes", 17658);
  auto *secondsLbl = makeLabel(this, "SecondsLbl", "Seconds", 17659);
  okBtn_ = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  okBtn_->setDefault(true);

  auto *preDefRow = new QHBoxLayout;
  preDefRow->addSpacing(20);
  preDefRow->addWidget(intervalCombo_, 1);
  preDefRow->addWidget(editBtn_);
  auto *custom = new QGridLayout;
  custom->setColumnMinimumWidth(0, 20);
  int column = 1;
  for (auto [label, edit] : {std::pair<QWidget *, QWidget *>{daysLbl, daysEdit_},
                             {hoursLbl, hoursEdit_},
                             {minutesLbl, minutesEdit_},
                             {secondsLbl, secondsEdit_}}) {
    custom->addWidget(label, 0, column);
    custom->addWidget(edit, 1, column);
    ++column;
  }
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(autoR_);
  layout->addWidget(preDefR_);
  layout->addLayout(preDefRow);
  layout->addWidget(customR_);
  layout->addLayout(custom);
  layout->addStretch(1);
  layout->addLayout(buttons);

  for (QRadioButton *radio : {autoR_, preDefR_, customR_})
    connect(radio, &QRadioButton::toggled, this, &TSelectTimeIntervalDialog::updateState);
  connect(intervalCombo_, &QComboBox::currentIndexChanged, this, &TSelectTimeIntervalDialog::updateState);
  for (TNumEdit *edit : {daysEdit_, hoursEdit_, minutesEdit_, secondsEdit_})
    connect(edit, &QLineEdit::textChanged, this, &TSelectTimeIntervalDialog::updateState);
  connect(editBtn_, &QPushButton::clicked, this, &TSelectTimeIntervalDialog::editClick);
  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  TranslateComponent(this);
  fillCombo();
  autoR_->setChecked(true);
  updateState();
}

void TSelectTimeIntervalDialog::fillCombo() {
  const QVariant selected = intervalCombo_->currentData();
  intervalCombo_->blockSignals(true);
  intervalCombo_->clear();
  for (int i = 0; i < list_.count(); ++i) {
    const QString name = list_.name(i);
    intervalCombo_->addItem(name.isEmpty() ? TEdIntervalDlg::intervalText(list_.seconds(i)) : name,
                            list_.seconds(i));
  }
  intervalCombo_->setCurrentIndex(selected.isValid() ? intervalCombo_->findData(selected) : -1);
  intervalCombo_->blockSignals(false);
  updateState();
}

void TSelectTimeIntervalDialog::setInterval(double days) {
  const long long total = std::llround(std::max(0.0, days) * 86400.0);
  daysEdit_->setValue(static_cast<double>(total / 86400));
  hoursEdit_->setValue(static_cast<double>(total / 3600 % 24));
  minutesEdit_->setValue(static_cast<double>(total / 60 % 60));
  secondsEdit_->setValue(static_cast<double>(total % 60));
  const int index = total > 0 ? list_.indexOfInterval(days) : -1;
  if (days <= 0) {
    autoR_->setChecked(true); // 0 stands for the automatic interval
  } else if (index >= 0) {
    intervalCombo_->setCurrentIndex(intervalCombo_->findData(list_.seconds(index)));
    preDefR_->setChecked(true);
  } else {
    customR_->setChecked(true);
  }
  updateState();
}

double TSelectTimeIntervalDialog::customInterval(bool &valid) const {
  double d = 0, h = 0, m = 0, s = 0;
  valid = daysEdit_->tryValue(d) && hoursEdit_->tryValue(h) && minutesEdit_->tryValue(m) &&
          secondsEdit_->tryValue(s);
  return valid ? std::round(d) + std::round(h) / 24.0 + std::round(m) / 1440.0 + std::round(s) / 86400.0
               : 0.0;
}

double TSelectTimeIntervalDialog::interval() const {
  if (preDefR_->isChecked()) {
    const QVariant seconds = intervalCombo_->currentData();
    return seconds.isValid() ? seconds.toInt() / 86400.0 : 0.0;
  }
  if (customR_->isChecked()) {
    bool valid = false;
    return customInterval(valid);
  }
  return 0.0;
}

void TSelectTimeIntervalDialog::updateState() {
  const bool preDef = preDefR_->isChecked();
  const bool custom = customR_->isChecked();
  intervalCombo_->setEnabled(preDef);
  editBtn_->setEnabled(preDef);
  for (TNumEdit *edit : {daysEdit_, hoursEdit_, minutesEdit_, secondsEdit_})
    edit->setEnabled(custom);
  bool ok = autoR_->isChecked();
  if (preDef)
    ok = intervalCombo_->currentIndex() >= 0;
  if (custom) {
    bool valid = false;
    ok = customInterval(valid) > 0 && valid;
  }
  okBtn_->setEnabled(ok);
}

void TSelectTimeIntervalDialog::editClick() {
  if (!EditIntervals(list_, this))
    return;
  try {
    list_.save(intervalFileName_);
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
  }
  fillCombo();
}

double SelectTimeInterval(TIntervalList &list, const QString &intervalFileName, double current,
                          QWidget *parent) {
  TSelectTimeIntervalDialog dialog(list, intervalFileName, parent);
  dialog.setInterval(current);
  if (dialog.exec() != QDialog::Accepted)
    return -1.0;
  return dialog.interval();
}

} // namespace kv
