#pragma once
// Little-endian field access over byte buffers of the tape format. Every
// access is bounds-checked; file bytes are never reinterpreted as structs.

#include "platform/DateTime.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace kv::le {

inline void checkRange(std::size_t size, std::size_t offset, std::size_t count) {
  if (offset > size || count > size - offset)
    throw std::out_of_range("byte field outside its buffer");
}

inline std::uint8_t getU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 1);
  return bytes[offset];
}

// On a little-endian host a field is copied as it is; elsewhere it is assembled byte by byte.
constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

inline std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 2);
  if constexpr (kHostIsLittleEndian) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
  }
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

inline std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 4);
  if constexpr (kHostIsLittleEndian) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

/// Unchecked, for loops that have checked the range of all their fields once.
inline std::uint32_t loadU32(const std::uint8_t *at) {
  if constexpr (kHostIsLittleEndian) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::int32_t getI32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(getU32(bytes, offset));
}

inline float getF32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t bits = getU32(bytes, offset);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

/// Stamp: uint16 days since 1900-01-01, then uint32 milliseconds of the day.
inline TStamp getStamp(std::span<const std::uint8_t> bytes, std::size_t offset) {
  TStamp stamp;
  stamp.days = getU16(bytes, offset);
  stamp.milliseconds = getU32(bytes, offset + 2);
  return stamp;
}

inline void putU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
  checkRange(bytes.size(), offset, 1);
  bytes[offset] = value;
}

inline void putU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  checkRange(bytes.size(), offset, 2);
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(bytes.data() + offset, &value, 2);
    return;
  }
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  checkRange(bytes.size(), offset, 4);
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(bytes.data() + offset, &value, 4);
    return;
  }
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
  bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

inline void putI32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  putU32(bytes, offset, static_cast<std::uint32_t>(value));
}

inline void putF32(std::span<std::uint8_t> bytes, std::size_t offset, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putU32(bytes, offset, bits);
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
