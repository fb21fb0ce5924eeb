#include "app/dialogs/TAboutDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/DialogResources.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

namespace {

void openWithDesktop(const QString &target) {
  QDesktopServices::openUrl(QUrl(target));
}

void (*&linkOpener())(const QString &) {
  static void (*opener)(const QString &) = &openWithDesktop;
  return opener;
}

} // namespace

void TAboutDialog::setLinkOpener(void (*opener)(const QString &target)) {
  linkOpener() = opener ? opener : &openWithDesktop;
}

QString TAboutDialog::fileVersion() {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(kFileVersionMajor)
      .arg(kFileVersionMinor)
      .arg(kFileVersionRelease)
      .arg(kFileVersionBuild);
}

QLabel *TAboutDialog::makeLink(const char *name, const QString &text, const QString &target) {
  auto *label = tagged(new QLabel(this), name, 0);
  label->setText(QStringLiteral("<a href=\"%1\" style=\"font-weight:bold; text-decoration:underline\">%2</a>")
                     .arg(target.toHtmlEscaped(), text.toHtmlEscaped()));
  label->setTextFormat(Qt::RichText);
  label->setCursor(Qt::PointingHandCursor);
  label->setProperty("target", target);
  connect(label, &QLabel::linkActivated, this, [](const QString &link) { linkOpener()(link); });
  return label;
}

TAboutDialog::TAboutDialog(QWidget *parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setTag(this, 1300);
  setWindowTitle("About ");
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto *picture = tagged(new QLabel(this), "ProgramIcon", 0);
  picture->setPixmap(resourcePicture(200));
  auto *productName = tagged(new QLabel(QString::fromLatin1(kProductName), this), "ProductName", 0);
  QFont big = productName->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  big.setItalic(true);
  productName->setFont(big);
  auto *versionLbl = makeLabel(this, "VersionLbl", "Version", 18301);
  auto *version = tagged(new QLabel(fileVersion(), this), "Version", 0);
  auto *webLbl = makeLabel(this, "WebSiteLbl", "Web site", 18400);
  auto *emailLbl = makeLabel(this, "EmailLbl", "E-mail:", 18401);
  auto *webLink = makeLink("WebSiteLink", QString::fromLatin1(kWebSite), QString::fromLatin1(kWebSite));
  auto *emailLink =
      makeLink("EmailLink", QString::fromLatin1(kEmail), "mailto:" + QString::fromLatin1(kEmail));
  auto *closeBtn = makeButton(this, "CloseBtn", "&Close", tagClose);
  closeBtn->setDefault(true);
  connect(closeBtn, &QPushButton::clicked, this, &QDialog::accept);

  auto *versionRow = new QHBoxLayout;
  versionRow->addWidget(versionLbl);
  versionRow->addWidget(version);
  versionRow->addStretch(1);
  auto *links = new QGridLayout;
  links->addWidget(webLbl, 0, 0);
  links->addWidget(webLink, 0, 1);
  links->addWidget(emailLbl, 1, 0);
  links->addWidget(emailLink, 1, 1);
  auto *text = new QVBoxLayout;
  text->addWidget(productName);
  text->addLayout(versionRow);
  text->addSpacing(12);
  text->addLayout(links);
  text->addStretch(1);
  auto *closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(closeBtn);
  text->addLayout(closeRow);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(picture, 0, Qt::AlignTop);
  layout->addLayout(text, 1);

  TranslateComponent(this);
  // The caption is the translated "About " followed by the product name.
  setWindowTitle(Translate(QStringLiteral("About "), 1300) + QString::fromLatin1(kProductName));
}

void ShowAboutBox(QWidget *parent) {
  TAboutDialog dialog(parent);
  if (parent)
    dialog.move(parent->frameGeometry().center() - dialog.rect().center());
  dialog.exec();
}

} // namespace kv
