#include "app/dialogs/TSplashForm.h"

#include "app/dialogs/DialogResources.h"
#include "platform/Exceptions.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace kv {

TSplashForm::TSplashForm(int resourceNumber, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("SplashForm");
  picture_ = resourcePicture(resourceNumber);
  if (picture_.isNull())
    throw Exception(QStringLiteral("Couldn't load splash resource!"));
  setFixedSize(picture_.size());

  versionLbl_ = new QLabel(QString::fromLatin1(kProductVersion), this);
  versionLbl_->setObjectName("VersionLbl");
  versionLbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = versionLbl_->font();
  bold.setBold(true);
  versionLbl_->setFont(bold);
  QPalette pal = versionLbl_->palette();
  const bool light = QString::fromLatin1(kProductName).startsWith(QLatin1String("Tripo"));
  pal.setColor(QPalette::WindowText, light ? Qt::white : Qt::black);
  versionLbl_->setPalette(pal);
  versionLbl_->setGeometry(width() - 168, 8, 160, versionLbl_->sizeHint().height());

  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  TranslateComponent(this);
}

void TSplashForm::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  shown_.start();
}

void TSplashForm::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

} // namespace kv
