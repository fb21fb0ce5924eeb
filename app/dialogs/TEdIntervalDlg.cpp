#include "app/dialogs/TEdIntervalDlg.h"

#include "app/dialogs/DialogHelpers.h"
#include "controls/TTimeEdit.h"
#include "controls/TVardaGrid.h"
#include "data/TIntervalList.h"
#include "platform/DesignScale.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kv {

TEdIntervalDlg::TEdIntervalDlg(TIntervalList &list, QWidget *parent) : QDialog(parent), list_(list) {
  setObjectName("EdIntervalDlg");
  setTag(this, 17640);
  setWindowTitle("Time Intervals");
  for (int i = 0; i < list_.count(); ++i)
    saved_.emplace_back(list_.name(i), list_.seconds(i));

  grid_ = tagged(new TVardaGrid(this), "Grid", 0);
  grid_->setColCount(2);
  grid_->setFixedCols(0);
  grid_->setRowCount(2);
  grid_->setFixedRows(1);
  grid_->setDefaultRowHeight(grid_->fontMetrics().height() + 6);
  grid_->setColWidth(0, designWidth(110));
  grid_->setColWidth(1, designWidth(200));
  grid_->setOptions(TVardaGrid::goFixedVertLine | TVardaGrid::goFixedHorzLine | TVardaGrid::goVertLine |
                    TVardaGrid::goHorzLine | TVardaGrid::goEditing | TVardaGrid::goTabs |
                    TVardaGrid::goColSizing);
  grid_->setMinimumSize(340, 200);
  grid_->OnGetCellText = [this](int col, int row) { return cellText(col, row); };
  grid_->OnEditComplete = [this](TVardaGrid &, int col, const QString &value, int row) {
    editComplete(col, value, row);
  };
  grid_->OnSelectCell = [this](TVardaGrid &, int col, int row, bool &canSelect) {
    selectCell(col, row, canSelect);
  };

  auto *addBtn = makeButton(this, "AddBtn", "&Add", 17641);
  auto *removeBtn = makeButton(this, "RemoveBtn", "&Remove...", 17642);
  auto *okBtn = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  auto *side = new QVBoxLayout;
  for (QPushButton *button : {addBtn, removeBtn, helpBtn}) {
    button->setAutoDefault(false);
    side->addWidget(button);
  }
  side->addStretch(1);
  okBtn->setAutoDefault(false);
  cancelBtn->setAutoDefault(false);
  side->addWidget(okBtn);
  side->addWidget(cancelBtn);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(side);

  connect(addBtn, &QPushButton::clicked, this, &TEdIntervalDlg::addClick);
  connect(removeBtn, &QPushButton::clicked, this, &TEdIntervalDlg::removeClick);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &TEdIntervalDlg::reject);
  TranslateComponent(this);
  list_.sort();
  refresh();
  grid_->setCurrent(0, 1);
}

QString TEdIntervalDlg::intervalText(std::int32_t seconds) {
  const QString separator(formatSettings().timeSeparator);
  const std::int32_t days = seconds / 86400;
  const std::int32_t rest = seconds % 86400;
  auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
  return Format(QStringLiteral("%.0fd "), {static_cast<double>(days)}) + two(rest / 3600) + separator +
         two(rest / 60 % 60) + separator + two(rest % 60);
}

double TEdIntervalDlg::parseInterval(const QString &text) {
  const QString lowered = text.toLower().left(30);
  double days = 0.0;
  QString timePart = lowered;
  const qsizetype d = lowered.indexOf(QLatin1Char('d'));
  if (d >= 0) {
    double whole = 0.0;
    if (!TryStrToFloat(lowered.left(d), whole))
      whole = 0.0;
    days = whole;
    timePart = lowered.mid(d + 1);
  }
  TDateTime time = 0.0;
  if (!timePart.trimmed().isEmpty() && tryStrToTime(timePart, time))
    days += time;
  return days;
}

QString TEdIntervalDlg::cellText(int col, int row) const {
  if (row == 0)
    return col == 0 ? Translate(QStringLiteral("Value"), 10805)
                    : Translate(QStringLiteral("Description"), 10806);
  const int index = row - 1;
  if (index >= list_.count())
    return QString();
  return col == 0 ? intervalText(list_.seconds(index)) : list_.name(index);
}

void TEdIntervalDlg::refresh() {
  grid_->setRowCount(1 + std::max(1, list_.count()));
  grid_->viewport()->update();
}

void TEdIntervalDlg::editComplete(int col, const QString &value, int row) {
  const int index = row - 1;
  if (index < 0 || index >= list_.count())
    return;
  changed_ = true;
  try {
    if (col == 0)
      list_.setInterval(index, parseInterval(value));
    else
      list_.setName(index, value);
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
  }
  grid_->viewport()->update();
}

void TEdIntervalDlg::selectCell(int col, int row, bool &canSelect) {
  if (redirecting_ || row == grid_->row())
    return;
  // Leaving a row: sort again; the entry that was edited may move.
  const int index = grid_->row() - 1;
  const bool hadEntry = index >= 0 && index < list_.count();
  const std::int32_t seconds = hadEntry ? list_.seconds(index) : 0;
  list_.sort();
  refresh();
  if (!hadEntry)
    return;
  const int newIndex = list_.indexOfSeconds(seconds);
  if (newIndex >= 0 && newIndex != index) {
    canSelect = false;
    redirecting_ = true;
    grid_->setCurrent(col, newIndex + 1);
    redirecting_ = false;
  }
}

void TEdIntervalDlg::addClick() {
  grid_->hideEditor();
  int index = -1;
  try {
    index = list_.add(QString(), 0.0);
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
    return;
  }
  changed_ = true;
  refresh();
  redirecting_ = true;
  grid_->setCurrent(0, index + 1);
  redirecting_ = false;
}

void TEdIntervalDlg::removeClick() {
  grid_->hideEditor();
  const int index = grid_->row() - 1;
  if (index < 0 || index >= list_.count())
    return;
  if (MessageDialog(Format(Translate(QStringLiteral("Remove interval \"%s\"?"), 10804), {list_.name(index)}),
                    mtConfirmation, {mbYes, mbNo}) != mrYes)
    return;
  list_.remove(index);
  changed_ = true;
  refresh();
}

void TEdIntervalDlg::reject() {
  grid_->hideEditor();
  if (changed_) {
    list_.clear();
    for (const auto &[name, seconds] : saved_)
      list_.add(name, seconds / 86400.0);
  }
  changed_ = false;
  QDialog::reject();
}

bool EditIntervals(TIntervalList &list, QWidget *parent) {
  TEdIntervalDlg dialog(list, parent);
  return dialog.exec() == QDialog::Accepted && dialog.changed();
}

} // namespace kv
