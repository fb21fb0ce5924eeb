#pragma once
// Little-endian fields over byte spans: the one reader and writer of the
// tape, spreadsheet and logger formats and of the simulator. Every access is
// bounds-checked and throws std::out_of_range outside the span; bytes from
// outside are never reinterpreted as structs.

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

// On a little-endian host a field is copied as it is; elsewhere it is assembled byte by byte.
constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

/// Unchecked, for loops that have checked the range of all their fields once.
inline std::uint16_t loadU16(const std::uint8_t *at) {
  if constexpr (kHostIsLittleEndian) {
    std::uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  }
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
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

/// Unchecked counterpart of loadU16.
inline void storeU16(std::uint8_t *at, std::uint16_t value) {
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(at, &value, 2);
    return;
  }
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

/// Unchecked counterpart of loadU32.
inline void storeU32(std::uint8_t *at, std::uint32_t value) {
  if constexpr (kHostIsLittleEndian) {
    std::memcpy(at, &value, 4);
    return;
  }
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint8_t getU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 1);
  return bytes[offset];
}

inline std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 2);
  return loadU16(bytes.data() + offset);
}

inline std::int16_t getI16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(getU16(bytes, offset));
}

inline std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 4);
  return loadU32(bytes.data() + offset);
}

inline std::int32_t getI32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(getU32(bytes, offset));
}

inline std::uint64_t getU64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 8);
  return static_cast<std::uint64_t>(loadU32(bytes.data() + offset)) |
         static_cast<std::uint64_t>(loadU32(bytes.data() + offset + 4)) << 32;
}

inline float getF32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::bit_cast<float>(getU32(bytes, offset));
}

inline double getF64(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::bit_cast<double>(getU64(bytes, offset));
}

inline void putU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
  checkRange(bytes.size(), offset, 1);
  bytes[offset] = value;
}

inline void putU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  checkRange(bytes.size(), offset, 2);
  storeU16(bytes.data() + offset, value);
}

inline void putI16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
  putU16(bytes, offset, static_cast<std::uint16_t>(value));
}

inline void putU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  checkRange(bytes.size(), offset, 4);
  storeU32(bytes.data() + offset, value);
}

inline void putI32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  putU32(bytes, offset, static_cast<std::uint32_t>(value));
}

inline void putU64(std::span<std::uint8_t> bytes, std::size_t offset, std::uint64_t value) {
  checkRange(bytes.size(), offset, 8);
  storeU32(bytes.data() + offset, static_cast<std::uint32_t>(value));
  storeU32(bytes.data() + offset + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void putF32(std::span<std::uint8_t> bytes, std::size_t offset, float value) {
  putU32(bytes, offset, std::bit_cast<std::uint32_t>(value));
}

inline void putF64(std::span<std::uint8_t> bytes, std::size_t offset, double value) {
  putU64(bytes, offset, std::bit_cast<std::uint64_t>(value));
}

/// True when the count bytes at offset are all 0xFF: erased memory.
inline bool isErased(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count) {
  checkRange(bytes.size(), offset, count);
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[offset + i] != 0xFF)
      return false;
  return true;
}

} // namespace kv::le
