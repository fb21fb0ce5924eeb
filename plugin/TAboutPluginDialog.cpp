#include "plugin/TAboutPluginDialog.h"

#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

/// The family picture: a plain badge in the edition's colour.
QPixmap familyPicture(bool tripo) {
  QPixmap picture(96, 96);
  picture.fill(tripo ? QColor(0x2e, 0x7d, 0x32) : QColor(0x15, 0x65, 0xc0));
  QPainter painter(&picture);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(28);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect(), Qt::AlignCenter, tripo ? QStringLiteral("T") : QStringLiteral("K"));
  return picture;
}

} // namespace

QString PluginCopyright() {
  return QStringLiteral("Copyright \u00a9 %1").arg(QLatin1String(kCompanyName));
}

TAboutPluginDialog::TAboutPluginDialog(const QString &pluginName, const QString &version, bool tripo,
                                       QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AboutPluginDialog"));
  setWindowTitle(QStringLiteral("About "));
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  CompanyLogo = new QLabel(this);
  CompanyLogo->setObjectName(QStringLiteral("CompanyLogo"));
  USBLogo = new QLabel(this);
  USBLogo->setObjectName(QStringLiteral("USBLogo"));
  USBLogo->hide();
  NameL = new QLabel(this);
  NameL->setObjectName(QStringLiteral("NameL"));
  VerL = new QLabel(this);
  VerL->setObjectName(QStringLiteral("VerL"));
  CopyrightL = new QLabel(this);
  CopyrightL->setObjectName(QStringLiteral("CopyrightL"));
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setProperty("tag", 1001);
  OkBtn->setDefault(true);

  auto *texts = new QVBoxLayout;
  texts->addWidget(NameL);
  texts->addWidget(VerL);
  texts->addWidget(CopyrightL);
  texts->addWidget(CompanyLogo);
  texts->addStretch();
  auto *top = new QHBoxLayout;
  top->addWidget(Image1);
  top->addLayout(texts);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(USBLogo);
  layout->addWidget(OkBtn, 0, Qt::AlignRight);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

  TranslateComponent(this);
  setWindowTitle(windowTitle() + QStringLiteral("Plugin"));
  NameL->setText(pluginName);
  VerL->setText(Translate(QStringLiteral("Version"), 18301) + QLatin1Char(' ') + version);
  CopyrightL->setText(PluginCopyright());
  Image1->setPixmap(familyPicture(tripo));
  CompanyLogo->setText(QLatin1String(tripo ? "Tripo" : kCompanyName));
}

} // namespace kv
