#include "app/dialogs/TEditFormulaDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/TConstEdDlg.h"
#include "data/Constants.h"
#include "platform/VardaMultiLang.h"

#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

namespace kv {

namespace {

bool decodeItem(const QMimeData *data, TFormulaItemKind &kind, QString &name) {
  if (!data || !data->hasFormat(QString::fromLatin1(TEditFormulaDialog::kItemMimeType)))
    return false;
  const QString text = QString::fromUtf8(data->data(QString::fromLatin1(TEditFormulaDialog::kItemMimeType)));
  if (text.size() < 2)
    return false;
  kind = static_cast<TFormulaItemKind>(text[0].toLatin1());
  name = text.mid(1);
  return kind == fikVariable || kind == fikFunction || kind == fikConstant;
}

} // namespace

// --- Formula field ---------------------------------------------------------

TFormulaMemo::TFormulaMemo(QWidget *parent) : QLineEdit(parent) {
  setAcceptDrops(true);
}

int TFormulaMemo::positionAt(const QPoint &point) {
  // The character border nearest to the point, measured in the field's own font.
  return std::clamp(cursorPositionAt(point), 0, static_cast<int>(text().size()));
}

void TFormulaMemo::dragEnterEvent(QDragEnterEvent *event) {
  TFormulaItemKind kind;
  QString name;
  if (decodeItem(event->mimeData(), kind, name)) {
    event->acceptProposedAction();
    markerPosition_ = positionAt(event->position().toPoint());
    update();
  } else {
    QLineEdit::dragEnterEvent(event);
  }
}

void TFormulaMemo::dragMoveEvent(QDragMoveEvent *event) {
  TFormulaItemKind kind;
  QString name;
  if (decodeItem(event->mimeData(), kind, name)) {
    event->acceptProposedAction();
    const int position = positionAt(event->position().toPoint());
    if (position != markerPosition_) {
      markerPosition_ = position;
      update();
    }
  } else {
    QLineEdit::dragMoveEvent(event);
  }
}

void TFormulaMemo::dragLeaveEvent(QDragLeaveEvent *event) {
  markerPosition_ = -1;
  update();
  QLineEdit::dragLeaveEvent(event);
}

void TFormulaMemo::dropEvent(QDropEvent *event) {
  TFormulaItemKind kind;
  QString name;
  markerPosition_ = -1;
  update();
  if (decodeItem(event->mimeData(), kind, name)) {
    event->acceptProposedAction();
    if (OnDropItem)
      OnDropItem(kind, name, positionAt(event->position().toPoint()));
    return;
  }
  QLineEdit::dropEvent(event);
}

void TFormulaMemo::paintEvent(QPaintEvent *event) {
  QLineEdit::paintEvent(event);
  if (markerPosition_ < 0)
    return;
  // The marker inverts the pixels under it, so it shows on any colour.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  const int saved = cursorPosition();
  auto *self = const_cast<TFormulaMemo *>(this);
  self->blockSignals(true);
  self->setCursorPosition(markerPosition_);
  const QRect caret = cursorRect();
  self->setCursorPosition(saved);
  self->blockSignals(false);
  painter.fillRect(QRect(caret.center().x() - 1, caret.top(), 2, caret.height()), Qt::white);
}

// --- Item lists --------------------------------------------------------------

TFormulaItemList::TFormulaItemList(TFormulaItemKind kind, QWidget *parent)
    : QListWidget(parent), kind_(kind) {
  setSortingEnabled(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

QStringList TFormulaItemList::mimeTypes() const {
  return {QString::fromLatin1(TEditFormulaDialog::kItemMimeType), QStringLiteral("text/plain")};
}

QMimeData *TFormulaItemList::mimeData(const QList<QListWidgetItem *> &items) const {
  auto *data = new QMimeData;
  if (!items.isEmpty()) {
    data->setData(QString::fromLatin1(TEditFormulaDialog::kItemMimeType),
                  (QString(QChar(static_cast<char>(kind_))) + items.front()->text()).toUtf8());
    data->setText(items.front()->text());
  }
  return data;
}

// --- Dialog ------------------------------------------------------------------

TEditFormulaDialog::TEditFormulaDialog(QWidget *parent) : QDialog(parent) {
  setObjectName("EditFormulaDialog");
  setTag(this, 17600);
  setWindowTitle("Edit Formula");

  auto *formulaLbl = makeLabel(this, "FormulaLbl", "&Formula", 17609);
  formulaMemo_ = tagged(new TFormulaMemo(this), "FormulaMemo", 0);
  formulaLbl->setBuddy(formulaMemo_);
  formulaMemo_->OnDropItem = [this](TFormulaItemKind kind, const QString &name, int position) {
    insertItem(kind, name, position);
    formulaMemo_->setFocus();
  };

  varList_ = tagged(new TFormulaItemList(fikVariable, this), "VarList", 0);
  funcList_ = tagged(new TFormulaItemList(fikFunction, this), "FuncList", 0);
  constList_ = tagged(new TFormulaItemList(fikConstant, this), "ConstList", 0);
  funcList_->addItems(TEvaluator::functionNames());

  auto *varLbl = makeLabel(this, "VarLbl", "&Variables", 17601);
  auto *funcLbl = makeLabel(this, "FuncLbl", "F&unctions", 17602);
  auto *constLbl = makeLabel(this, "ConstLbl", "&Constants", 17603);
  varLbl->setBuddy(varList_);
  funcLbl->setBuddy(funcList_);
  constLbl->setBuddy(constList_);
  auto *addVarBtn = makeButton(this, "AddVarBtn", "Add", 17604);
  auto *addFuncBtn = makeButton(this, "AddFuncBtn", "Add", 17605);
  auto *addConstBtn = makeButton(this, "AddConstBtn", "Add", 17606);
  addVarBtn->setToolTip("Add variable to expression");
  addFuncBtn->setToolTip("Add function to expression");
  addConstBtn->setToolTip("Add constant to expression");
  auto *editConstBtn = makeButton(this, "EditConstBtn", "&Edit...", 17607);
  auto *testBtn = makeButton(this, "TestBtn", "&Test", 17608);
  auto *okBtn = makeButton(this, "OkBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  okBtn->setDefault(true);

  auto *lists = new QGridLayout;
  const struct {
    QLabel *label;
    TFormulaItemList *list;
    QPushButton *add;
    TFormulaItemKind kind;
  } columns[] = {{varLbl, varList_, addVarBtn, fikVariable},
                 {funcLbl, funcList_, addFuncBtn, fikFunction},
                 {constLbl, constList_, addConstBtn, fikConstant}};
  int column = 0;
  for (const auto &c : columns) {
    lists->addWidget(c.label, 0, column);
    lists->addWidget(c.list, 1, column);
    lists->addWidget(c.add, 2, column);
    c.add->setAutoDefault(false);
    c.add->setEnabled(false);
    QListWidget *list = c.list;
    QPushButton *add = c.add;
    const TFormulaItemKind kind = c.kind;
    connect(list, &QListWidget::itemSelectionChanged, add,
            [list, add] { add->setEnabled(!list->selectedItems().isEmpty()); });
    connect(add, &QPushButton::clicked, this, [this, list, kind] { addSelected(list, kind); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, kind](QListWidgetItem *item) {
      insertItem(kind, item->text());
      formulaMemo_->setFocus();
    });
    ++column;
  }
  lists->addWidget(editConstBtn, 3, 2);
  editConstBtn->setAutoDefault(false);
  testBtn->setAutoDefault(false);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(testBtn);
  buttons->addStretch(1);
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(formulaLbl);
  layout->addWidget(formulaMemo_);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);

  connect(editConstBtn, &QPushButton::clicked, this, &TEditFormulaDialog::editConstantsClick);
  connect(testBtn, &QPushButton::clicked, this, &TEditFormulaDialog::testClick);
  connect(okBtn, &QPushButton::clicked, this, &TEditFormulaDialog::okClick);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  TranslateComponent(this);
}

QString TEditFormulaDialog::formula() const {
  return formulaMemo_->text();
}

void TEditFormulaDialog::setFormula(const QString &text) {
  QString line = text;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  formulaMemo_->setText(line);
}

void TEditFormulaDialog::setVariables(const QStringList &titles) {
  varList_->clear();
  varList_->addItems(titles);
}

void TEditFormulaDialog::setConstants(TConstantList *constants) {
  constants_ = constants;
  refreshConstants();
}

void TEditFormulaDialog::refreshConstants() {
  constList_->clear();
  if (constants_)
    constList_->addItems(constants_->names());
}

void TEditFormulaDialog::showEvent(QShowEvent *event) {
  refreshConstants();
  QDialog::showEvent(event);
}

void TEditFormulaDialog::insertItem(TFormulaItemKind kind, const QString &name, int position) {
  QString text = formulaMemo_->text();
  if (position < 0 || position > text.size())
    position =
        formulaMemo_->hasSelectedText() ? formulaMemo_->selectionStart() : formulaMemo_->cursorPosition();
  if (formulaMemo_->hasSelectedText() && position == formulaMemo_->selectionStart()) {
    text.remove(formulaMemo_->selectionStart(), formulaMemo_->selectedText().size());
  }
  QString inserted;
  int caret;
  if (kind == fikFunction) {
    inserted = TEvaluator::functionTemplate(name, false).remove(QLatin1Char('@'));
    caret = position + static_cast<int>(inserted.indexOf(QLatin1Char('('))) + 1;
  } else {
    inserted = QLatin1Char('"') + name + QLatin1Char('"');
    caret = position + static_cast<int>(inserted.size());
  }
  text.insert(position, inserted);
  formulaMemo_->setText(text);
  formulaMemo_->setCursorPosition(caret);
}

void TEditFormulaDialog::addSelected(QListWidget *list, TFormulaItemKind kind) {
  const QList<QListWidgetItem *> items = list->selectedItems();
  if (items.isEmpty())
    return;
  insertItem(kind, items.front()->text());
  formulaMemo_->setFocus();
}

bool TEditFormulaDialog::testClick() {
  try {
    evaluator_.setExpression(formulaMemo_->text());
  } catch (const EExpression &e) {
    if (e.position() > 0)
      formulaMemo_->setSelection(e.position() - 1, std::max(0, e.length()));
    formulaMemo_->setFocus();
    MessageDialog(e.message(), mtError, {mbOK});
    return false;
  }
  return true;
}

void TEditFormulaDialog::okClick() {
  if (testClick())
    accept();
}

void TEditFormulaDialog::editConstantsClick() {
  if (!constants_)
    return;
  TConstEdDlg dialog(*constants_, true, QString(), this);
  if (dialog.exec() == QDialog::Accepted)
    refreshConstants();
}

} // namespace kv
