#include "data/TDataValues.h"

namespace kv {

TDataValues::TDataValues(TDataSheet *sheet) : TValues(sheet) {
  TDataValues::setSize(10);
}

void TDataValues::setSize(int rows) {
  TValues::setSize(rows);
  values_.resize(static_cast<std::size_t>(rowCount_), 0.0);
}

double TDataValues::value(int row) const {
  return row >= 0 && row < rowCount_ ? values_[static_cast<std::size_t>(row)] : 0.0;
}

void TDataValues::setValue(int row, double value) {
  if (isEditable() && row >= 0 && row < rowCount_)
    values_[static_cast<std::size_t>(row)] = value;
}

void TDataValues::limitRows(int &limit) const {
  if (limit > kMaxRows)
    limit = kMaxRows;
}

void TDataValues::assign(const TValues &other) {
  TValues::assign(other);
  if (const auto *data = dynamic_cast<const TDataValues *>(&other)) {
    values_ = data->values_;
    rowCount_ = data->rowCount_;
    digital_ = data->digital_;
  }
}

} // namespace kv
