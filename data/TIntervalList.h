#pragma once
// The named time intervals the user picks the row interval from: names with
// lengths in whole seconds, each length once, kept in "intervals.sys".

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace kv {

class TLongNameReader;

class TIntervalList {
public:
  int count() const { return static_cast<int>(entries_.size()); }
  /// Adds an entry of round(days x 86400) seconds and answers its index;
  /// "Interval value already exists!" when another entry has that length.
  int add(const QString &name, double days);
  void remove(int index);
  void clear() { entries_.clear(); }

  QString name(int index) const;
  void setName(int index, const QString &name);
  std::int32_t seconds(int index) const;
  double interval(int index) const { return seconds(index) / 86400.0; }
  /// "Interval value already exists!" when an entry other than this one has the length.
  void setInterval(int index, double days);

  int indexOfSeconds(std::int32_t seconds) const;
  /// Index of round(days x 86400) seconds; -1 when not listed or not a valid length.
  int indexOfInterval(double days) const;

  /// By length, shortest first.
  void sort();

  /// Replaces the list by the file's intervals (the extension becomes ".sys").
  /// Never fails: a missing or damaged file leaves what could be read.
  void load(const QString &fileName);
  /// The same from an open reader (a file already in memory).
  void read(TLongNameReader &reader);
  /// Sorts and writes the list (the extension becomes ".sys").
  void save(const QString &fileName);

  /// The name with its extension replaced by ".sys".
  static QString intervalFileName(const QString &fileName);

private:
  /// Whole seconds of a length in days; EConvertError outside the 32-bit range.
  static std::int32_t toSeconds(double days);
  void checkIndex(int index) const;

  std::vector<std::pair<QString, std::int32_t>> entries_;
};

} // namespace kv
