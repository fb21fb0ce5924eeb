#pragma once
// Reports over one channel of a tape. TReportAll hands out every stored value
// with its time; TReport reads the channel in fixed time buckets (time-weighted
// average, minimum, maximum, last value, quality). Both walk the channel one
// data record per step, so that the caller can keep the user interface alive
// between steps. The stream holds at most one running report.

#include "tape/TLogFileStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace kv {

#pragma pack(push, 1)
/// One time bucket. In element 0 only Average is used: the number of filled elements.
struct TLargeDataElement {
  float Average = 0.0f;
  float Minimum = 0.0f;
  float Maximum = 0.0f;
  std::uint8_t Quality = 0; ///< 1 qualified, 2 not qualified, 0 no samples
  float Last = 0.0f;
};
/// One stored value. In element 0 only Value is used: the number of filled elements.
/// Trivial, so that arrays of them are copied as blocks (TLargeTimedElement{} is zero).
struct TLargeTimedElement {
  float Value;
  double Time; ///< system time value (UTC)
  std::uint8_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TLargeDataElement) == 17);
static_assert(sizeof(TLargeTimedElement) == 13);
static_assert(std::is_trivial_v<TLargeTimedElement>);

/// 1-based arrays: element 0 carries the count.
using TLargeDataArray = std::vector<TLargeDataElement>;
using TLargeTimedArray = std::vector<TLargeTimedElement>;

/// The accumulator of one bucket: a time integral of the held value (the
/// value of the latest sample, held until the next one), minimum, maximum and
/// the times the quality test needs.
class TStatistic {
public:
  /// Forgets everything, the held value included.
  void reset();
  /// Starts a bucket at bucketStart; the held value carries over unless complete.
  void resetBucket(double bucketStart, bool complete);
  void addSample(double time, float value);
  /// Adds the leading samples whose times lie in [from, before) and not after
  /// last, as addSample would one by one; answers how many it took.
  int addRun(const double *times, const float *values, int count, double from, double before, double last);
  /// A value before the bucket: held (it weighs from the bucket start on) but not counted.
  void hold(double time, float value);
  void integrateTo(double time);
  /// Time-weighted over the averaging span; samples that carry no duration
  /// (all at one instant, or past the last whole bucket) give their plain mean.
  double average() const;

  int count() const { return count_; }
  float minimum() const { return minimum_; }
  float maximum() const { return maximum_; }
  float heldValue() const { return heldValue_; }
  bool hasHeldValue() const { return hasHeldValue_; }
  double heldTime() const { return heldTime_; }
  double firstSampleTime() const { return firstSampleTime_; }
  double lastSampleTime() const { return lastSampleTime_; }
  double averagingStart() const { return averagingStart_; }
  double averagingEnd() const { return averagingEnd_; }

private:
  /// One sample into the running integral, minimum, maximum and held value.
  static void accumulate(double time, float value, double &integral, float &minimum, float &maximum,
                         float &heldValue, double &heldTime, double averagingStart);

  bool first_ = true;
  int count_ = 0;
  double integral_ = 0.0;
  double valueSum_ = 0.0; ///< plain sum of the bucket's samples
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
  float heldValue_ = 0.0f;
  double heldTime_ = 0.0;
  double firstSampleTime_ = 0.0;
  double lastSampleTime_ = 0.0;
  double averagingStart_ = 0.0;
  double averagingEnd_ = 0.0;
  bool hasHeldValue_ = false;
};

inline void TStatistic::accumulate(double time, float value, double &integral, float &minimum, float &maximum,
                                   float &heldValue, double &heldTime, double averagingStart) {
  minimum = std::min(minimum, value);
  maximum = std::max(maximum, value);
  // A value held from before the bucket weighs only from the bucket's averaging start on.
  if (heldTime < averagingStart)
    heldTime = averagingStart;
  integral += (time - heldTime) * heldValue;
  heldValue = value;
  heldTime = time;
}

inline void TStatistic::addSample(double time, float value) {
  if (first_) {
    minimum_ = value;
    maximum_ = value;
    if (!hasHeldValue_)
      averagingStart_ = time;
    else if (time > std::max(heldTime_, averagingStart_)) {
      // A value held from before weighs in the average, so it bounds it too.
      minimum_ = std::min(minimum_, heldValue_);
      maximum_ = std::max(maximum_, heldValue_);
    }
  }
  accumulate(time, value, integral_, minimum_, maximum_, heldValue_, heldTime_, averagingStart_);
  valueSum_ += value;
  hasHeldValue_ = true;
  averagingEnd_ = time;
  if (count_ == 0)
    firstSampleTime_ = time;
  lastSampleTime_ = time;
  ++count_;
  first_ = false;
}

inline int TStatistic::addRun(const double *times, const float *values, int count, double from, double before,
                              double last) {
  const auto inside = [&](double t) { return t >= from && t < before && t <= last; };
  if (count <= 0 || !inside(times[0]))
    return 0;
  addSample(times[0], values[0]);
  // The rest in registers: a bucket's state changes with every sample.
  double integral = integral_;
  float minimum = minimum_;
  float maximum = maximum_;
  float heldValue = heldValue_;
  double heldTime = heldTime_;
  double valueSum = valueSum_;
  const double averagingStart = averagingStart_;
  int i = 1;
  for (; i < count; ++i) {
    const double t = times[i];
    if (!inside(t))
      break;
    accumulate(t, values[i], integral, minimum, maximum, heldValue, heldTime, averagingStart);
    valueSum += values[i];
  }
  integral_ = integral;
  valueSum_ = valueSum;
  minimum_ = minimum;
  maximum_ = maximum;
  heldValue_ = heldValue;
  heldTime_ = heldTime;
  averagingEnd_ = heldTime;
  lastSampleTime_ = heldTime;
  count_ += i - 1;
  return i;
}

/// The time of a tape stamp as a system time value, computed so that a stamp
/// on a whole second gives that second exactly (bucket limits are compared
/// with these times).
double reportTime(const TStamp &stamp);

/// Time buckets of one channel: bucket b covers [S + b*I, S + (b+1)*I); the
/// last one also takes the values from its end up to the end E (an end off the
/// bucket grid), which count but carry no duration.
class TReport : public TRunningReport {
public:
  /// Adjusts start and end to the tape (see the .cpp) and prepares the buckets.
  TReport(TLogFileStream &stream, int channel, double &start, double &end, double interval);
  ~TReport() override = default;

  /// One record; answers true when the report has finished.
  virtual bool step();
  /// After the finishing step: the buckets (empty without buckets) and their filled count.
  TLargeDataArray takeBuckets(int &count);
  int bucketCount() const { return buckets_; }
  /// Samples counted in a closed bucket (0 for one without samples).
  int sampleCount(int bucket) const;

protected:
  enum class TStepState { ssFirst, ssWalking, ssFinished };
  /// The part shared with TReportAll: stream, channel and its record type.
  TReport(TLogFileStream &stream, int channel);
  /// Makes the first (first step) or next record of the channel current; false when none is left.
  bool nextRecord();
  void finish();

  TLogFileStream &stream_;
  int channel_;
  TRecordType recordType_;
  TStepState state_ = TStepState::ssFirst;
  /// The value entries of the current record.
  double recordTimes_[TLogFileStream::kMaxEntries];
  float recordValues_[TLogFileStream::kMaxEntries];

private:
  /// Walks the current record into the buckets; true when the report is finished after it.
  bool processRecord();
  void advanceTo(double time);
  void closeBucket();

  TLargeDataArray data_;
  std::vector<int> sampleCounts_; ///< per bucket, so that every value can be accounted for
  int buckets_ = 0;
  int bucket_ = 0;
  int filledBuckets_ = 0; ///< buckets up to the last one closed
  double start_ = 0.0;
  double end_ = 0.0;
  double interval_ = 0.0;
  double bucketStart_ = 0.0;
  double bucketEnd_ = 0.0; ///< bucketStart_ + interval_
  int atLeast_ = 0;
  int spreadTime_ = 0;
  TStatistic statistic_;
};

/// Every stored value of a channel with its time, in storage order.
class TReportAll : public TReport {
public:
  TReportAll(TLogFileStream &stream, int channel);
  bool step() override;
  /// After the finishing step: the values (empty for a channel without values) and their count.
  TLargeTimedArray takeValues(int &count);

private:
  TLargeTimedArray values_;
  std::array<TLargeTimedElement, TLogFileStream::kMaxEntries> decoded_;
  std::int64_t expected_ = 0;
  std::int64_t filled_ = 0;
};

} // namespace kv
