#include "app/dialogs/TConstEdDlg.h"

#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/TExportConstantDialog.h"
#include "controls/TVardaGrid.h"
#include "data/Constants.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kv {

TConstEdDlg::TConstEdDlg(TConstantList &list, bool fullEdit, const QString &captionSuffix, QWidget *parent)
    : QDialog(parent), list_(list), fullEdit_(fullEdit), wasSorted_(list.sorted()) {
  setObjectName("ConstEdDlg");
  setTag(this, 17620);
  setWindowTitle("Edit constants");
  for (int i = 0; i < list_.count(); ++i) {
    const TConstant *c = list_.constant(i);
    saved_.push_back({c->id(), c->name(), c->unit(), c->value()});
  }

  grid_ = tagged(new TVardaGrid(this), "Grid", 0);
  grid_->setColCount(3);
  grid_->setFixedCols(0);
  grid_->setRowCount(2);
  grid_->setFixedRows(1);
  grid_->setDefaultRowHeight(grid_->fontMetrics().height() + 6);
  grid_->setColWidth(0, designWidth(140));
  grid_->setColWidth(1, designWidth(100));
  grid_->setColWidth(2, designWidth(80));
  grid_->setOptions(TVardaGrid::goFixedVertLine | TVardaGrid::goFixedHorzLine | TVardaGrid::goVertLine |
                    TVardaGrid::goHorzLine | TVardaGrid::goEditing | TVardaGrid::goTabs |
                    TVardaGrid::goColSizing);
  grid_->setMinimumSize(360, 200);
  grid_->OnGetCellText = [this](int col, int row) { return cellText(col, row); };
  grid_->OnEditComplete = [this](TVardaGrid &, int col, const QString &value, int row) {
    editComplete(col, value, row);
  };
  grid_->OnSelectCell = [this](TVardaGrid &, int col, int row, bool &canSelect) {
    selectCell(col, row, canSelect);
  };

  auto *addBtn = makeButton(this, "AddBtn", "&Add", 17621);
  auto *removeBtn = makeButton(this, "RemoveBtn", "&Remove...", 17622);
  auto *importBtn = makeButton(this, "ImportBtn", "&Import...", 17623);
  auto *exportBtn = makeButton(this, "ExportBtn", "&Export...", 17624);
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  auto *okBtn = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  addBtn->setVisible(fullEdit);
  removeBtn->setVisible(fullEdit);
  exportBtn->setVisible(fullEdit);
  okBtn->setAutoDefault(false);
  cancelBtn->setAutoDefault(false);

  auto *side = new QVBoxLayout;
  for (QPushButton *button : {addBtn, removeBtn, importBtn, exportBtn, helpBtn}) {
    button->setAutoDefault(false);
    side->addWidget(button);
  }
  side->addStretch(1);
  side->addWidget(okBtn);
  side->addWidget(cancelBtn);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(side);

  connect(addBtn, &QPushButton::clicked, this, &TConstEdDlg::addClick);
  connect(removeBtn, &QPushButton::clicked, this, &TConstEdDlg::removeClick);
  connect(importBtn, &QPushButton::clicked, this, &TConstEdDlg::importClick);
  connect(exportBtn, &QPushButton::clicked, this, &TConstEdDlg::exportClick);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &TConstEdDlg::reject);

  TranslateComponent(this);
  setWindowTitle(windowTitle() + captionSuffix);
  // Rows stay where they are while they are edited; leaving a row sorts.
  list_.setSorted(true);
  list_.setSorted(false);
  refresh();
  grid_->setCurrent(fullEdit_ ? 0 : 1, 1);
}

TConstEdDlg::~TConstEdDlg() {
  list_.setSorted(wasSorted_);
}

QString TConstEdDlg::cellText(int col, int row) const {
  if (row == 0)
    return TranslateItem(QStringLiteral("Name|Value|Unit"), 18505, col);
  const TConstant *c = list_.constant(row - 1);
  if (!c)
    return QString();
  switch (col) {
  case 0:
    return c->name();
  case 1:
    return Format(QStringLiteral("%.5g"), {static_cast<double>(c->value())});
  case 2:
    return c->unit();
  default:
    return QString();
  }
}

void TConstEdDlg::refresh() {
  grid_->setRowCount(1 + std::max(1, list_.count()));
  grid_->viewport()->update();
}

void TConstEdDlg::editComplete(int col, const QString &value, int row) {
  TConstant *c = list_.constant(row - 1);
  if (!c)
    return;
  changed_ = true;
  try {
    switch (col) {
    case 0:
      c->setName(value.trimmed());
      break;
    case 1: {
      double number = 0.0;
      if (TryStrToFloat(value, number))
        c->setValue(static_cast<float>(number));
      break;
    }
    case 2:
      c->setUnit(value);
      break;
    default:
      break;
    }
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
  }
  grid_->viewport()->update();
}

void TConstEdDlg::selectCell(int col, int row, bool &canSelect) {
  if (!fullEdit_ && col != 1) {
    canSelect = false;
    return;
  }
  if (redirecting_ || row == grid_->row())
    return;
  // Leaving a row: sort again; the constant that was edited may move.
  const TConstant *edited = list_.constant(grid_->row() - 1);
  list_.setSorted(true);
  list_.setSorted(false);
  refresh();
  if (!edited)
    return;
  int newIndex = -1;
  for (int i = 0; i < list_.count(); ++i)
    if (list_.constant(i) == edited)
      newIndex = i;
  if (newIndex >= 0 && newIndex != grid_->row() - 1) {
    canSelect = false;
    redirecting_ = true;
    grid_->setCurrent(col, newIndex + 1);
    redirecting_ = false;
  }
}

void TConstEdDlg::addClick() {
  grid_->hideEditor();
  const int index = list_.add(QString(), QString(), 0.0f);
  changed_ = true;
  refresh();
  redirecting_ = true;
  grid_->setCurrent(0, index + 1);
  redirecting_ = false;
  grid_->showEditor();
}

void TConstEdDlg::removeClick() {
  grid_->hideEditor();
  const int index = grid_->row() - 1;
  const TConstant *c = list_.constant(index);
  if (!c)
    return;
  if (MessageDialog(Format(Translate(QStringLiteral("Remove \"%s\"?"), 11283), {c->name()}), mtConfirmation,
                    {mbYes, mbNo}) != mrYes)
    return;
  list_.remove(index);
  changed_ = true;
  refresh();
}

void TConstEdDlg::importClick() {
  grid_->hideEditor();
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Open;
  request.caption = Translate(QStringLiteral("Load constant group"), 17625);
  request.filter = Translate(QStringLiteral("Constant groups (*.cwc)|*.cwc"), 17626);
  request.initialDir = list_.folder();
  request.defaultExt = QStringLiteral("cwc");
  const TFileDialogResult result = uiService().fileDialog(request);
  if (!result.accepted || result.fileName().isEmpty())
    return;
  try {
    list_.importFile(result.fileName(), true);
    changed_ = true;
  } catch (const Exception &e) {
    MessageDialog(e.message(), mtError, {mbOK});
  }
  list_.setSorted(true);
  list_.setSorted(false);
  refresh();
}

void TConstEdDlg::exportClick() {
  grid_->hideEditor();
  TExportConstantDialog dialog(list_, this);
  dialog.exec();
}

void TConstEdDlg::restore() {
  // Constants added here go, the saved ones come back with their names, units and values.
  for (int i = list_.count() - 1; i >= 0; --i) {
    const int id = list_.constant(i)->id();
    if (std::none_of(saved_.begin(), saved_.end(), [id](const Saved &s) { return s.id == id; }))
      list_.remove(i);
  }
  for (const Saved &s : saved_) {
    if (TConstant *c = list_.findById(s.id)) {
      c->setUnit(s.unit);
      c->setValue(s.value);
      if (c->name() != s.name) {
        try {
          c->setName(s.name);
        } catch (const Exception &) {
          // Another restored constant still holds the name; it is renamed back in turn.
        }
      }
    } else {
      list_.add(s.name, s.unit, s.value);
    }
  }
  // Names swapped between two constants need a second pass.
  for (const Saved &s : saved_)
    if (TConstant *c = list_.findById(s.id); c && c->name() != s.name) {
      try {
        c->setName(s.name);
      } catch (const Exception &) {
      }
    }
}

void TConstEdDlg::reject() {
  grid_->hideEditor();
  if (changed_)
    restore();
  changed_ = false;
  QDialog::reject();
}

bool EditConstants(TConstantList &list, bool fullEdit, const QString &captionSuffix, QWidget *parent) {
  TConstEdDlg dialog(list, fullEdit, captionSuffix, parent);
  return dialog.exec() == QDialog::Accepted && dialog.changed();
}

} // namespace kv
