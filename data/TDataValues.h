#pragma once
// A column whose values are held in memory, one double per row (edited or
// filled by the program); a digital flag marks on/off data.

#include "data/TValues.h"

#include <vector>

namespace kv {

class TDataValues : public TValues {
public:
  /// Rows a column held in memory can take.
  static constexpr int kMaxRows = 100000;

  explicit TDataValues(TDataSheet *sheet);
  QString className() const override { return QStringLiteral("TDataValues"); }

  void setSize(int rows) override;
  double value(int row) const override;
  void setValue(int row, double value) override;
  bool isEditable() const override { return true; }
  bool isDigital() const override { return digital_; }
  void setDigital(bool digital) override { digital_ = digital; }
  void limitRows(int &limit) const override;
  void assign(const TValues &other) override;

private:
  std::vector<double> values_;
  bool digital_ = false;
};

} // namespace kv
