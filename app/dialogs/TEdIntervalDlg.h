#pragma once
// Editor of the named time intervals: lengths written as "1d 02:00:00" and
// their descriptions, in a grid sorted by length. Edits go straight into the
// list; Cancel puts back what the list held when the dialog opened.

#include <QDialog>

#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

class TIntervalList;
class TVardaGrid;

class TEdIntervalDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 17640;

  explicit TEdIntervalDlg(TIntervalList &list, QWidget *parent = nullptr);

  bool changed() const { return changed_; }
  TVardaGrid *grid() const { return grid_; }

  /// "%.0fd " and the time of day as hh:mm:ss with the locale's time separator.
  static QString intervalText(std::int32_t seconds);
  /// Reads an edited length ("1d 02:00:00", "02:00"); a part that cannot be
  /// read adds nothing. Answers days.
  static double parseInterval(const QString &text);

  void addClick();
  void removeClick();
  void refresh();
  void reject() override;

private:
  QString cellText(int col, int row) const;
  void editComplete(int col, const QString &value, int row);
  void selectCell(int col, int row, bool &canSelect);

  TIntervalList &list_;
  std::vector<std::pair<QString, std::int32_t>> saved_;
  bool changed_ = false;
  bool redirecting_ = false;
  TVardaGrid *grid_;
};

/// Opens the editor; true when it was closed with OK and the list changed.
bool EditIntervals(TIntervalList &list, QWidget *parent = nullptr);

} // namespace kv
