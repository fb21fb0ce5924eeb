#pragma once
// A data-sheet column imported from a spreadsheet: one column of a loaded
// worksheet (TXLSheet) resampled onto the data sheet's time grid, with the
// times taken from another column of the same worksheet.

#include "data/TValues.h"
#include "xls/TXLSheet.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TXLValues : public TValues {
public:
  explicit TXLValues(TDataSheet *sheet);
  QString className() const override { return QStringLiteral("TXLValues"); }

  std::shared_ptr<TXLSheet> XLSheet;
  int TimeCol = 0;
  int ValueCol = 1;
  int StartRow = 0;
  bool RelativeTime = false;
  bool Interpolish = true;
  double TimeOffset = 0.0; ///< days
  QString FileName;        ///< the workbook the column comes from

  int size() const override { return static_cast<int>(values_.size()); }
  int rowState(int row) const override;
  double value(int row) const override;
  void extendDataRange(double &start, double &end, double &duration) override;

  /// Sizes the column to the time grid and starts resampling.
  void beginLoad() override;
  /// Resamples a batch of rows; true when finished (the interpolation is then done).
  bool loadStep() override;
  /// One step of the resampling: one grid row or one run of grid rows; true when finished.
  bool step();

  void readState(TLongNameReader &reader) override;
  void writeState(TLongNameWriter &writer) const override;
  void assign(const TValues &other) override;

  /// The first row from which column 0 holds a date-time and column 1 a
  /// number (the row count when there is none).
  static int firstDataRow(const TXLSheet &sheet, int timeCol = 0, int valueCol = 1);

private:
  /// Time of grid row k as an absolute local date-time.
  double gridTime(int k) const;
  bool hasTime(int r) const;
  double rowTime(int r) const;
  void interpolate();

  std::vector<double> values_;
  std::vector<std::uint8_t> states_;
  // Resampling in progress.
  int k_ = 0;
  int c_ = 0;
  bool finished_ = true;
  bool used_ = false;
  double interval_ = 0.0;
  double gridOrigin_ = 0.0;
  double sheetStart_ = 0.0;
  double sheetEnd_ = 0.0;
  double relativeBase_ = 0.0;
  std::optional<std::pair<double, double>> tail_;
};

/// Registers TXLValues with the column class registry (also done when this
/// unit is linked in); presentations with imported columns need it.
void registerXLValuesClass();

} // namespace kv
