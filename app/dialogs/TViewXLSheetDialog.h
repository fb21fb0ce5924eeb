#pragma once
// The import wizard: three pages without tabs, each a grid over the loaded
// worksheet, on which the user picks the time column, the value column and
// the first row of measured values.

#include <QDialog>

#include <memory>

class QPushButton;
class QStackedWidget;

namespace kv {

class TXLGrid;
class TXLSheet;

class TViewXLSheetDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 18680;

  explicit TViewXLSheetDialog(QWidget *parent = nullptr);

  /// Shows the sheet on the three pages, positioned on the sheet's time and
  /// value column and first row (0-based sheet indexes).
  void setSheet(std::shared_ptr<TXLSheet> sheet, int timeCol, int valueCol, int startRow);
  /// The choices as sheet indexes (grid positions less one).
  int timeCol() const;
  int valueCol() const;
  int startRow() const;

  int page() const;
  void setPage(int page);
  TXLGrid *grid(int page) const { return grids_[page]; }
  QPushButton *nextButton() const { return NextBtn; }
  QPushButton *backButton() const { return BackBtn; }

private:
  void nextClick();
  void updateButtons();

  QStackedWidget *pages_;
  TXLGrid *grids_[3] = {nullptr, nullptr, nullptr};
  QPushButton *BackBtn;
  QPushButton *NextBtn;
  QString nextText_;
  QString finishText_;
};

} // namespace kv
