#include "app/TPresentationPreferencesDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

TPresentationPreferencesDialog::TPresentationPreferencesDialog(const QString &presentationName,
                                                               const QString &customTitle, int titleKind,
                                                               QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PresentationPreferencesDialog"));
  setTag(this, 19000);
  setWindowTitle(QStringLiteral("Presentation Settings"));

  auto *group = tagged(new QGroupBox(QStringLiteral(" Page Title "), this), "PageTitleGB", 19001);
  fileTitleR_ =
      tagged(new QRadioButton(QStringLiteral("Use Presentation &Name"), group), "FileTitleR", 19002);
  presentationNameL_ = makeLabel(group, "PresentationNameL", presentationName, 0);
  customTitleR_ = tagged(new QRadioButton(QStringLiteral("&Other"), group), "CustomTitleR", 19003);
  titleEdit_ = tagged(new QLineEdit(customTitle, group), "TitleEdit", 0);
  auto *groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(fileTitleR_);
  auto *nameRow = new QHBoxLayout;
  nameRow->addSpacing(20);
  nameRow->addWidget(presentationNameL_, 1);
  groupLayout->addLayout(nameRow);
  groupLayout->addWidget(customTitleR_);
  auto *editRow = new QHBoxLayout;
  editRow->addSpacing(20);
  editRow->addWidget(titleEdit_, 1);
  groupLayout->addLayout(editRow);

  auto *okBtn = makeButton(this, "OkBtn", QStringLiteral("OK"), tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", QStringLiteral("Cancel"), tagCancel);
  auto *helpBtn = makeButton(this, "HelpBtn", QStringLiteral("&Help"), tagHelp);
  okBtn->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);

  (titleKind == 1 ? customTitleR_ : fileTitleR_)->setChecked(true);
  connect(fileTitleR_, &QRadioButton::toggled, this, &TPresentationPreferencesDialog::updateState);
  connect(customTitleR_, &QRadioButton::toggled, this, &TPresentationPreferencesDialog::updateState);
  connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  TranslateComponent(this);
  updateState();
}

QString TPresentationPreferencesDialog::customTitle() const {
  return titleEdit_->text();
}

int TPresentationPreferencesDialog::titleKind() const {
  return customTitleR_->isChecked() ? 1 : 0;
}

void TPresentationPreferencesDialog::updateState() {
  titleEdit_->setEnabled(customTitleR_->isChecked());
}

bool EditPresentationPreferences(const QString &presentationName, QString &customTitle, int &titleKind,
                                 QWidget *parent) {
  TPresentationPreferencesDialog dialog(presentationName, customTitle, titleKind, parent);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  customTitle = dialog.customTitle();
  titleKind = dialog.titleKind();
  return true;
}

} // namespace kv
