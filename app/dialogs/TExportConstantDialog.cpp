#include "app/dialogs/TExportConstantDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "data/Constants.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace kv {

TExportConstantDialog::TExportConstantDialog(const TConstantList &list, QWidget *parent)
    : QDialog(parent), list_(list) {
  setObjectName("ExportConstantDialog");
  setTag(this, 17630);
  setWindowTitle("Export constants");
  auto *infoLbl = makeLabel(this, "InfoLbl", "Select the constants to export from the list.", 17631);
  infoLbl->setWordWrap(true);
  constantList_ = tagged(new QListWidget(this), "ConstantList", 0);
  constantList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  constantList_->addItems(list.names());
  auto *saveBtn = makeButton(this, "SaveBtn", "&Save...", 17632);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  saveBtn->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(saveBtn);
  buttons->addWidget(cancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(infoLbl);
  layout->addWidget(constantList_, 1);
  layout->addLayout(buttons);
  connect(saveBtn, &QPushButton::clicked, this, &TExportConstantDialog::saveClick);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  TranslateComponent(this);
}

void TExportConstantDialog::saveClick() {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Save;
  request.caption = Translate(QStringLiteral("Save constant group"), 17633);
  request.filter = Translate(QStringLiteral("Constants|*.cst"), 17634);
  request.initialDir = list_.folder();
  request.defaultExt = QStringLiteral("cst");
  const TFileDialogResult result = uiService().fileDialog(request);
  if (!result.accepted || result.fileName().isEmpty())
    return;
  QStringList selection;
  for (const QListWidgetItem *item : constantList_->selectedItems())
    selection << item->text();
  try {
    list_.exportGroup(QFileInfo(result.fileName()).completeBaseName(), result.fileName(), selection);
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
    return;
  }
  accept();
}

} // namespace kv
