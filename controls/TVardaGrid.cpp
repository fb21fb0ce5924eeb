#include "controls/TVardaGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace kv {

// --- In-place editor -------------------------------------------------------

TVardaInplaceEditList::TVardaInplaceEditList(TVardaGrid *grid) : QLineEdit(grid->viewport()), grid_(grid) {
  setObjectName("InplaceEditor");
  setFrame(false);
  button_ = new QToolButton(this);
  button_->setObjectName("EditButton");
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::ArrowCursor);
  button_->hide();
  connect(button_, &QToolButton::clicked, this, [this] {
    if (style_ == esPickList) {
      if (listVisible())
        closeUp(false);
      else
        dropDown();
    } else {
      clickButton();
    }
  });
  connect(this, &QLineEdit::textEdited, this, [this] { modified_ = true; });
}

void TVardaInplaceEditList::setEditStyle(TEditStyle style) {
  style_ = style;
  button_->setVisible(style != esSimple);
  button_->setText(style == esEllipsis ? QStringLiteral("...") : QString());
  button_->setArrowType(style == esPickList ? Qt::DownArrow : Qt::NoArrow);
  resizeEvent(nullptr);
}

void TVardaInplaceEditList::resizeEvent(QResizeEvent *event) {
  if (event)
    QLineEdit::resizeEvent(event);
  const int side = height();
  button_->setGeometry(width() - side, 0, side, side);
  setTextMargins(0, 0, style_ == esSimple ? 0 : side, 0);
}

bool TVardaInplaceEditList::listVisible() const {
  return list_ && list_->isVisible();
}

void TVardaInplaceEditList::dropDown() {
  if (style_ != esPickList || listVisible())
    return;
  if (!list_) {
    list_ = new QListWidget(this);
    list_->setObjectName("PickList");
    list_->setWindowFlags(Qt::Popup);
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemClicked, this, [this] { closeUp(true); });
  }
  list_->clear();
  list_->addItems(pickList_);
  const QList<QListWidgetItem *> current = list_->findItems(text(), Qt::MatchFixedString);
  if (!current.isEmpty())
    list_->setCurrentItem(current.front());
  const int rows = std::max<int>(1, std::min<int>(dropDownRows(), static_cast<int>(pickList_.size())));
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : fontMetrics().height() + 2;
  list_->resize(width(), rows * rowHeight + 2 * list_->frameWidth());
  list_->move(mapToGlobal(QPoint(0, height())));
  list_->show();
  list_->setFocus(Qt::PopupFocusReason);
}

void TVardaInplaceEditList::closeUp(bool accept) {
  if (!listVisible())
    return;
  QListWidgetItem *item = list_->currentItem();
  list_->hide();
  setFocus(Qt::PopupFocusReason);
  if (accept && item && item->text() != text()) {
    setText(item->text());
    modified_ = true;
  }
}

void TVardaInplaceEditList::clickButton() {
  grid_->editButtonClicked();
}

bool TVardaInplaceEditList::eventFilter(QObject *watched, QEvent *event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    const bool alt = key->modifiers() & Qt::AltModifier;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
        (alt && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))) {
      closeUp(true);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      closeUp(false);
      return true;
    }
  }
  return QLineEdit::eventFilter(watched, event);
}

void TVardaInplaceEditList::keyPressEvent(QKeyEvent *event) {
  const int key = event->key();
  const bool alt = event->modifiers() & Qt::AltModifier;
  auto passToGrid = [&] { QApplication::sendEvent(grid_, event); };
  if (alt && (key == Qt::Key_Up || key == Qt::Key_Down)) {
    if (listVisible())
      closeUp(true);
    else
      dropDown();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (style_ == esPickList) {
      if (listVisible())
        closeUp(true);
      else
        dropDown();
    } else if (style_ == esEllipsis) {
      clickButton();
    } else if (!grid_->moveToNextCell(true)) {
      grid_->setFocus(); // the last cell: the edit is completed there
    }
    return;
  }
  if (key == Qt::Key_Escape) {
    if (listVisible()) {
      closeUp(false);
    } else {
      modified_ = false; // Escape drops the edit
      grid_->hideEditor();
      grid_->setFocus();
    }
    return;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
      key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    passToGrid();
    return;
  }
  if (style_ != esSimple) {
    if (key == Qt::Key_Backspace || key == Qt::Key_Clear)
      return;
    if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Right ||
        key == Qt::Key_Insert || key == Qt::Key_Delete) {
      passToGrid();
      return;
    }
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Copy) ||
        event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Delete))
      return;
  }
  QLineEdit::keyPressEvent(event);
}

void TVardaInplaceEditList::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  if (event->reason() == Qt::PopupFocusReason || listVisible())
    return;
  grid_->completeEdit();
}

// --- Grid ------------------------------------------------------------------

TVardaGrid::TVardaGrid(QWidget *parent) : TCustomGrid(parent) {}

QString TVardaGrid::cellText(int col, int row) const {
  return OnGetCellText ? OnGetCellText(col, row) : QString();
}

TEditStyle TVardaGrid::editStyleOf(int col, int row) {
  TEditStyle style = esSimple;
  if (OnGetEditStyle)
    OnGetEditStyle(*this, col, row, style);
  return style;
}

void TVardaGrid::drawCell(QPainter &painter, int col, int row, const QRect &rect, int) {
  painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, cellText(col, row));
}

bool TVardaGrid::editorVisible() const {
  return editor_ && !editor_->isHidden();
}

void TVardaGrid::showEditor() {
  if (!(options() & goEditing) || col() < fixedCols() || row() < fixedRows())
    return;
  if (!editor_)
    editor_ = new TVardaInplaceEditList(this);
  editCol_ = col();
  editRow_ = row();
  const TEditStyle style = editStyleOf(editCol_, editRow_);
  editor_->setEditStyle(style);
  if (style == esPickList) {
    QStringList items;
    if (OnGetEditPickList)
      OnGetEditPickList(*this, editCol_, editRow_, items);
    editor_->setPickList(items);
  }
  int maxLength = maxEditLength_;
  if (OnGetMaxEditLength)
    OnGetMaxEditLength(*this, editCol_, editRow_, maxLength);
  editor_->setMaxLength(maxLength > 0 ? maxLength : 32767);
  editor_->setText(cellText(editCol_, editRow_));
  editor_->setModifiedSinceShown(false);
  placeEditor();
  editor_->show();
  editor_->setFocus();
  editor_->selectAll();
}

bool TVardaGrid::moveToNextCell(bool forward) {
  const bool editing = editorVisible();
  hideEditor();
  const int startCol = col();
  const int startRow = row();
  int c = startCol;
  int r = startRow;
  for (;;) {
    if (forward) {
      if (++c >= colCount()) {
        c = fixedCols();
        if (++r >= rowCount())
          return false;
      }
    } else if (--c < fixedCols()) {
      c = colCount() - 1;
      if (--r < fixedRows())
        return false;
    }
    setCurrent(c, r);
    // A refused cell is passed over; the owner may also have sent the
    // current cell elsewhere (a row that moved when the list was sorted).
    if (col() != startCol || row() != startRow)
      break;
  }
  if (editing && !editorVisible())
    showEditor();
  return true;
}

bool TVardaGrid::focusNextPrevChild(bool next) {
  if ((options() & goTabs) && moveToNextCell(next))
    return true;
  return TCustomGrid::focusNextPrevChild(next);
}

void TVardaGrid::placeEditor() {
  if (!editor_)
    return;
  const QRect rect = cellRect(editCol_, editRow_);
  if (rect.isEmpty())
    editor_->setGeometry(-1000, -1000, colWidth(editCol_), defaultRowHeight());
  else
    editor_->setGeometry(rect);
}

void TVardaGrid::completeEdit() {
  if (!editor_ || completing_ || !editor_->modifiedSinceShown())
    return;
  editor_->setModifiedSinceShown(false);
  completing_ = true;
  const QString text = editor_->text();
  try {
    if (OnEditComplete)
      OnEditComplete(*this, editCol_, text, editRow_);
  } catch (...) {
    completing_ = false;
    throw;
  }
  completing_ = false;
}

void TVardaGrid::hideEditor() {
  if (!editorVisible())
    return;
  const bool hadFocus = editor_->hasFocus();
  completeEdit();
  if (!editor_)
    return;
  editor_->closeUp(false);
  // The grid takes the focus first: hiding a focused widget would pass the
  // focus on as Tab does, which here moves the current cell.
  if (hadFocus)
    setFocus();
  editor_->hide();
  viewport()->update();
}

void TVardaGrid::editButtonClicked() {
  if (!editor_)
    return;
  QString value = editor_->text();
  const QString before = value;
  if (OnEditButtonClick)
    OnEditButtonClick(*this, editCol_, editRow_, value);
  if (QString::localeAwareCompare(value, before) != 0) {
    editor_->setText(value);
    editor_->setModifiedSinceShown(true);
  }
  editor_->setFocus();
  editor_->selectAll();
}

bool TVardaGrid::selectCell(int col, int row) {
  hideEditor();
  bool canSelect = true;
  if (OnSelectCell)
    OnSelectCell(*this, col, row, canSelect);
  return canSelect;
}

void TVardaGrid::currentChanged() {
  if (!(options() & goEditing) || (options() & goRowSelect))
    return;
  if (editStyleOf(col(), row()) != esSimple || (options() & goAlwaysShowEditor))
    showEditor();
  else if (editorVisible())
    hideEditor();
}

void TVardaGrid::sizeChanged(int oldColCount, int oldRowCount) {
  const bool shrunk = colCount() < oldColCount || rowCount() < oldRowCount;
  if (shrunk && editorVisible()) {
    if (editCol_ >= colCount() || editRow_ >= rowCount())
      editor_->setModifiedSinceShown(false); // the edited cell is gone
    hideEditor();
  }
  TCustomGrid::sizeChanged(oldColCount, oldRowCount);
  placeEditor();
}

void TVardaGrid::topLeftChanged() {
  placeEditor();
}

void TVardaGrid::colWidthsChanged() {
  placeEditor();
}

void TVardaGrid::keyPressEvent(QKeyEvent *event) {
  if ((options() & goEditing) && !(options() & goRowSelect)) {
    if (event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      showEditor();
      return;
    }
    const QString text = event->text();
    if (!text.isEmpty() && text[0].isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
      showEditor();
      if (editorVisible()) {
        editor_->clear();
        editor_->insert(text);
        editor_->setModifiedSinceShown(true);
      }
      return;
    }
  }
  TCustomGrid::keyPressEvent(event);
}

void TVardaGrid::mouseDoubleClickEvent(QMouseEvent *event) {
  int c, r;
  if (cellAt(event->position().toPoint(), c, r) && c == col() && r == row())
    showEditor();
}

} // namespace kv
