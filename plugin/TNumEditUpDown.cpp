#include "plugin/TNumEditUpDown.h"

#include "platform/Format.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

TNumEditUpDown::TNumEditUpDown(QWidget *parent) : QWidget(parent), edit_(new TNumEdit(this)) {
  edit_->setObjectName(QStringLiteral("Edit"));
  edit_->setMode(neInteger);
  UpBtn = new QToolButton(this);
  UpBtn->setObjectName(QStringLiteral("UpBtn"));
  UpBtn->setArrowType(Qt::UpArrow);
  DownBtn = new QToolButton(this);
  DownBtn->setObjectName(QStringLiteral("DownBtn"));
  DownBtn->setArrowType(Qt::DownArrow);
  for (QToolButton *button : {UpBtn, DownBtn}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(edit_->sizeHint().height() / 2);
  }
  auto *arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  arrows->addWidget(UpBtn);
  arrows->addWidget(DownBtn);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edit_, 1);
  layout->addLayout(arrows);
  setFocusProxy(edit_);
  connect(UpBtn, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(DownBtn, &QToolButton::clicked, this, [this] { StepBy(-1); });
  connect(edit_, &QLineEdit::textChanged, this, &TNumEditUpDown::changed);
}

double TNumEditUpDown::Value() const {
  double value = 0;
  return edit_->tryValue(value) ? value : 0.0;
}

long long TNumEditUpDown::IntValue() const {
  return roundHalfEven(Value());
}

double TNumEditUpDown::Step() const {
  if (edit_->mode() == neInteger || edit_->decimals() < 0)
    return 1.0;
  return std::pow(10.0, -edit_->decimals());
}

void TNumEditUpDown::StepBy(int steps) {
  edit_->setValue(Value() + steps * Step());
}

void TNumEditUpDown::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange)
    edit_->setEnabled(isEnabled());
}

} // namespace kv
