#pragma once
// Byte helpers for the tape tests: read and patch little-endian fields of a
// file image without going through the code under test.

#include <QByteArray>
#include <cstdint>
#include <cstring>

namespace tapetest {

inline std::uint32_t u8(const QByteArray &b, qsizetype at) {
  return static_cast<std::uint8_t>(b.at(at));
}
inline std::uint32_t u16(const QByteArray &b, qsizetype at) {
  return u8(b, at) | u8(b, at + 1) << 8;
}
inline std::uint32_t u32(const QByteArray &b, qsizetype at) {
  return u16(b, at) | u16(b, at + 2) << 16;
}
inline std::int32_t i32(const QByteArray &b, qsizetype at) {
  return static_cast<std::int32_t>(u32(b, at));
}
inline float f32(const QByteArray &b, qsizetype at) {
  std::uint32_t bits = u32(b, at);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
inline QByteArray tag(const QByteArray &b, qsizetype at) {
  return b.mid(at, 4);
}

inline void put16(QByteArray &b, qsizetype at, std::uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
inline void put32(QByteArray &b, qsizetype at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
inline void putF32(QByteArray &b, qsizetype at, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  put32(b, at, bits);
}

/// Appenders for building expected byte streams.
inline void add16(QByteArray &b, std::uint32_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8 & 0xFF));
}
inline void add32(QByteArray &b, std::uint32_t v) {
  add16(b, v & 0xFFFF);
  add16(b, v >> 16);
}
inline void addF32(QByteArray &b, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  add32(b, bits);
}
inline void addText(QByteArray &b, const QByteArray &text) {
  add16(b, static_cast<std::uint32_t>(text.size()));
  b.append(text);
}

// Fixed places of the layout.
constexpr int kLogHeader = 64;
constexpr int kIndex0 = 512;
constexpr int kNewTapeSize = 2176;
inline int indexTableAt(int block) {
  return kLogHeader + 184 + 4 * block;
}
inline int objectFirstAt(int type) {
  return kLogHeader + 284 + 8 * (type - 1);
}
inline int objectLastAt(int type) {
  return objectFirstAt(type) + 4;
}
/// Index entry of a channel in block 0.
inline int entryFirstAt(int channel) {
  return kIndex0 + 60 + 8 * channel;
}
inline int entryLastAt(int channel) {
  return entryFirstAt(channel) + 4;
}

} // namespace tapetest
