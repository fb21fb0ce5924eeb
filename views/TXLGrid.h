#pragma once
// A grid over a loaded worksheet (TXLSheet): column letters in the fixed top
// row, row numbers in the fixed left column, and each cell as the import
// wizard shows it. Column widths fit the widest text of each column.

#include "controls/TCustomGrid.h"

#include <QString>

#include <memory>
#include <vector>

namespace kv {

class TXLSheet;

class TXLGrid : public TCustomGrid {
  Q_OBJECT
public:
  explicit TXLGrid(QWidget *parent = nullptr);
  ~TXLGrid() override;

  /// The sheet shown (shared with the collection; nullptr for none).
  std::shared_ptr<TXLSheet> XLSheet() const { return sheet_; }
  void setXLSheet(std::shared_ptr<TXLSheet> sheet);
  /// Shows the sheet of another grid with its column widths, without measuring the cells again.
  void setXLSheetOf(const TXLGrid &other);

  /// The text of a grid cell: letters in row 0, numbers in column 0, else the sheet's cell.
  QString cellText(int col, int row) const;
  /// The column letter of a sheet column (0 gives "A"; after "Z" the following characters).
  static QString columnLetter(int sheetColumn);

protected:
  void drawCell(QPainter &painter, int col, int row, const QRect &rect, int state) override;
  void changeEvent(QEvent *event) override;

private:
  /// Sizes the grid to the sheet; measures every cell unless the widths are given.
  void layOut(const std::vector<int> *widths = nullptr);

  std::shared_ptr<TXLSheet> sheet_;
};

} // namespace kv
