#pragma once
// The converted values of one dump: one engineering value and its raw A/D
// reading per sample, at equal intervals from the first sample's UTC time.
// Kept in its own namespace: the main program has a data-sheet column of the
// same name.

#include <cstdint>
#include <vector>

namespace kv::plugin {

class TLoggedValues {
public:
  struct Item {
    float Value = 0;
    std::int16_t Raw = 0;
  };

  std::int32_t Count() const { return count_; }
  /// Resizes the list; the values are zero afterwards (no change when equal).
  void SetCount(std::int32_t count);

  double Interval = 0;  ///< days between samples
  double FirstTime = 0; ///< UTC date-time of sample 0

  /// UTC date-time of sample i.
  double Time(std::int32_t index) const;
  float Value(std::int32_t index) const;
  std::int16_t Raw(std::int32_t index) const;
  void Put(std::int32_t index, std::int16_t raw, float value);
  /// The Count items in order, for filling the whole list at once.
  Item *Data() { return items_.data(); }

private:
  void checkIndex(std::int32_t index) const;

  std::vector<Item> items_;
  std::int32_t count_ = 0;
};

} // namespace kv::plugin
