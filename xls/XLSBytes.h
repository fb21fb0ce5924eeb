#pragma once
// Little-endian building and bounds-checked reading of BIFF record data, over
// the platform's little-endian reader and writer. Record data read from a
// file is never cast to a struct.

#include "platform/LittleEndian.h"

#include <QString>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kv::xls {

/// Appends little-endian fields to a record's data.
class RecordBuilder {
public:
  explicit RecordBuilder(std::vector<std::uint8_t> &data) : data_(data) { data_.clear(); }
  RecordBuilder &u8(unsigned value) {
    data_.push_back(static_cast<std::uint8_t>(value));
    return *this;
  }
  RecordBuilder &u16(unsigned value) {
    le::putU16(grow(2), 0, static_cast<std::uint16_t>(value));
    return *this;
  }
  RecordBuilder &u32(std::uint32_t value) {
    le::putU32(grow(4), 0, value);
    return *this;
  }
  RecordBuilder &f64(double value) {
    le::putF64(grow(8), 0, value);
    return *this;
  }
  RecordBuilder &bytes(const void *data, std::size_t size) {
    const std::size_t at = data_.size();
    data_.resize(at + size);
    if (size != 0)
      std::memcpy(data_.data() + at, data, size);
    return *this;
  }
  RecordBuilder &zeros(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      data_.push_back(0);
    return *this;
  }

private:
  /// The count bytes just appended.
  std::span<std::uint8_t> grow(std::size_t count) {
    const std::size_t at = data_.size();
    data_.resize(at + count);
    return std::span<std::uint8_t>(data_).subspan(at, count);
  }
  std::vector<std::uint8_t> &data_;
};

/// Thrown by RecordReader when a field lies outside the record; the reader
/// turns it into its own message.
struct RecordOverrun {};

/// Reads the fields of one record's data; every access is checked.
class RecordReader {
public:
  explicit RecordReader(std::span<const std::uint8_t> data, std::size_t offset = 0)
      : data_(data), offset_(offset) {}
  std::size_t size() const { return data_.size(); }
  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return offset_ < data_.size() ? data_.size() - offset_ : 0; }
  void seek(std::size_t offset) { offset_ = offset; }
  void skip(std::size_t count) {
    need(count);
    offset_ += count;
  }
  std::uint8_t u8() {
    need(1);
    return data_[offset_++];
  }
  std::uint16_t u16() {
    need(2);
    const std::uint16_t value = le::loadU16(data_.data() + offset_);
    offset_ += 2;
    return value;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    need(4);
    const std::uint32_t value = le::loadU32(data_.data() + offset_);
    offset_ += 4;
    return value;
  }
  double f64() {
    need(8);
    const double value = le::getF64(data_, offset_);
    offset_ += 8;
    return value;
  }
  std::span<const std::uint8_t> take(std::size_t count) {
    need(count);
    const auto part = data_.subspan(offset_, count);
    offset_ += count;
    return part;
  }

private:
  void need(std::size_t count) const {
    if (offset_ > data_.size() || count > data_.size() - offset_)
      throw RecordOverrun{};
  }
  std::span<const std::uint8_t> data_;
  std::size_t offset_;
};

/// Field of a record at a fixed offset (bounds-checked).
inline std::uint16_t fieldU16(std::span<const std::uint8_t> data, std::size_t offset) {
  RecordReader reader(data, offset);
  return reader.u16();
}

} // namespace kv::xls
