#include "tape/TReport.h"

#include "platform/Exceptions.h"
#include "tape/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv {

namespace {
const char *const kReportNotStarted = "Report not started!";

/// Whole days between 1900-01-01 (stamp day 0) and 2000-01-01 (system time 0).
constexpr double kStampDayToSystemDay = 2.0 - kSystemEpochDate;
} // namespace

double reportTime(const TStamp &stamp) {
  return (stamp.days + kStampDayToSystemDay) * kSecondsPerDay + stamp.milliseconds * 0.001;
}

namespace {
/// Decodes the value entries of a record (entry width 8: analog, 4: digital),
/// at most limit of them, handing each value with its time to out(index, time, value).
template <std::size_t Width, class Out>
int decodeValues(const std::uint8_t *entry, int entries, int limit, double dayStart, Out out) {
  using namespace tapelayout;
  int count = 0;
  for (int i = 0; i < entries && count < limit; ++i, entry += Width) {
    const std::uint32_t raw = le::loadU32(entry);
    if (raw & kDayMarkerBit) {
      dayStart = reportTime({static_cast<std::uint16_t>(raw & 0xFFFF), 0});
      continue;
    }
    float value;
    if constexpr (Width == 8) {
      const std::uint32_t bits = le::loadU32(entry + 4);
      std::memcpy(&value, &bits, 4);
    } else {
      value = (raw & kDigitalStateBit) ? 1.0f : 0.0f;
    }
    out(count++, dayStart + (raw & kMillisecondsMask) * 0.001, value);
  }
  return count;
}
} // namespace

template <class Out> int TLogFileStream::decodeCurrentRecord(int limit, Out out) const {
  if (!record_.valid || limit <= 0)
    return 0;
  // At most 100 entries, which fit either record type in recordBytes_.
  const int entries = std::min(currentEntryCount(), kMaxEntries);
  const int most = std::min(limit, kMaxEntries);
  const double dayStart = reportTime({currentFirstStamp().days, 0});
  if (record_.type == rtAnalog)
    return decodeValues<8>(recordBytes_.data() + tapelayout::kAnaEntries, entries, most, dayStart, out);
  return decodeValues<4>(recordBytes_.data() + tapelayout::kDigEntries, entries, most, dayStart, out);
}

int TLogFileStream::readValues(double *times, float *values) const {
  return decodeCurrentRecord(kMaxEntries, [times, values](int i, double time, float value) {
    times[i] = time;
    values[i] = value;
  });
}

int TLogFileStream::readValues(TLargeTimedElement *out, std::int64_t limit) const {
  const int most = static_cast<int>(std::clamp<std::int64_t>(limit, 0, kMaxEntries));
  return decodeCurrentRecord(most, [out](int i, double time, float value) {
    TLargeTimedElement &element = out[i];
    element.Value = value;
    element.Time = time;
    element.Reserved = 0;
  });
}

std::int64_t TLogFileStream::valueCountBound(int channel) {
  const TRecordType type = channelRecordType(channel);
  if (type == rtNone)
    return 0;
  // The only channel with data: its records, of at most kMaxEntries values
  // each, fill the file at most. This spares a pass over the whole file.
  if (channelsWithData(2) == 1) {
    const int size = type == rtAnalog ? kAnalogRecordSize : kDigitalRecordSize;
    return std::max<std::int64_t>(this->size() - kFirstDataOffset, 0) / size * kMaxEntries;
  }
  return valueCount(channel);
}

// --- TStatistic ---------------------------------------------------------------

void TStatistic::reset() {
  *this = TStatistic();
}

void TStatistic::resetBucket(double bucketStart, bool complete) {
  if (complete)
    reset();
  if (!first_) {
    minimum_ = heldValue_;
    maximum_ = heldValue_;
  }
  integral_ = 0.0;
  valueSum_ = 0.0;
  count_ = 0;
  heldTime_ = bucketStart;
  firstSampleTime_ = bucketStart;
  lastSampleTime_ = bucketStart;
  averagingStart_ = bucketStart;
  averagingEnd_ = bucketStart;
}

void TStatistic::hold(double time, float value) {
  heldValue_ = value;
  heldTime_ = time;
  hasHeldValue_ = true;
}

void TStatistic::integrateTo(double time) {
  if (heldTime_ < averagingStart_)
    heldTime_ = averagingStart_;
  integral_ += (time - heldTime_) * heldValue_;
  heldTime_ = time;
  averagingEnd_ = time;
}

double TStatistic::average() const {
  if (count_ <= 0)
    return 0.0;
  const double average =
      averagingEnd_ > averagingStart_ ? integral_ / (averagingEnd_ - averagingStart_) : valueSum_ / count_;
  // Rounding of the integral must not put the average outside the bucket's own range.
  return std::clamp(average, static_cast<double>(minimum_), static_cast<double>(maximum_));
}

// --- TReport ------------------------------------------------------------------

TReport::TReport(TLogFileStream &stream, int channel)
    : stream_(stream), channel_(channel), recordType_(stream.channelRecordType(channel)) {}

TReport::TReport(TLogFileStream &stream, int channel, double &start, double &end, double interval)
    : TReport(stream, channel) {
  statistic_.reset();
  atLeast_ = stream.qualifyAtLeast();
  spreadTime_ = stream.qualifySpreadTime();
  if (interval > 0.0 && std::isfinite(interval) && std::isfinite(start) && std::isfinite(end)) {
    // Leading and trailing whole intervals without tape data are dropped; the
    // start keeps its alignment, so the caller can tell which bucket comes first.
    const double tapeStart = stream.startTime();
    const double tapeEnd = stream.endTime();
    if (tapeStart - interval > start)
      start += std::trunc((tapeStart - start) / interval) * interval;
    if (end > tapeEnd + interval)
      end -= std::trunc((end - tapeEnd) / interval) * interval;
    const double buckets = std::nearbyint((end - start) / interval); // ties to even
    buckets_ = buckets > 0.0 ? static_cast<int>(std::min(buckets, 2.0e9)) : 0;
  }
  if (buckets_ > 0) {
    data_.assign(static_cast<std::size_t>(buckets_) + 1, TLargeDataElement{});
    sampleCounts_.assign(static_cast<std::size_t>(buckets_), 0);
  }
  start_ = start;
  end_ = end;
  interval_ = interval;
  bucket_ = 0;
  bucketStart_ = start;
  bucketEnd_ = start + interval;
  statistic_.resetBucket(bucketStart_, true);
}

bool TReport::nextRecord() {
  if (recordType_ == rtNone)
    return false;
  const TRecordPosition direction = state_ == TStepState::ssFirst ? rpFirst : rpNext;
  state_ = TStepState::ssWalking;
  return stream_.positionRecord(direction, recordType_, channel_) != 0;
}

bool TReport::step() {
  if (state_ == TStepState::ssFinished)
    return true;
  if (buckets_ <= 0) {
    finish();
    return true;
  }
  if (!nextRecord() || processRecord()) {
    closeBucket();
    finish();
    return true;
  }
  return false;
}

bool TReport::processRecord() {
  const double firstTime = reportTime(stream_.currentFirstStamp());
  const TStamp newestStamp = stream_.currentNewestStamp();
  const double newestTime = reportTime(newestStamp);
  if (firstTime > end_)
    return true;
  if (newestTime >= bucketStart_) {
    const int count = stream_.readValues(recordTimes_, recordValues_);
    for (int i = 0; i < count; ++i) {
      // The usual case: a run of values inside the bucket.
      i += statistic_.addRun(recordTimes_ + i, recordValues_ + i, count - i, bucketStart_, bucketEnd_, end_);
      if (i >= count)
        break;
      const double t = recordTimes_[i];
      if (t > end_)
        return true;
      if (t >= bucketStart_) {
        if (t >= bucketEnd_)
          advanceTo(t);
        // Values between the last whole bucket and an end off the bucket grid
        // count in the last bucket but weigh nothing in its time average.
        statistic_.addSample(std::min(t, bucketEnd_), recordValues_[i]);
      } else if (t >= bucketStart_ - interval_) {
        statistic_.hold(t, recordValues_[i]);
      }
    }
  } else if (newestTime >= bucketStart_ - interval_) {
    // A record wholly before the bucket: its newest value is held into the bucket.
    const int last = stream_.currentEntryCount() - 1;
    TLogEntry entry;
    if (last >= 0 && stream_.readEntry(last, entry) == TEntryKind::ekValue)
      statistic_.hold(newestTime, entry.value);
  }
  return false;
}

void TReport::advanceTo(double time) {
  // Values from the last bucket's end up to the report's end belong to the
  // last bucket; they must not open a bucket after it, which would never be closed.
  if (bucket_ >= buckets_ - 1)
    return;
  closeBucket();
  int passed = 0;
  while (bucket_ < buckets_ - 1 && time >= bucketEnd_) {
    ++bucket_;
    bucketStart_ = start_ + bucket_ * interval_;
    bucketEnd_ = bucketStart_ + interval_;
    ++passed;
  }
  statistic_.resetBucket(bucketStart_, passed > 1);
}

void TReport::closeBucket() {
  if (bucket_ >= buckets_ || statistic_.count() == 0)
    return;
  statistic_.integrateTo(bucketEnd_);
  TLargeDataElement &element = data_[static_cast<std::size_t>(bucket_) + 1];
  element.Average = static_cast<float>(statistic_.average());
  element.Minimum = statistic_.minimum();
  element.Maximum = statistic_.maximum();
  element.Last = statistic_.heldValue();
  bool qualified = statistic_.count() >= atLeast_;
  if (qualified && atLeast_ >= 2)
    qualified = statistic_.lastSampleTime() - statistic_.firstSampleTime() >= spreadTime_ * interval_ / 100.0;
  element.Quality = qualified ? 1 : 2;
  sampleCounts_[static_cast<std::size_t>(bucket_)] = statistic_.count();
  filledBuckets_ = bucket_ + 1;
  data_[0].Average = static_cast<float>(filledBuckets_);
}

void TReport::finish() {
  state_ = TStepState::ssFinished;
}

int TReport::sampleCount(int bucket) const {
  if (bucket < 0 || static_cast<std::size_t>(bucket) >= sampleCounts_.size())
    return 0;
  return sampleCounts_[static_cast<std::size_t>(bucket)];
}

TLargeDataArray TReport::takeBuckets(int &count) {
  count = filledBuckets_;
  return std::move(data_);
}

// --- TReportAll ---------------------------------------------------------------

TReportAll::TReportAll(TLogFileStream &stream, int channel) : TReport(stream, channel) {
  expected_ = recordType_ == rtNone ? 0 : stream.valueCountBound(channel);
  if (expected_ > 0) {
    // Element 0 now, the values as they are read (the memory is touched once).
    values_.reserve(static_cast<std::size_t>(expected_) + 1);
    values_.emplace_back();
  }
}

bool TReportAll::step() {
  if (state_ == TStepState::ssFinished)
    return true;
  if (!nextRecord()) {
    if (!values_.empty())
      values_[0].Value = static_cast<float>(filled_);
    finish();
    return true;
  }
  // Decoded into a buffer that stays in the cache, then appended in one copy
  // (growing the result element by element would first zero every element).
  const std::int64_t room = std::min<std::int64_t>(expected_ - filled_, TLogFileStream::kMaxEntries);
  if (room > 0) {
    const int count = stream_.readValues(decoded_.data(), room);
    values_.insert(values_.end(), decoded_.begin(), decoded_.begin() + count);
    filled_ += count;
  }
  return false;
}

TLargeTimedArray TReportAll::takeValues(int &count) {
  count = static_cast<int>(filled_);
  return std::move(values_);
}

// --- Stream operations --------------------------------------------------------

void TLogFileStream::startReportAll(int channel) {
  freeReport();
  setRunningReport(std::make_unique<TReportAll>(*this, channel));
}

void TLogFileStream::startReport(int channel, double &start, double &end, double interval) {
  freeReport();
  setRunningReport(std::make_unique<TReport>(*this, channel, start, end, interval));
}

namespace {
template <class Report> Report &runningReport(TLogFileStream &stream) {
  auto *report = dynamic_cast<Report *>(stream.runningReport());
  if (report == nullptr)
    throw Exception(kReportNotStarted);
  return *report;
}

template <class Report, class Take> bool fetch(TLogFileStream &stream, Take take) {
  Report &report = runningReport<Report>(stream);
  bool finished = false;
  try {
    finished = report.step();
  } catch (...) {
    stream.freeReport(); // a broken chain ends the report
    throw;
  }
  if (finished) {
    take(report);
    stream.freeReport();
  }
  return finished;
}
} // namespace

bool TLogFileStream::fetchAll(TLargeTimedArray &array, int &count) {
  count = 0;
  return fetch<TReportAll>(*this, [&](TReportAll &report) { array = report.takeValues(count); });
}

bool TLogFileStream::fetchReport(TLargeDataArray &array, int &count) {
  count = 0;
  // A running TReportAll is no bucket report.
  TRunningReport *running = runningReport();
  if (running == nullptr || dynamic_cast<TReportAll *>(running) != nullptr)
    throw Exception(kReportNotStarted);
  return fetch<TReport>(*this, [&](TReport &report) { array = report.takeBuckets(count); });
}

} // namespace kv
