#pragma once
// Maximum, minimum and sum of an analog record's values, computed in this one
// place. The format keeps them as if taken value by value in entry order (the
// first value starts maximum and minimum; a later one replaces them when
// greater or less; the sum adds in 32-bit float; day markers hold no value).
// The paths that compare in lanes must give the same bits as the scalar
// reference beside them; a test compares them on random records.

#include <cstdint>

namespace kv {

struct RecordCounters {
  float maximum = 0.0f;
  float minimum = 0.0f;
  float sum = 0.0f;
};

/// The scalar reference: the counters of entries [0, entries) taken value by
/// value from an empty record. firstEntry points at the first 8-byte entry
/// (time word, float32 value).
RecordCounters recordCountersReference(const std::uint8_t *firstEntry, int entries);

/// Carries the counters on to entries: the sum over [summedFrom, entries),
/// maximum and minimum over [countedFrom, entries). noMarkers: the record
/// holds no day markers, which lets the values be compared in lanes.
void addRecordValues(const std::uint8_t *firstEntry, int summedFrom, int countedFrom, int entries,
                     bool noMarkers, RecordCounters &counters);

/// The paged file's finisher of analog records written back full: their
/// counters follow from their entries, as if taken value by value from an
/// empty record. Four records' sums are added side by side.
void finishAnalogRecords(std::uint8_t *const *records, int count);

} // namespace kv
