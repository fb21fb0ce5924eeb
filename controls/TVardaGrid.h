#pragma once
// A draw grid with an in-place editor per cell: a plain edit, an edit with an
// ellipsis button, or an edit with a drop-down list of texts. The owner
// supplies cell texts, edit styles and pick lists through events and learns
// of completed edits through OnEditComplete.

#include "controls/TCustomGrid.h"

#include <QLineEdit>
#include <QStringList>
#include <functional>

class QListWidget;
class QToolButton;

namespace kv {

enum TEditStyle { esSimple, esEllipsis, esPickList };

class TVardaGrid;

/// The in-place editor of TVardaGrid; its drop-down shows 16 rows.
class TVardaInplaceEditList : public QLineEdit {
  Q_OBJECT
public:
  explicit TVardaInplaceEditList(TVardaGrid *grid);

  TEditStyle editStyle() const { return style_; }
  void setEditStyle(TEditStyle style);
  QStringList pickList() const { return pickList_; }
  void setPickList(const QStringList &items) { pickList_ = items; }
  int dropDownRows() const { return 16; }
  bool listVisible() const;
  void dropDown();
  /// Closes the drop-down; with accept the chosen item becomes the text.
  void closeUp(bool accept);
  /// The ellipsis button's action.
  void clickButton();
  bool modifiedSinceShown() const { return modified_; }
  void setModifiedSinceShown(bool modified) { modified_ = modified; }
  QToolButton *button() const { return button_; }
  QListWidget *list() const { return list_; }

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  TVardaGrid *grid_;
  TEditStyle style_ = esSimple;
  QStringList pickList_;
  QToolButton *button_;
  QListWidget *list_ = nullptr;
  bool modified_ = false;
};

class TVardaGrid : public TCustomGrid {
  Q_OBJECT
public:
  explicit TVardaGrid(QWidget *parent = nullptr);

  /// Text shown in a cell (and given to the editor).
  std::function<QString(int col, int row)> OnGetCellText;
  /// May refuse moving the current cell there.
  std::function<void(TVardaGrid &sender, int col, int row, bool &canSelect)> OnSelectCell;
  std::function<void(TVardaGrid &sender, int col, int row, QString &value)> OnEditButtonClick;
  std::function<void(TVardaGrid &sender, int col, const QString &value, int row)> OnEditComplete;
  std::function<void(TVardaGrid &sender, int col, int row, QStringList &items)> OnGetEditPickList;
  std::function<void(TVardaGrid &sender, int col, int row, TEditStyle &style)> OnGetEditStyle;
  std::function<void(TVardaGrid &sender, int col, int row, int &maxLength)> OnGetMaxEditLength;

  /// The grid's own limit of an edited text (0: none).
  int maxEditLength() const { return maxEditLength_; }
  void setMaxEditLength(int length) { maxEditLength_ = length; }

  QString cellText(int col, int row) const;
  TEditStyle editStyleOf(int col, int row);

  /// Opens the editor on the current cell (when editing is allowed).
  void showEditor();
  /// Closes the editor; a modified text is completed first.
  void hideEditor();
  bool editorVisible() const;
  /// Completes the edit and moves to the next (or previous) cell in reading
  /// order that may be selected; the editor follows when it was open.
  /// False, with the editor closed, when there is no such cell.
  bool moveToNextCell(bool forward);
  TVardaInplaceEditList *inplaceEditor() const { return editor_; }

protected:
  void drawCell(QPainter &painter, int col, int row, const QRect &rect, int state) override;
  bool selectCell(int col, int row) override;
  void sizeChanged(int oldColCount, int oldRowCount) override;
  void topLeftChanged() override;
  void colWidthsChanged() override;
  void currentChanged() override;
  void keyPressEvent(QKeyEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  /// With goTabs, Tab moves to the next cell; past the last cell (or before
  /// the first) the focus leaves the grid.
  bool focusNextPrevChild(bool next) override;

private:
  friend class TVardaInplaceEditList;
  void placeEditor();
  /// Reports the editor's text when it was modified.
  void completeEdit();
  /// The ellipsis button was pressed.
  void editButtonClicked();

  TVardaInplaceEditList *editor_ = nullptr;
  int editCol_ = -1;
  int editRow_ = -1;
  int maxEditLength_ = 0;
  bool completing_ = false;
};

} // namespace kv
