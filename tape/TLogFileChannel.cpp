#include "tape/TLogFileChannel.h"

#include "tape/ELogFileError.h"
#include "tape/TExtFileStream.h"

#include <cstring>

namespace kv {

namespace {
bool sameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr std::int64_t kLimitSize = 6; // version byte, type byte, float32 level
} // namespace

void TLogFileChannel::assign(const TLogFileChannel &source) {
  if (&source == this)
    return;
  name_ = source.name_;
  secondText = source.secondText;
  unit = source.unit;
  reservedByte1 = source.reservedByte1;
  reservedFloat1 = source.reservedFloat1;
  reservedFloat2 = source.reservedFloat2;
  reservedFloat3 = source.reservedFloat3;
  reservedByte2 = source.reservedByte2;
  reservedBlock = source.reservedBlock;
  rangeLow = source.rangeLow;
  rangeHigh = source.rangeHigh;
  digital = source.digital;
  thirdText = source.thirdText;
  limits.assign(&source.limits);
}

bool TLogFileChannel::equal(const TLogFileChannel &other) const {
  return name_ == other.name_ && secondText == other.secondText && unit == other.unit &&
         thirdText == other.thirdText && reservedByte1 == other.reservedByte1 &&
         reservedByte2 == other.reservedByte2 && sameBits(reservedFloat1, other.reservedFloat1) &&
         sameBits(reservedFloat2, other.reservedFloat2) && sameBits(reservedFloat3, other.reservedFloat3) &&
         reservedBlock == other.reservedBlock && sameBits(rangeLow, other.rangeLow) &&
         sameBits(rangeHigh, other.rangeHigh) && digital == other.digital && limits.equal(other.limits);
}

void TLogFileChannel::read(TExtFileStream &stream) {
  name_ = stream.readText();
  secondText = stream.readText();
  unit = stream.readText();
  reservedByte1 = stream.readU8();
  reservedFloat1 = stream.readF32();
  reservedFloat2 = stream.readF32();
  reservedFloat3 = stream.readF32();
  reservedByte2 = stream.readU8();
  stream.read(reservedBlock.data(), static_cast<std::int64_t>(reservedBlock.size()));
  rangeLow = stream.readF32();
  rangeHigh = stream.readF32();
  digital = rangeLow == kDigitalMarkLow && rangeHigh == kDigitalMarkHigh;
  if (digital) {
    rangeLow = 0.0f;
    rangeHigh = 1.0f;
  }
  thirdText = stream.readText();
  if (stream.formatVersion() >= TExtFileStream::kVersion30) {
    limits.clear();
    stream.readU8(); // list version
    const std::int32_t count = stream.readI32();
    // A count the rest of the file cannot hold is a damaged setup, not a reason to loop for ever.
    const std::int64_t room = stream.size() - stream.position();
    if (count < 0 || static_cast<std::int64_t>(count) * kLimitSize > room)
      throw ELogFileError("Invalid setup object!");
    for (std::int32_t i = 0; i < count; ++i) {
      stream.readU8(); // limit version
      const auto limitType = static_cast<TLimitType>(stream.readU8());
      limits.add(limitType, stream.readF32());
    }
  }
}

void TLogFileChannel::write(TExtFileStream &stream) const {
  stream.writeText(name_);
  stream.writeText(secondText);
  stream.writeText(unit);
  stream.writeU8(reservedByte1);
  stream.writeF32(reservedFloat1);
  stream.writeF32(reservedFloat2);
  stream.writeF32(reservedFloat3);
  stream.writeU8(reservedByte2);
  stream.write(reservedBlock.data(), static_cast<std::int64_t>(reservedBlock.size()));
  stream.writeF32(digital ? kDigitalMarkLow : rangeLow);
  stream.writeF32(digital ? kDigitalMarkHigh : rangeHigh);
  stream.writeText(thirdText);
  if (stream.formatVersion() >= TExtFileStream::kVersion30) {
    stream.writeU8(1);
    stream.writeI32(limits.count());
    for (int i = 0; i < limits.count(); ++i) {
      stream.writeU8(1);
      stream.writeU8(static_cast<std::uint8_t>(limits[i].limitType));
      stream.writeF32(limits[i].level);
    }
  }
}

} // namespace kv
