#pragma once
// The tape format's own fields over the platform's little-endian reader and
// writer: stamps and four-letter tags. Every access is bounds-checked.

#include "platform/DateTime.h"
#include "platform/LittleEndian.h"

#include <cstring>

namespace kv::le {

/// Stamp: uint16 days since 1900-01-01, then uint32 milliseconds of the day.
inline TStamp getStamp(std::span<const std::uint8_t> bytes, std::size_t offset) {
  TStamp stamp;
  stamp.days = getU16(bytes, offset);
  stamp.milliseconds = getU32(bytes, offset + 2);
  return stamp;
}

inline void putStamp(std::span<std::uint8_t> bytes, std::size_t offset, const TStamp &stamp) {
  putU16(bytes, offset, stamp.days);
  putU32(bytes, offset + 2, stamp.milliseconds);
}

/// Four-letter tags ("CDAK", "DATA", "EORD") as stored, in reading order.
inline bool hasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const char (&tag)[5]) {
  checkRange(bytes.size(), offset, 4);
  return std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

inline void putTag(std::span<std::uint8_t> bytes, std::size_t offset, const char (&tag)[5]) {
  checkRange(bytes.size(), offset, 4);
  std::memcpy(bytes.data() + offset, tag, 4);
}

} // namespace kv::le
