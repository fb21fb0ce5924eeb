#include "app/dialogs/TViewXLSheetDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "views/TXLGrid.h"
#include "xls/TXLSheet.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kv {

TViewXLSheetDialog::TViewXLSheetDialog(QWidget *parent) : QDialog(parent) {
  setObjectName("ViewXLSheetDialog");
  setTag(this, kHelpTopic);
  setWindowTitle("Import data from Excel");
  resize(560, 420);
  pages_ = new QStackedWidget(this);
  const struct {
    const char *page;
    const char *label;
    const char *text;
    int tag;
  } pages[3] = {
      {"TimeColTab", "TimeColLbl", "Select the column that contains the timestamp for the measured values.",
       18681},
      {"ValueColTab", "ValueColLbl",
       "Select the column that contains the measured values you want to import.", 18682},
      {"FirstRowTab", "FirstRowLbl", "Select the first row that contains measured values.", 18683},
  };
  for (int i = 0; i < 3; ++i) {
    auto *page = tagged(new QWidget(pages_), pages[i].page, 0);
    auto *label = makeLabel(page, pages[i].label, QString::fromLatin1(pages[i].text), pages[i].tag);
    label->setWordWrap(true);
    grids_[i] = new TXLGrid(page);
    grids_[i]->setObjectName(QStringLiteral("XLGrid%1").arg(i + 1));
    if (i == 2)
      grids_[i]->setOptions(grids_[i]->options() | TCustomGrid::goRowSelect);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(label);
    layout->addWidget(grids_[i], 1);
    pages_->addWidget(page);
  }
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  BackBtn = makeButton(this, "BackBtn", "< &Back", 1012);
  NextBtn = makeButton(this, "NextBtn", "&Next >", 1011);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  NextBtn->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(helpBtn);
  buttons->addStretch(1);
  buttons->addWidget(BackBtn);
  buttons->addWidget(NextBtn);
  buttons->addWidget(cancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);

  connect(NextBtn, &QPushButton::clicked, this, &TViewXLSheetDialog::nextClick);
  connect(BackBtn, &QPushButton::clicked, this, [this] { setPage(page() - 1); });
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  TranslateComponent(this);
  nextText_ = NextBtn->text();
  finishText_ = Translate(QStringLiteral("&Finish"), 1014);
  updateButtons();
}

void TViewXLSheetDialog::setSheet(std::shared_ptr<TXLSheet> sheet, int timeCol, int valueCol, int startRow) {
  // The cells are measured once; the other pages take the widths.
  grids_[0]->setXLSheet(std::move(sheet));
  grids_[1]->setXLSheetOf(*grids_[0]);
  grids_[2]->setXLSheetOf(*grids_[0]);
  grids_[0]->setCurrent(timeCol + 1, grids_[0]->row());
  grids_[1]->setCurrent(valueCol + 1, grids_[1]->row());
  grids_[2]->setCurrent(grids_[2]->col(), startRow + 1);
}

int TViewXLSheetDialog::timeCol() const {
  return grids_[0]->col() - 1;
}

int TViewXLSheetDialog::valueCol() const {
  return grids_[1]->col() - 1;
}

int TViewXLSheetDialog::startRow() const {
  return grids_[2]->row() - 1;
}

int TViewXLSheetDialog::page() const {
  return pages_->currentIndex();
}

void TViewXLSheetDialog::setPage(int page) {
  if (page < 0 || page >= pages_->count())
    return;
  pages_->setCurrentIndex(page);
  updateButtons();
}

void TViewXLSheetDialog::nextClick() {
  if (page() == pages_->count() - 1)
    accept();
  else
    setPage(page() + 1);
}

void TViewXLSheetDialog::updateButtons() {
  BackBtn->setEnabled(page() > 0);
  NextBtn->setText(page() == pages_->count() - 1 ? finishText_ : nextText_);
}

} // namespace kv
