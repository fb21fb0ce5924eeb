#pragma once
// The constants editor: the constants of a list in a grid of name, value and
// unit; adding, removing, importing a constant group and exporting a
// selection. Edits go straight into the list; Cancel puts back what the
// list held when the dialog opened.

#include <QDialog>

#include <vector>

class QPushButton;

namespace kv {

class TConstantList;
class TVardaGrid;

class TConstEdDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 17620;

  TConstEdDlg(TConstantList &list, bool fullEdit, const QString &captionSuffix = QString(),
              QWidget *parent = nullptr);
  ~TConstEdDlg() override;

  /// Whether an edit, addition, removal or import changed the list.
  bool changed() const { return changed_; }
  TVardaGrid *grid() const { return grid_; }

  void addClick();
  void removeClick();
  void importClick();
  void exportClick();
  /// Shows the list again (one row per constant, at least one row).
  void refresh();

  void reject() override;

private:
  struct Saved {
    int id;
    QString name;
    QString unit;
    float value;
  };
  QString cellText(int col, int row) const;
  void editComplete(int col, const QString &value, int row);
  void selectCell(int col, int row, bool &canSelect);
  void restore();

  TConstantList &list_;
  bool fullEdit_;
  bool wasSorted_;
  bool changed_ = false;
  bool redirecting_ = false;
  bool restorable_ = true;
  std::vector<Saved> saved_;
  TVardaGrid *grid_;
};

/// Opens the editor; true when it was closed with OK and the list changed.
bool EditConstants(TConstantList &list, bool fullEdit, const QString &captionSuffix = QString(),
                   QWidget *parent = nullptr);

} // namespace kv
