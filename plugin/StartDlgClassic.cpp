/*
 * Lays out the single-window start dialog from the controls that TStartDialog creates: the start
 * and stop option groups side by side, the shared time grid, the template row, and a button row
 * that ends in OK. The constructor only places widgets and then calls finishCreate and Refresh.
 * The start time, the timer and the calibration reminder wait for the first show, so the start
 * time is measured from the moment the dialog appears. OK accepts only after FinishCheck passes.
 */
#include "plugin/StartDlgClassic.h"

#include "plugin/TNumEditUpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

// The body uses EdTitle, the radio buttons and the shared buttons right away, so the base
// constructor must already have created them.
TStartClassic::TStartClassic(QWidget *parent) : TStartDialog(18940, parent) {
  setObjectName(QStringLiteral("StartClassic"));
  setProperty("tag", 18940);
  setWindowTitle(QStringLiteral("Start %s"));
  EdTitle->setMaxLength(36);

  StartOptGroup = new QGroupBox(QStringLiteral(" Start options "), this);
  StartOptGroup->setObjectName(QStringLiteral("StartOptGroup"));
  StartOptGroup->setProperty("tag", 18942);
  auto *startLayout = new QVBoxLayout(StartOptGroup);
  startLayout->addWidget(StartNow);
  startLayout->addWidget(StartAtTime);
  startLayout->addWidget(StartButton);

  StopOptGroup = new QGroupBox(QStringLiteral(" Stop options "), this);
  StopOptGroup->setObjectName(QStringLiteral("StopOptGroup"));
  StopOptGroup->setProperty("tag", 18946);
  auto *stopLayout = new QVBoxLayout(StopOptGroup);
  stopLayout->addWidget(StopMeasR);
  stopLayout->addWidget(ReplaceOldestR);
  stopLayout->addWidget(ButtonStop);

  TimeGroup = new QGroupBox(this);
  TimeGroup->setObjectName(QStringLiteral("TimeGroup"));
  TimeGroup->setLayout(makeTimeGrid());

  TemplateGroup = new QGroupBox(QStringLiteral(" Templates "), this);
  TemplateGroup->setObjectName(QStringLiteral("TemplateGroup"));
  TemplateGroup->setProperty("tag", 18954);
  auto *templates = new QHBoxLayout(TemplateGroup);
  templates->addWidget(TemplateList, 1);
  templates->addWidget(SaveBtn);
  templates->addWidget(RemoveBtn);

  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setProperty("tag", 1001);
  OkBtn->setDefault(true);
  OkBtn->setEnabled(false);

  auto *options = new QHBoxLayout;
  options->addWidget(StartOptGroup);
  options->addWidget(StopOptGroup);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(EditLevelsBtn);
  buttons->addWidget(NextCalExpLbl);
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(TitleLbl);
  layout->addWidget(EdTitle);
  layout->addLayout(options);
  layout->addWidget(TimeGroup);
  layout->addWidget(TemplateGroup);
  layout->addLayout(buttons);

  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  // No label of this form holds a %s, so finishCreate gets an empty list.
  finishCreate({});
  Refresh();
}

// The template group stays hidden while no template file is set, and OK follows the same title
// rule as titleChanged.
void TStartClassic::refreshOwn() {
  TemplateGroup->setVisible(!TemplateFile().isEmpty());
  OkBtn->setEnabled(!Title().isEmpty());
}

void TStartClassic::titleChanged() {
  OkBtn->setEnabled(!Title().isEmpty());
}

void TStartClassic::showEvent(QShowEvent *event) {
  TStartDialog::showEvent(event);
  // Only the first show runs this setup; a later show after a hide keeps the user's values.
  if (shown_)
    return;
  shown_ = true;
  // 120 / 86400 of a day is two minutes, so the start time is set two minutes after nowLocal().
  SetStartTime(nowLocal() + 120.0 / kDaySeconds);
  Refresh();
  // nullptr keeps the current time option and applies it again.
  TimeOptionChanged(nullptr);
  NeedRecalculationOfTime();
  Timer->start();
  CalibrationReminder();
  // Both option groups keep the design's proportions under large fonts.
  const int height = static_cast<int>(std::lround(89.0 * StopOptGroup->width() / 165.0));
  // Both heights come from StopOptGroup's width: at 330 px, round(89 * 330 / 165) = 178, and a
  // taller size hint still wins.
  StartOptGroup->setMinimumHeight(std::max(height, StartOptGroup->sizeHint().height()));
  StopOptGroup->setMinimumHeight(std::max(height, StopOptGroup->sizeHint().height()));
}

// When FinishCheck returns false, the dialog stays open.
void TStartClassic::OkBtnClick() {
  if (FinishCheck())
    accept();
}

} // namespace kv
