#include "app/dialogs/TSelectTapeDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "tape/TLogFileCluster.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace kv {

TSelectTapeDialog::TSelectTapeDialog(const QStringList &titles, QWidget *parent) : QDialog(parent) {
  setObjectName("SelectTapeDialog");
  setTag(this, 18600);
  setWindowTitle("Select a tape to export");
  auto *tapesLbl = makeLabel(this, "TapesLbl", "&Tapes", 18601);
  tapesList_ = tagged(new QListWidget(this), "TapesList", 0);
  tapesList_->addItems(titles);
  tapesList_->sortItems();
  tapesLbl->setBuddy(tapesList_);
  okBtn_ = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  okBtn_->setEnabled(false);
  okBtn_->setDefault(true);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tapesLbl);
  layout->addWidget(tapesList_, 1);
  layout->addLayout(buttons);

  connect(tapesList_, &QListWidget::itemSelectionChanged, this,
          [this] { okBtn_->setEnabled(!tapesList_->selectedItems().isEmpty()); });
  connect(tapesList_, &QListWidget::itemDoubleClicked, this, [this] {
    if (okBtn_->isEnabled())
      accept();
  });
  connect(okBtn_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  TranslateComponent(this);
}

QString TSelectTapeDialog::selectedTitle() const {
  const QList<QListWidgetItem *> items = tapesList_->selectedItems();
  return items.isEmpty() ? QString() : items.front()->text();
}

std::optional<QString> SelectTape(const TLogFileCluster &cluster, QWidget *parent) {
  QStringList titles;
  for (int i = 0; i < cluster.count(); ++i)
    titles << cluster.title(i);
  TSelectTapeDialog dialog(titles, parent);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedTitle().isEmpty())
    return std::nullopt;
  return dialog.selectedTitle();
}

} // namespace kv
