#pragma once
// The formula editor: the formula on one line, and lists of the variables
// (column titles), functions and constants that can be added to it by
// button, double-click or drag and drop. "Test" and OK parse the formula
// with the dialog's evaluator and mark the place of an error.

#include "data/Evaluator.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

class QPushButton;

namespace kv {

class TConstantList;

/// What a list item adds to the formula.
enum TFormulaItemKind { fikVariable = 'v', fikFunction = 'f', fikConstant = 'c' };

/// The one-line formula field; list items can be dropped onto it, a
/// vertical marker showing where they go.
class TFormulaMemo : public QLineEdit {
  Q_OBJECT
public:
  explicit TFormulaMemo(QWidget *parent = nullptr);
  /// Character position (caret place) under a point.
  int positionAt(const QPoint &point);
  /// The drop marker's position, or -1 while nothing is dragged.
  int markerPosition() const { return markerPosition_; }

  std::function<void(TFormulaItemKind kind, const QString &name, int position)> OnDropItem;

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  int markerPosition_ = -1;
};

/// A sorted list whose items can be dragged onto the formula.
class TFormulaItemList : public QListWidget {
  Q_OBJECT
public:
  TFormulaItemList(TFormulaItemKind kind, QWidget *parent = nullptr);
  TFormulaItemKind kind() const { return kind_; }

protected:
  QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
  QStringList mimeTypes() const override;

private:
  TFormulaItemKind kind_;
};

class TEditFormulaDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr const char *kItemMimeType = "application/x-kvlt-formula-item";

  explicit TEditFormulaDialog(QWidget *parent = nullptr);

  /// The evaluator that tests the formula; the caller sets its name events.
  TEvaluator &evaluator() { return evaluator_; }
  QString formula() const;
  void setFormula(const QString &text);
  /// Fills the variable list (column titles).
  void setVariables(const QStringList &titles);
  /// The constants listed and edited (not owned).
  void setConstants(TConstantList *constants);
  void refreshConstants();

  TFormulaMemo *formulaMemo() const { return formulaMemo_; }
  QListWidget *varList() const { return varList_; }
  QListWidget *funcList() const { return funcList_; }
  QListWidget *constList() const { return constList_; }

  /// Inserts an item at a position (the caret when negative) as the formula needs it.
  void insertItem(TFormulaItemKind kind, const QString &name, int position = -1);
  /// Parses the formula; on an error marks it in the field, shows it and answers false.
  bool testClick();
  void okClick();
  void editConstantsClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void addSelected(QListWidget *list, TFormulaItemKind kind);

  TEvaluator evaluator_;
  TConstantList *constants_ = nullptr;
  TFormulaMemo *formulaMemo_;
  TFormulaItemList *varList_;
  TFormulaItemList *funcList_;
  TFormulaItemList *constList_;
};

} // namespace kv
