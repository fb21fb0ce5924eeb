#include "host/TStartInfoDialog.h"

#include "host/ScreenCursor.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {

constexpr int kPictureSize = 32;

/// The three small pictures of the time line, drawn here rather than shipped.
enum class TPicture { StartButton, Clock, StopButton };

QPixmap drawPicture(TPicture picture, qreal ratio) {
  QPixmap pixmap(QSize(kPictureSize, kPictureSize) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face(3, 3, kPictureSize - 6, kPictureSize - 6);
  const QPointF centre = face.center();
  switch (picture) {
  case TPicture::Clock: {
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(face);
    for (int hour = 0; hour < 12; ++hour) {
      const double angle = hour * M_PI / 6;
      const QPointF direction(std::sin(angle), -std::cos(angle));
      painter.drawPoint(centre + direction * (face.width() / 2 - 3));
    }
    painter.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(0, -9));
    painter.drawLine(centre, centre + QPointF(6, 3));
    break;
  }
  case TPicture::StartButton:
  case TPicture::StopButton: {
    // A round push button seen from above, green with a play mark or red with a stop mark.
    const bool start = picture == TPicture::StartButton;
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(QColor(200, 200, 200));
    painter.drawEllipse(face);
    painter.setBrush(start ? QColor(40, 160, 60) : QColor(200, 40, 40));
    painter.drawEllipse(face.adjusted(4, 4, -4, -4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (start) {
      QPainterPath mark;
      mark.moveTo(centre + QPointF(-3, -5));
      mark.lineTo(centre + QPointF(5, 0));
      mark.lineTo(centre + QPointF(-3, 5));
      mark.closeSubpath();
      painter.drawPath(mark);
    } else {
      painter.drawRect(QRectF(centre - QPointF(4, 4), QSizeF(8, 8)));
    }
    break;
  }
  }
  return pixmap;
}

QLabel *pictureLabel(QWidget *parent, const char *name, TPicture picture) {
  auto *label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setPixmap(drawPicture(picture, parent->devicePixelRatioF()));
  label->setFixedSize(kPictureSize, kPictureSize);
  return label;
}

QString dateTimeText(TDateTime value) {
  return FormatDateTime(QStringLiteral("ddddd tt"), value);
}

/// The hourglass again when the dialog is gone.
class ArrowWhileShown {
public:
  ArrowWhileShown() { SetScreenCursor(TScreenCursor::scDefault); }
  ~ArrowWhileShown() { SetScreenCursor(TScreenCursor::scHourGlass); }
  ArrowWhileShown(const ArrowWhileShown &) = delete;
  ArrowWhileShown &operator=(const ArrowWhileShown &) = delete;
};

} // namespace

QString StartInfoDuration(TDateTime days, bool withDays) {
  // Whole seconds, so that 1.5 days stays 1d 12:00:00 whatever the float's last bits say.
  const double seconds = std::round(std::max(0.0, days) * 86400.0);
  const auto total = static_cast<long long>(seconds);
  const long long wholeDays = total / 86400;
  const long long rest = total % 86400;
  const QChar separator = formatSettings().timeSeparator;
  const QString time = QStringLiteral("%1%2%3%4%5")
                           .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                           .arg(separator)
                           .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(separator)
                           .arg(rest % 60, 2, 10, QLatin1Char('0'));
  if (withDays && wholeDays >= 1)
    return Format(QStringLiteral("%dd  %s"), {static_cast<int>(wholeDays), time});
  return time;
}

namespace {
TStartInfoPrinter &startInfoPrinter() {
  static TStartInfoPrinter printer;
  return printer;
}
} // namespace

void SetStartInfoPrinter(TStartInfoPrinter printer) {
  startInfoPrinter() = std::move(printer);
}

TStartInfoDialog::TStartInfoDialog(const TLoggerInfo &logger, const TStartInfo &start, bool startAnother,
                                   QWidget *parent)
    : QDialog(parent), logger_(logger), start_(start) {
  setObjectName(QStringLiteral("StartInfoDialog"));
  setProperty("tag", 18620);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setMinimumSize(329, 214);

  Title = new QLabel(this);
  Title->setObjectName(QStringLiteral("Title"));
  QFont bold = Title->font();
  bold.setBold(true);
  Title->setFont(bold);
  Title->setAlignment(Qt::AlignCenter);
  SerialNo = new QLabel(this);
  SerialNo->setObjectName(QStringLiteral("SerialNo"));
  SerialNo->setAlignment(Qt::AlignCenter);

  BmpStartBtn = pictureLabel(this, "BmpStartBtn", TPicture::StartButton);
  BmpClock = pictureLabel(this, "BmpClock", TPicture::Clock);
  BmpStopBtn = pictureLabel(this, "BmpStopBtn", TPicture::StopButton);
  Arrow = new QLabel(QStringLiteral("\u2192"), this);
  Arrow->setObjectName(QStringLiteral("Arrow"));
  QFont large = Arrow->font();
  large.setPointSizeF(large.pointSizeF() * 1.8);
  Arrow->setFont(large);
  StartTime = new QLabel(this);
  StartTime->setObjectName(QStringLiteral("StartTime"));
  StopTime = new QLabel(this);
  StopTime->setObjectName(QStringLiteral("StopTime"));
  Eternity = new QLabel(QStringLiteral("\u221e"), this);
  Eternity->setObjectName(QStringLiteral("Eternity"));
  Eternity->setFont(large);
  IntervalLbl = new QLabel(QStringLiteral("Interval:"), this);
  IntervalLbl->setObjectName(QStringLiteral("IntervalLbl"));
  Interval = new QLabel(this);
  Interval->setObjectName(QStringLiteral("Interval"));
  AnotherChk = new QCheckBox(QStringLiteral("Start another logger with the same settings"), this);
  AnotherChk->setObjectName(QStringLiteral("AnotherChk"));
  AnotherChk->setProperty("tag", 18621);
  PrintBtn = new QPushButton(QStringLiteral("&Print..."), this);
  PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
  PrintBtn->setProperty("tag", 1207);
  PrintBtn->setEnabled(static_cast<bool>(startInfoPrinter()));
  connect(PrintBtn, &QPushButton::clicked, this, [this] {
    if (const TStartInfoPrinter &print = startInfoPrinter())
      print(logger_, start_);
  });
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  CloseBtn->setProperty("tag", 1009);
  CloseBtn->setDefault(true);

  auto *line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  auto *timeLine = new QGridLayout;
  timeLine->addWidget(BmpStartBtn, 0, 0, Qt::AlignCenter);
  timeLine->addWidget(BmpClock, 0, 0, Qt::AlignCenter);
  timeLine->addWidget(Arrow, 0, 1, Qt::AlignCenter);
  timeLine->addWidget(BmpStopBtn, 0, 2, Qt::AlignCenter);
  timeLine->addWidget(StartTime, 1, 0, Qt::AlignCenter);
  timeLine->addWidget(StopTime, 1, 2, Qt::AlignCenter);
  timeLine->addWidget(Eternity, 1, 2, Qt::AlignCenter);
  timeLine->addWidget(line, 2, 0, 1, 3);
  timeLine->setColumnStretch(0, 1);
  timeLine->setColumnStretch(2, 1);
  timeLine->setColumnMinimumWidth(1, 30);

  auto *intervalRow = new QHBoxLayout;
  intervalRow->addStretch();
  intervalRow->addWidget(IntervalLbl);
  intervalRow->addWidget(Interval);
  intervalRow->addStretch();

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(PrintBtn);
  buttons->addStretch();
  buttons->addWidget(CloseBtn);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Title);
  layout->addWidget(SerialNo);
  layout->addSpacing(6);
  layout->addLayout(timeLine);
  layout->addLayout(intervalRow);
  layout->addStretch();
  layout->addWidget(AnotherChk);
  layout->addLayout(buttons);

  TranslateComponent(this);
  setWindowTitle(Format(Translate(QStringLiteral("%s is started"), 18620), {logger_.Name.text()}));
  Title->setText(logger_.Title.text());
  SerialNo->setText(QStringLiteral("S/N ") + logger_.SerialNumber.text());

  StartTime->setText(dateTimeText(start_.StartTime));
  StartTime->setVisible(start_.StartTime != 0);
  if (start_.StartTime > 0)
    StopTime->setText(dateTimeText(start_.StopTime));
  else
    StopTime->setText(StartInfoDuration(start_.StopTime, true));
  Eternity->setVisible(start_.StopTime == 0);
  StopTime->setVisible(!Eternity->isVisibleTo(this));
  Interval->setText(start_.Interval != 0 ? StartInfoDuration(start_.Interval, false)
                                         : Translate(QStringLiteral("Eventlogging"), 0));
  BmpStartBtn->setVisible(start_.StartButton != 0);
  BmpClock->setVisible(start_.StartButton == 0);
  BmpStopBtn->setVisible(start_.StopButton != 0);

  AnotherChk->setChecked(startAnother);
  AnotherChkClick();
  connect(AnotherChk, &QCheckBox::toggled, this, [this] { AnotherChkClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
}

bool TStartInfoDialog::startAnother() const {
  return AnotherChk->isChecked();
}

void TStartInfoDialog::AnotherChkClick() {
  CloseBtn->setText(AnotherChk->isChecked() ? Translate(QStringLiteral("&Start"), 0)
                                            : Translate(QStringLiteral("&Close"), 1009));
}

void TStartInfoDialog::reject() {
  // Escape and the close box answer as the close button (it is the cancel button too).
  CloseBtnClick();
}

void TStartInfoDialog::CloseBtnClick() {
  done(AnotherChk->isChecked() ? QDialog::Accepted : QDialog::Rejected);
}

bool ShowStartInfo(const TLoggerInfo &logger, const TStartInfo &start, bool startAnother, QWidget *parent) {
  TStartInfoDialog dialog(logger, start, startAnother, parent);
  ArrowWhileShown arrow;
  return dialog.exec() == QDialog::Accepted;
}

} // namespace kv
