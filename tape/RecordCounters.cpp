#include "tape/RecordCounters.h"

#include "tape/ByteOrder.h"
#include "tape/TLogFileStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv {

using namespace tapelayout;

namespace {
/// The values of entries [from, entries) added to sum one by one in entry order,
/// in 32-bit float as the format keeps the sum; day markers hold no value.
float addValues(const std::uint8_t *first, int from, int entries, float sum) {
  for (int i = from; i < entries; ++i)
    if (!(le::loadU32(first + 8 * i) & kDayMarkerBit))
      sum += std::bit_cast<float>(le::loadU32(first + 8 * i + 4));
  return sum;
}

/// Maximum and minimum carried on over entries [start, entries), as if taken
/// value by value in entry order: the first value of the record starts both, a
/// later value replaces them when greater (less); NaNs and day markers never
/// do. Without day markers and NaNs among the values (plain), the values are
/// compared in independent lanes.
void takeExtremes(const std::uint8_t *first, int start, int entries, bool plain, float &maximumOut,
                  float &minimumOut) {
  if (start >= entries)
    return;
  int from = start;
  auto valueAt = [first](int i) { return std::bit_cast<float>(le::loadU32(first + 8 * i + 4)); };
  const float startMaximum = maximumOut;
  const float startMinimum = minimumOut;
  float maximum = startMaximum;
  float minimum = startMinimum;
#if defined(__SSE2__)
  // From a maximum and minimum that are numbers, the order of comparing matters
  // only between zeros of either sign: other equal values have equal bits. The
  // values are compared in lanes, and again in order only when the result is a zero.
  if (plain && !std::isnan(maximum) && !std::isnan(minimum)) {
    if (from == 0) {
      maximum = minimum = valueAt(0);
      from = 1;
    }
    __m128 highest[4], lowest[4];
    for (int lane = 0; lane < 4; ++lane) {
      highest[lane] = _mm_set1_ps(maximum);
      lowest[lane] = _mm_set1_ps(minimum);
    }
    // Two entries to a load: the odd lanes hold the values, the even ones the times.
    const float *at = reinterpret_cast<const float *>(first + 8 * from);
    int count = entries - from;
    for (; count >= 8; count -= 8, at += 16) {
      for (int lane = 0; lane < 4; ++lane) {
        highest[lane] = _mm_max_ps(highest[lane], _mm_loadu_ps(at + 4 * lane));
        lowest[lane] = _mm_min_ps(lowest[lane], _mm_loadu_ps(at + 4 * lane));
      }
    }
    for (; count >= 2; count -= 2, at += 4) {
      highest[0] = _mm_max_ps(highest[0], _mm_loadu_ps(at));
      lowest[0] = _mm_min_ps(lowest[0], _mm_loadu_ps(at));
    }
    // Every lane started from the maximum and minimum so far.
    const __m128 high = _mm_max_ps(_mm_max_ps(highest[0], highest[1]), _mm_max_ps(highest[2], highest[3]));
    const __m128 low = _mm_min_ps(_mm_min_ps(lowest[0], lowest[1]), _mm_min_ps(lowest[2], lowest[3]));
    const __m128 odd = _mm_shuffle_ps(_mm_max_ps(high, _mm_movehl_ps(high, high)),
                                      _mm_min_ps(low, _mm_movehl_ps(low, low)), _MM_SHUFFLE(1, 1, 1, 1));
    maximum = _mm_cvtss_f32(odd);
    minimum = _mm_cvtss_f32(_mm_shuffle_ps(odd, odd, _MM_SHUFFLE(2, 2, 2, 2)));
    if (count == 1) {
      const float value = valueAt(entries - 1);
      maximum = value > maximum ? value : maximum;
      minimum = value < minimum ? value : minimum;
    }
    if (maximum != 0.0f && minimum != 0.0f) {
      maximumOut = maximum;
      minimumOut = minimum;
      return;
    }
    from = start; // a zero: again, in order
    maximum = startMaximum;
    minimum = startMinimum;
  }
#else
  (void)plain;
#endif
  for (int i = from; i < entries; ++i) {
    if (le::loadU32(first + 8 * i) & kDayMarkerBit)
      continue;
    const float value = valueAt(i);
    if (i == 0 || value > maximum)
      maximum = value;
    if (i == 0 || value < minimum)
      minimum = value;
  }
  maximumOut = maximum;
  minimumOut = minimum;
}

} // namespace

RecordCounters recordCountersReference(const std::uint8_t *firstEntry, int entries) {
  RecordCounters counters;
  for (int i = 0; i < entries; ++i) {
    const std::uint32_t time = le::loadU32(firstEntry + 8 * i);
    if (time & kDayMarkerBit)
      continue;
    const float value = std::bit_cast<float>(le::loadU32(firstEntry + 8 * i + 4));
    if (i == 0 || value > counters.maximum)
      counters.maximum = value;
    if (i == 0 || value < counters.minimum)
      counters.minimum = value;
    counters.sum += value;
  }
  return counters;
}

void addRecordValues(const std::uint8_t *firstEntry, int summedFrom, int countedFrom, int entries,
                     bool noMarkers, RecordCounters &counters) {
  // The sum first: a NaN among the values makes it NaN, which rules out comparing in lanes.
  counters.sum = addValues(firstEntry, summedFrom, entries, counters.sum);
  takeExtremes(firstEntry, countedFrom, entries, noMarkers && !std::isnan(counters.sum), counters.maximum,
               counters.minimum);
}

/// The finisher of analog records written back full: their maximum, minimum
/// and sum follow from their entries, as if taken value by value from an empty
/// record. Four records' sums are added side by side, each in its own order.
void finishAnalogRecords(std::uint8_t *const *records, int count) {
  constexpr int kLanes = 4;
  for (int base = 0; base < count; base += kLanes) {
    const int lanes = std::min(kLanes, count - base);
    float sums[kLanes] = {};
    int entries[kLanes] = {};
    int markers[kLanes] = {};
    for (int k = 0; k < lanes; ++k) {
      std::span<const std::uint8_t> bytes(records[base + k], TLogFileStream::kAnalogRecordSize);
      entries[k] = std::min<int>(le::getU16(bytes, kRcEntries), TLogFileStream::kMaxEntries);
      markers[k] = le::getU16(bytes, kRcMarkers);
    }
    if (lanes == kLanes && entries[0] == TLogFileStream::kMaxEntries && entries[1] == entries[0] &&
        entries[2] == entries[0] && entries[3] == entries[0] &&
        (markers[0] | markers[1] | markers[2] | markers[3]) == 0) {
      // Full records without day markers: every entry holds a value.
      const std::uint8_t *first[kLanes];
      for (int k = 0; k < kLanes; ++k)
        first[k] = records[base + k] + kAnaEntries + 4;
      float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
      for (int i = 0; i < TLogFileStream::kMaxEntries; ++i) {
        s0 += std::bit_cast<float>(le::loadU32(first[0] + 8 * i));
        s1 += std::bit_cast<float>(le::loadU32(first[1] + 8 * i));
        s2 += std::bit_cast<float>(le::loadU32(first[2] + 8 * i));
        s3 += std::bit_cast<float>(le::loadU32(first[3] + 8 * i));
      }
      sums[0] = s0;
      sums[1] = s1;
      sums[2] = s2;
      sums[3] = s3;
    } else {
      for (int k = 0; k < lanes; ++k)
        sums[k] = addValues(records[base + k] + kAnaEntries, 0, entries[k], 0.0f);
    }
    for (int k = 0; k < lanes; ++k) {
      std::span<std::uint8_t> bytes(records[base + k], TLogFileStream::kAnalogRecordSize);
      float maximum = 0.0f;
      float minimum = 0.0f;
      takeExtremes(records[base + k] + kAnaEntries, 0, entries[k], markers[k] == 0 && !std::isnan(sums[k]),
                   maximum, minimum);
      le::putF32(bytes, kAnaMaximum, maximum);
      le::putF32(bytes, kAnaMinimum, minimum);
      le::putF32(bytes, kAnaSum, sums[k]);
    }
  }
}

} // namespace kv
