/*
 * Builds the start wizard as five pages on a QStackedWidget (title, start options, full memory,
 * time, finish), moving the base class's controls onto them and relabelling some. Next and Back
 * step through the pages by pointer. showPage switches the page, runs TimeTabShow on reaching the
 * time page, and then calls Refresh, which turns Next into Finish on the last page and disables
 * Back on the first. Choosing a template on the title page jumps straight to the time page. Finish
 * accepts only after FinishCheck passes.
 */
#include "plugin/StartDlgWzd.h"

#include "plugin/TNumEditUpDown.h"

#include "platform/VardaMultiLang.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

namespace {

// Every wizard text is a word-wrapped label with a tag; the default name leaves objectName empty.
QLabel *message(const QString &text, int tag, QWidget *parent, const char *name = "") {
  auto *label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(name));
  label->setProperty("tag", tag);
  label->setWordWrap(true);
  return label;
}

// Pages are added in call order, and showPage picks them by pointer rather than by index.
QWidget *page(const char *name, QStackedWidget *stack) {
  auto *widget = new QWidget(stack);
  widget->setObjectName(QLatin1String(name));
  stack->addWidget(widget);
  return widget;
}

/// The wizard's picture: a logger drawn as a rounded body with a display.
class TWizardPicture : public QWidget {
public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {110, 220}; }

protected:
  // At the 110x220 size hint, the body is 55x132 at (27.5, 44), and the display is 38.5x33 at
  // (35.75, 63.8).
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 70, 140));
    const QRectF body(width() * 0.25, height() * 0.2, width() * 0.5, height() * 0.6);
    painter.setBrush(QColor(230, 230, 230));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(body, 10, 10);
    painter.setBrush(QColor(150, 190, 150));
    painter.drawRect(QRectF(body.left() + body.width() * 0.15, body.top() + body.height() * 0.15,
                            body.width() * 0.7, body.height() * 0.25));
  }
};

} // namespace

TStartWizard::TStartWizard(QWidget *parent) : TStartDialog(18968, parent) {
  setObjectName(QStringLiteral("StartWizard"));
  setProperty("tag", 18968);
  setWindowTitle(QStringLiteral("Wizard for starting %s"));
  // This text replaces the one FinishCheck shows when an at-time start lies in the past.
  pastStartText_ = QStringLiteral("Start time must be in the future");

  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  TitleTab = page("TitleTab", PageControl);
  StartOptTab = page("StartOptTab", PageControl);
  FullMemTab = page("FullMemTab", PageControl);
  TimeTab = page("TimeTab", PageControl);
  FinishTab = page("FinishTab", PageControl);

  // This label, FullMemMsg and FinishMsg1 contain %s and are passed to finishCreate so the product
  // name fills them.
  StartMsg = message(QStringLiteral("This wizard lets you start measuring with a %s. Enter the title of the "
                                    "measurement. Continue by selecting 'Next'."),
                     18962, TitleTab, "StartMsg");
  auto *templatesLbl = message(QStringLiteral("T&emplates"), 18961, TitleTab, "TemplatesLbl");
  // The &e mnemonic of this label moves focus to the template list.
  templatesLbl->setBuddy(TemplateList);
  RemoveBtn->setText(QStringLiteral("&Remove"));
  NextCalExpLbl->setText(QStringLiteral("Next calibration"));
  auto *titleLayout = new QVBoxLayout(TitleTab);
  titleLayout->addWidget(StartMsg);
  titleLayout->addWidget(TitleLbl);
  titleLayout->addWidget(EdTitle);
  titleLayout->addWidget(templatesLbl);
  auto *templateRow = new QHBoxLayout;
  templateRow->addWidget(TemplateList, 1);
  templateRow->addWidget(RemoveBtn);
  titleLayout->addLayout(templateRow);
  titleLayout->addWidget(NextCalExpLbl);
  titleLayout->addStretch();

  auto *startGroup = new QGroupBox(QStringLiteral("Start options"), StartOptTab);
  startGroup->setObjectName(QStringLiteral("StartOptGroup"));
  startGroup->setProperty("tag", 18942);
  StartNow->setText(QStringLiteral("n&ow"));
  StartButton->setText(QStringLiteral("b&utton"));
  auto *startGroupLayout = new QVBoxLayout(startGroup);
  startGroupLayout->addWidget(StartNow);
  startGroupLayout->addWidget(StartAtTime);
  startGroupLayout->addWidget(StartButton);
  auto *startLayout = new QVBoxLayout(StartOptTab);
  startLayout->addWidget(
      message(QStringLiteral("Select the way the measurement should start by selecting one of "
                             "the options below."),
              18963, StartOptTab));
  startLayout->addWidget(startGroup);
  startLayout->addStretch();

  FullMemMsg = message(QStringLiteral("Select what %s should do when the memory is full."), 18964, FullMemTab,
                       "FullMemMsg");
  auto *memGroup = new QGroupBox(QStringLiteral("At full memory"), FullMemTab);
  memGroup->setObjectName(QStringLiteral("StopOptGroup"));
  memGroup->setProperty("tag", 18946);
  StopMeasR->setText(QStringLiteral("&stop measurement"));
  ReplaceOldestR->setText(QStringLiteral("&replace oldest value"));
  auto *memGroupLayout = new QVBoxLayout(memGroup);
  memGroupLayout->addWidget(StopMeasR);
  memGroupLayout->addWidget(ReplaceOldestR);
  auto *memLayout = new QVBoxLayout(FullMemTab);
  memLayout->addWidget(FullMemMsg);
  memLayout->addWidget(memGroup);
  memLayout->addWidget(ButtonStop);
  memLayout->addStretch();

  TOTotalTime->setText(QStringLiteral("Total &measuring time"));
  QGridLayout *time = makeTimeGrid();
  auto *timeLayout = new QVBoxLayout(TimeTab);
  timeLayout->addWidget(
      message(QStringLiteral("Here you set the time options for the measurement."), 18965, TimeTab));
  timeLayout->addLayout(time);
  timeLayout->addStretch();
  // The wizard's button has no action of its own: every field recalculates.
  CalcIntervalBtn->disconnect(this);

  FinishMsg1 = message(QStringLiteral("You are now ready to start your %s. Select 'Finish' to continue."),
                       18966, FinishTab, "FinishMsg1");
  SaveBtn->setText(QStringLiteral("&Save as template"));
  SaveBtn->setProperty("tag", 18967);
  auto *finishLayout = new QVBoxLayout(FinishTab);
  finishLayout->addWidget(FinishMsg1);
  finishLayout->addWidget(SaveBtn);
  finishLayout->addWidget(EditLevelsBtn);
  finishLayout->addStretch();

  BackBtn = new QPushButton(QStringLiteral("< &Back"), this);
  BackBtn->setObjectName(QStringLiteral("BackBtn"));
  BackBtn->setProperty("tag", 1012);
  // Back and Next start disabled; showPage(TitleTab) at the end of the constructor refreshes them
  // through refreshOwn.
  BackBtn->setEnabled(false);
  NextBtn = new QPushButton(QStringLiteral("&Next >"), this);
  NextBtn->setObjectName(QStringLiteral("NextBtn"));
  NextBtn->setProperty("tag", 1011);
  NextBtn->setEnabled(false);
  NextBtn->setDefault(true);

  auto *picture = new TWizardPicture(this);
  picture->setObjectName(QStringLiteral("Picture"));
  auto *top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(PageControl, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(HelpBtn);
  buttons->addStretch();
  buttons->addWidget(BackBtn);
  buttons->addWidget(NextBtn);
  buttons->addWidget(CancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  connect(NextBtn, &QPushButton::clicked, this, [this] { NextBtnClick(); });
  connect(BackBtn, &QPushButton::clicked, this, [this] { BackBtnClick(); });
  finishCreate({StartMsg, FullMemMsg, FinishMsg1});
  TimeOptionChanged(nullptr);
  Timer->start();
  // Showing the first page runs Refresh, which sets Next's text and the states of both buttons.
  showPage(TitleTab);
}

QWidget *TStartWizard::CurrentPage() const {
  return PageControl->currentWidget();
}

// TimeTabShow runs before Refresh, so the refresh already sees the start time it sets.
void TStartWizard::showPage(QWidget *target) {
  PageControl->setCurrentWidget(target);
  if (target == TimeTab)
    TimeTabShow();
  Refresh();
  if (target == FinishTab)
    NextBtn->setFocus();
}

void TStartWizard::refreshOwn() {
  const bool templates = !TemplateFile().isEmpty();
  RemoveBtn->setVisible(templates);
  SaveBtn->setVisible(templates);
  // The same button reads Finish on the last page, and NextBtnClick then calls FinishCheck instead
  // of moving on.
  NextBtn->setText(CurrentPage() == FinishTab ? Translate(QStringLiteral("&Finish"), 1014)
                                              : Translate(QStringLiteral("&Next >"), 1011));
  BackBtn->setEnabled(CurrentPage() != TitleTab);
  NextBtn->setEnabled(!Title().isEmpty());
}

void TStartWizard::titleChanged() {
  NextBtn->setEnabled(!Title().isEmpty());
}

// FinishCheck calls this, and the page switch runs TimeTabShow; for start now, or at time without
// a template, that sets the start time again to two minutes after now.
void TStartWizard::showStartTimePage() {
  showPage(TimeTab);
}

void TStartWizard::showEvent(QShowEvent *event) {
  TStartDialog::showEvent(event);
  if (shown_)
    return;
  shown_ = true;
  // The calibration reminder appears only on the first show.
  CalibrationReminder();
}

void TStartWizard::NextBtnClick() {
  QWidget *current = CurrentPage();
  if (current == TitleTab) {
    // A selected template skips the start and memory pages, so prepareStartTime is not called on
    // this path.
    showPage(templateSelected() ? TimeTab : StartOptTab);
  } else if (current == StartOptTab) {
    showPage(FullMemTab);
  } else if (current == FullMemTab) {
    // showPage(TimeTab) then runs TimeTabShow, which for start now, or at time without a template,
    // overwrites this start time with now plus two minutes.
    prepareStartTime();
    showPage(TimeTab);
  } else if (current == TimeTab) {
    showPage(FinishTab);
  } else if (current == FinishTab) {
    // When FinishCheck fails, the wizard stays open, possibly on the time page.
    if (FinishCheck())
      accept();
  }
}

// Back does nothing on the title page, and from the time page it always goes to the memory page,
// even when a template skipped it.
void TStartWizard::BackBtnClick() {
  QWidget *current = CurrentPage();
  if (current == StartOptTab)
    showPage(TitleTab);
  else if (current == FullMemTab)
    showPage(StartOptTab);
  else if (current == TimeTab)
    showPage(FullMemTab);
  else if (current == FinishTab)
    showPage(TimeTab);
}

void TStartWizard::prepareStartTime() {
  Timer->start();
  const int mode = StartMode();
  // A start by button, or an at-time start taken from a template, keeps its start time; only the
  // options and fields are recalculated.
  if (mode == 2 || (mode == 1 && templateSelected())) {
    NeedRecalculationOfTime();
    TimeOptionChanged(nullptr);
    return;
  }
  // 5 / 1440 of a day is five minutes after the minute of now: 10:37:45 becomes 10:42:00.
  SetStartTime(nowToTheMinute() + 5.0 / (24 * 60));
  NeedRecalculationOfTime();
  TimeOptionChanged(nullptr);
}

void TStartWizard::TimeTabShow() {
  Timer->start();
  const int mode = StartMode();
  if (mode == 0 || (mode == 1 && !templateSelected()))
    SetStartTime(nowLocal() + 2.0 / (24 * 60));
  NeedRecalculationOfTime();
  TimeOptionChanged(nullptr);
}

} // namespace kv
