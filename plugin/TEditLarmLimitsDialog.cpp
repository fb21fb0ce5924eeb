#include "plugin/TEditLarmLimitsDialog.h"

#include "plugin/FormControls.h"

#include "controls/TVardaGrid.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kHelpContext = 19340;

bool validIndex(int index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

} // namespace

TEditLarmLimitsDialog::TEditLarmLimitsDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("EditLarmLimitsDialog"));
  setProperty("helpContext", kHelpContext);
  setProperty("tag", kHelpContext);
  setWindowTitle(QStringLiteral("Edit Alarm levels"));
  LimitsGrid = named(new TVardaGrid(this), "LimitsGrid");
  LimitsGrid->setColCount(4);
  LimitsGrid->setRowCount(kRows + 1);
  LimitsGrid->setFixedCols(2);
  LimitsGrid->setFixedRows(1);
  LimitsGrid->setDefaultRowHeight(designHeight(18));
  const int widths[] = {158, 77, 63, 59};
  for (int col = 0; col < 4; ++col)
    LimitsGrid->setColWidth(col, designWidth(widths[col]));
  LimitsGrid->setOptions(LimitsGrid->options() | TVardaGrid::goEditing | TVardaGrid::goTabs);
  OkBtn = named(new QPushButton(QStringLiteral("OK"), this), "OkBtn", 1001);
  CancelBtn = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 1002);
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn", 1008);
  OkBtn->setDefault(true);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(LimitsGrid, 1);
  layout->addLayout(buttons);
  resize(designSize(380, 232));

  LimitsGrid->OnGetCellText = [this](int col, int row) { return LimitsGridGetEditText(col, row); };
  LimitsGrid->OnEditComplete = [this](TVardaGrid &, int col, const QString &value, int row) {
    LimitsGridEditComplete(col, value, row);
  };
  LimitsGrid->OnSelectCell = [this](TVardaGrid &, int, int row, bool &canSelect) {
    canSelect = row >= 1 && validIndex(row - 1, edited_.size());
  };
  connect(OkBtn, &QPushButton::clicked, this, [this] {
    LimitsGrid->hideEditor();
    limits_ = edited_;
    confirmed_ = true;
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  TranslateComponent(this);
}

void TEditLarmLimitsDialog::SetLimits(const std::vector<TLarmLimit> &limits) {
  limits_ = limits;
  if (limits_.size() > kRows)
    limits_.resize(kRows);
  edited_ = limits_;
}

float TEditLarmLimitsDialog::FirstLevel(int index) const {
  return validIndex(index, limits_.size()) ? limits_[static_cast<std::size_t>(index)].FirstLevel : 0.0f;
}

float TEditLarmLimitsDialog::SecondLevel(int index) const {
  return validIndex(index, limits_.size()) ? limits_[static_cast<std::size_t>(index)].SecondLevel : 0.0f;
}

void TEditLarmLimitsDialog::SetFirstLevel(int index, float value) {
  if (validIndex(index, limits_.size()))
    limits_[static_cast<std::size_t>(index)].FirstLevel = value;
}

void TEditLarmLimitsDialog::SetSecondLevel(int index, float value) {
  if (validIndex(index, limits_.size()))
    limits_[static_cast<std::size_t>(index)].SecondLevel = value;
}

void TEditLarmLimitsDialog::ShowEditor() {
  edited_ = limits_;
  LimitsGrid->viewport()->update();
  exec();
}

void TEditLarmLimitsDialog::HandOver() {
  if (confirmed_ && OnLevels)
    OnLevels(*this, LevelCount(), limits_);
}

QString TEditLarmLimitsDialog::LimitsGridGetEditText(int col, int row) const {
  if (row == 0) {
    switch (col) {
    case 0:
      return Translate(QStringLiteral("Channel"), 19341);
    case 1:
      return Translate(QStringLiteral("Unit"), 19342);
    case 2:
      return Translate(QStringLiteral("Low alarm"), 19343);
    default:
      return Translate(QStringLiteral("High alarm"), 19344);
    }
  }
  if (!validIndex(row - 1, edited_.size()))
    return QString();
  const TLarmLimit &limit = edited_[static_cast<std::size_t>(row - 1)];
  switch (col) {
  case 0:
    return limit.Channel;
  case 1:
    return limit.Unit;
  case 2:
    return FloatToStr(limit.FirstLevel);
  default:
    return FloatToStr(limit.SecondLevel);
  }
}

void TEditLarmLimitsDialog::LimitsGridEditComplete(int col, const QString &value, int row) {
  if (col < 2 || !validIndex(row - 1, edited_.size()))
    return;
  double number = 0;
  if (!TryStrToFloat(value.trimmed(), number)) {
    // A text that is no number keeps the level as it was.
    LimitsGrid->invalidateCell(col, row);
    return;
  }
  TLarmLimit &limit = edited_[static_cast<std::size_t>(row - 1)];
  (col == 2 ? limit.FirstLevel : limit.SecondLevel) = static_cast<float>(number);
}

void TEditLarmLimitsDialog::HelpBtnClick() {
  uiService().showHelp(HelpFile(), kHelpContext);
}

} // namespace kv
