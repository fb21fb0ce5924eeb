#include "host/TDumpStatusWnd.h"

#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <cmath>

namespace kv {

TDumpAnimation::TDumpAnimation(QWidget *parent) : QWidget(parent), timer_(new QTimer(this)) {
  setObjectName(QStringLiteral("Animate"));
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % 8;
    update();
  });
}

void TDumpAnimation::setResource(int resource) {
  resource_ = resource;
  update();
}

void TDumpAnimation::setActive(bool active) {
  active_ = active;
  if (active)
    timer_->start();
  else
    timer_->stop();
  update();
}

void TDumpAnimation::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const double radius = std::min(width(), height()) / 2.0 - 4;
  // Emptying: dots going round; receiving: a filling arc.
  for (int i = 0; i < 8; ++i) {
    const double angle = (i * 45.0) * M_PI / 180.0;
    const QPointF dot(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
    const bool lit = active_ && i == frame_;
    painter.setBrush(lit ? (resource_ == 1 ? QColor(0, 120, 215) : QColor(0, 160, 60))
                         : QColor(200, 200, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(dot, 3, 3);
  }
}

TDumpStatusWnd::TDumpStatusWnd(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DumpStatusWnd"));
  setProperty("tag", 18182);
  setWindowTitle(QStringLiteral("Dump Status"));
  setModal(false);
  setFixedSize(designSize(423, 108));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);

  Animate = new TDumpAnimation(this);
  Animate->setGeometry(12, 20, 32, 32);
  StatusL = new QLabel(this);
  StatusL->setObjectName(QStringLiteral("StatusL"));
  StatusL->setGeometry(64, 16, 350, 16);
  InfoL = new QLabel(this);
  InfoL->setObjectName(QStringLiteral("InfoL"));
  InfoL->setGeometry(64, 36, 350, 16);
  ProgressLabel = new QLabel(this);
  ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
  ProgressLabel->setGeometry(64, 60, 273, 16);
  Progressbar = new QProgressBar(this);
  Progressbar->setObjectName(QStringLiteral("Progressbar"));
  Progressbar->setGeometry(40, 84, 345, 13);
  Progressbar->setRange(0, 100);
  Progressbar->setValue(0);
  Progressbar->setTextVisible(false);
  UpdateTimer = new QTimer(this);
  UpdateTimer->setObjectName(QStringLiteral("UpdateTimer"));
  UpdateTimer->setInterval(400);
  connect(UpdateTimer, &QTimer::timeout, this, &TDumpStatusWnd::UpdateTimerTimer);

  TranslateComponent(this);
  SelectAnimation(2);
  if (parent != nullptr) {
    const QRect area = parent->window()->frameGeometry();
    move(area.center() - rect().center());
  }
}

void TDumpStatusWnd::SetStatus(const QString &text) {
  if (StatusL->text() == text)
    return;
  StatusL->setText(text);
  changed_ = true;
}

void TDumpStatusWnd::SetInfo(const QString &text) {
  if (InfoL->text() == text)
    return;
  InfoL->setText(text);
  changed_ = true;
}

void TDumpStatusWnd::SetPosition(int percent) {
  if (Progressbar->value() == percent)
    return;
  Progressbar->setValue(percent);
  // While values are received nothing else paints the bar; a few times a
  // second is as smooth as the eye follows it (and the full bar always shows).
  if (isVisible() && (percent >= 100 || !barPainted_.isValid() || barPainted_.elapsed() >= 40)) {
    Progressbar->repaint();
    barPainted_.start();
  }
}

int TDumpStatusWnd::Position() const {
  return Progressbar->value();
}

void TDumpStatusWnd::StartProgress() {
  Animate->setActive(true);
  UpdateTimer->start();
  startTime_ = nowLocal();
  Progressbar->setValue(0);
  estimate_ = 0;
  ProgressLabel->clear();
  changed_ = true;
}

void TDumpStatusWnd::StopProgress() {
  UpdateTimer->stop();
  Animate->setActive(false);
  ProgressLabel->clear();
  changed_ = true;
}

bool TDumpStatusWnd::ProgressRunning() const {
  return UpdateTimer->isActive();
}

void TDumpStatusWnd::SelectAnimation(int resource) {
  Animate->setResource(resource);
  changed_ = true;
}

void TDumpStatusWnd::ShowProgress() {
  show();
  raise();
  changed_ = true;
}

void TDumpStatusWnd::HideProgress() {
  hide();
}

void TDumpStatusWnd::Repaint() {
  // The plug-in reports its progress many times a second; a window that
  // shows the same as at its last painting is not painted again.
  if (isVisible() && changed_) {
    changed_ = false;
    repaint();
  }
}

void TDumpStatusWnd::hideEvent(QHideEvent *event) {
  StopProgress();
  QDialog::hideEvent(event);
}

void TDumpStatusWnd::UpdateTimerTimer() {
  const int position = Progressbar->value();
  if (position <= 0)
    return; // no estimate before the first percent
  const TDateTime elapsed = nowLocal() - startTime_;
  const TDateTime whole = elapsed / (position / 100.0);
  if (estimate_ == 0)
    estimate_ = 1.2 * whole;
  estimate_ = 0.7 * estimate_ + 0.3 * whole;
  try {
    ProgressLabel->setText(
        Translate(QStringLiteral("Time"), 18181) +
        Format(QStringLiteral(": %s/%s"), {FormatDateTime(QStringLiteral("nn:ss"), elapsed),
                                           FormatDateTime(QStringLiteral("nn:ss"), estimate_)}));
  } catch (const std::exception &) {
    // The label stays as it was.
  }
}

} // namespace kv
