#pragma once
// Alarm limits of a tape channel: one limit (TLogLimit) and the channel's
// ordered list of them (TLogLimitList).

#include <cstdint>
#include <vector>

namespace kv {

/// Stored as one byte; other byte values are kept as loaded.
enum TLimitType : std::uint8_t { ltLow = 0, ltHigh = 1 };

struct TLogLimit {
  TLimitType limitType = ltLow;
  float level = 0.0f;

  /// ltHigh: value > level; otherwise value < level. A value equal to the level is no alarm.
  bool isAlarm(float value) const { return limitType == ltHigh ? value > level : value < level; }
  bool operator==(const TLogLimit &other) const {
    return limitType == other.limitType && level == other.level;
  }
};

class TLogLimitList {
public:
  /// Appends a limit and answers its index.
  int add(TLimitType limitType, float level);
  /// Clears, then copies every limit of the source in order; a null source
  /// raises kv::Exception "Can not assign a NIL source.".
  void assign(const TLogLimitList *source);
  /// Same count and, pair by pair, the same type and level.
  bool equal(const TLogLimitList &other) const { return limits_ == other.limits_; }
  bool operator==(const TLogLimitList &other) const { return equal(other); }

  int count() const { return static_cast<int>(limits_.size()); }
  const TLogLimit &operator[](int index) const { return limits_.at(static_cast<std::size_t>(index)); }
  TLogLimit &operator[](int index) { return limits_.at(static_cast<std::size_t>(index)); }
  void remove(int index);
  void clear() { limits_.clear(); }

private:
  std::vector<TLogLimit> limits_;
};

} // namespace kv
