#include "plugin/KvLoggedValues.h"

#include "platform/Exceptions.h"

namespace kv::plugin {

void TLoggedValues::SetCount(std::int32_t count) {
  if (count == count_)
    return;
  items_.clear();
  items_.shrink_to_fit();
  count_ = count > 0 ? count : 0;
  if (count_ > 0)
    items_.assign(static_cast<std::size_t>(count_), Item{});
}

void TLoggedValues::checkIndex(std::int32_t index) const {
  if (index < 0 || index >= count_)
    throw Exception(QStringLiteral("TLoggedValues: Index out of range!"));
}

double TLoggedValues::Time(std::int32_t index) const {
  checkIndex(index);
  return index * Interval + FirstTime;
}

float TLoggedValues::Value(std::int32_t index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].Value;
}

std::int16_t TLoggedValues::Raw(std::int32_t index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].Raw;
}

void TLoggedValues::Put(std::int32_t index, std::int16_t raw, float value) {
  checkIndex(index);
  items_[static_cast<std::size_t>(index)] = {value, raw};
}

} // namespace kv::plugin
