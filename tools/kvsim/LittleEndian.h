#pragma once
// Little-endian reads and writes over byte spans, with bounds checks: the
// logger's memory is a flat byte array with fields at fixed addresses.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace kvsim {

inline void checkRange(std::size_t size, std::size_t offset, std::size_t width) {
  if (offset > size || width > size - offset)
    throw std::out_of_range("field outside the memory image");
}

inline std::uint8_t getU8(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 1);
  return bytes[offset];
}

inline std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 2);
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t getU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  checkRange(bytes.size(), offset, 4);
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline std::int16_t getI16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int16_t>(getU16(bytes, offset));
}

inline std::int32_t getI32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::int32_t>(getU32(bytes, offset));
}

inline float getF32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return std::bit_cast<float>(getU32(bytes, offset));
}

inline void putU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
  checkRange(bytes.size(), offset, 1);
  bytes[offset] = value;
}

inline void putU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  checkRange(bytes.size(), offset, 2);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void putU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  checkRange(bytes.size(), offset, 4);
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putI16(std::span<std::uint8_t> bytes, std::size_t offset, std::int16_t value) {
  putU16(bytes, offset, static_cast<std::uint16_t>(value));
}

inline void putI32(std::span<std::uint8_t> bytes, std::size_t offset, std::int32_t value) {
  putU32(bytes, offset, static_cast<std::uint32_t>(value));
}

inline void putF32(std::span<std::uint8_t> bytes, std::size_t offset, float value) {
  putU32(bytes, offset, std::bit_cast<std::uint32_t>(value));
}

} // namespace kvsim
