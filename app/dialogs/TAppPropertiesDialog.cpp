#include "app/dialogs/TAppPropertiesDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "controls/TVrdBrowseDlg.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kv {

TAppPropertiesDialog::TAppPropertiesDialog(const TAppPreferences &preferences, QWidget *parent)
    : QDialog(parent), preferences_(preferences) {
  setObjectName("AppPropertiesDialog");
  setTag(this, 18440);
  setWindowTitle("Preferences");

  pageControl_ = tagged(new QTabWidget(this), "PageControl", 0);
  auto *general = tagged(new QWidget(pageControl_), "GeneralSheet", 18444);
  pageControl_->addTab(general, "General");

  folderLbl_ = makeLabel(general, "FolderLbl", "&Folder to store %s files in", 18443);
  folderEdit_ = tagged(new QLineEdit(general), "FolderEdit", 0);
  folderLbl_->setBuddy(folderEdit_);
  browseBtn_ = makeButton(general, "BrowseBtn", "&Browse...", tagBrowse);
  showStartscreenCB_ = tagged(new QCheckBox("&Show startscreen", general), "ShowStartscreenCB", 18441);
  exportDataCB_ = tagged(new QCheckBox("&Export data on logger dump", general), "ExportDataCB", 18442);

  auto *folderRow = new QHBoxLayout;
  folderRow->addWidget(folderEdit_, 1);
  folderRow->addWidget(browseBtn_);
  auto *pageLayout = new QVBoxLayout(general);
  pageLayout->addWidget(folderLbl_);
  pageLayout->addLayout(folderRow);
  pageLayout->addWidget(showStartscreenCB_);
  pageLayout->addWidget(exportDataCB_);
  pageLayout->addStretch(1);

  auto *okBtn = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  okBtn->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pageControl_);
  layout->addLayout(buttons);

  connect(okBtn, &QPushButton::clicked, this, &TAppPropertiesDialog::okClick);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, &TAppPropertiesDialog::helpClick);
  connect(browseBtn_, &QPushButton::clicked, this, &TAppPropertiesDialog::browseClick);

  TranslateComponent(this);
  folderLbl_->setText(Format(folderLbl_->text(), {QString::fromLatin1(kProductName)}));
  folderEdit_->setText(preferences_.measurementFolder);
  showStartscreenCB_->setChecked(preferences_.showStartScreen);
  exportDataCB_->setChecked(preferences_.exportOnDump);
  folderEdit_->setEnabled(!preferences_.folderFixed);
  browseBtn_->setEnabled(!preferences_.folderFixed);
}

void TAppPropertiesDialog::browseClick() {
  TVrdBrowseDlg browse(this);
  browse.setBrowseFor(bfDirectories);
  browse.setNewStyle(true);
  browse.setSelected(folderEdit_->text().isEmpty() ? documentsFolder() : folderEdit_->text());
  if (browse.execute())
    folderEdit_->setText(browse.selected());
  raise();
  activateWindow();
}

void TAppPropertiesDialog::okClick() {
  const QString folder = folderEdit_->text();
  if (folder.isEmpty() || !QDir(folder).exists()) {
    MessageDialog(Format(QStringLiteral("The path \"%s\" does not exist."), {folder}), mtError, {mbOK});
    folderEdit_->setFocus();
    return;
  }
  preferences_.measurementFolder = folder;
  preferences_.showStartScreen = showStartscreenCB_->isChecked();
  preferences_.exportOnDump = exportDataCB_->isChecked();
  accept();
}

void TAppPropertiesDialog::helpClick() {
  uiService().showHelp(HelpFile(), kHelpTopic);
}

bool ShowPreferences(TAppPreferences &preferences, QWidget *parent) {
  TAppPropertiesDialog dialog(preferences, parent);
  dialog.exportDataCheck()->setChecked(false);
  dialog.exportDataCheck()->setEnabled(false);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  preferences = dialog.preferences();
  return true;
}

} // namespace kv
