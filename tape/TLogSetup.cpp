#include "tape/TLogSetup.h"

#include "tape/ELogFileError.h"
#include "tape/TExtFileStream.h"

namespace kv {

namespace {
constexpr std::uint16_t kSetupCollectionId = 2512;
constexpr std::uint16_t kChannelTag = 2511;
constexpr std::uint16_t kAttributesTag = 2513;
constexpr std::uint16_t kTrailerCollectionId = 50;
constexpr std::uint16_t kCollectionDelta = 10;
constexpr std::uint16_t kOldestVersion = 266; // 1.10

void writeCollectionHeader(TExtFileStream &stream, std::uint16_t id, std::uint16_t count) {
  stream.writeU16(id);
  stream.writeU16(count);
  stream.writeU16(static_cast<std::uint16_t>(count / 10 * 10 + 10));
  stream.writeU16(kCollectionDelta);
}
} // namespace

int TLogSetup::addChannel(const QString &name) {
  auto created = std::make_unique<TLogFileChannel>(this);
  created->setName(name);
  channels_.push_back(std::move(created));
  return count();
}

TLogFileChannel *TLogSetup::channel(int number) {
  if (number < 1 || number > count())
    return nullptr;
  return channels_[static_cast<std::size_t>(number - 1)].get();
}

const TLogFileChannel *TLogSetup::channel(int number) const {
  if (number < 1 || number > count())
    return nullptr;
  return channels_[static_cast<std::size_t>(number - 1)].get();
}

int TLogSetup::channelNumber(const QString &name) const {
  for (int i = 0; i < count(); ++i)
    if (channels_[static_cast<std::size_t>(i)]->name().compare(name, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

void TLogSetup::clear() {
  channels_.clear();
  reserved_ = TReservedSetupAttributes{};
}

void TLogSetup::assign(const TLogSetup &source) {
  if (&source == this)
    return;
  clear();
  for (const auto &from : source.channels_) {
    auto copy = std::make_unique<TLogFileChannel>(this);
    copy->assign(*from);
    channels_.push_back(std::move(copy));
  }
  reserved_ = source.reserved_;
}

bool TLogSetup::equal(const TLogSetup &other) const {
  if (!(reserved_ == other.reserved_) || count() != other.count())
    return false;
  for (std::size_t i = 0; i < channels_.size(); ++i)
    if (!channels_[i]->equal(*other.channels_[i]))
      return false;
  return true;
}

void TLogSetup::read(TExtFileStream &stream) {
  clear();
  const std::uint16_t version = stream.formatVersion();
  if (version < kOldestVersion)
    throw ELogFileError(QString("File version too old! (%1.%2)").arg(version >> 8).arg(version & 0xFF));
  if (stream.readU16() != kSetupCollectionId)
    throw ELogFileError("Invalid setup object!");
  const std::uint16_t channelCount = stream.readU16();
  stream.readU16(); // capacity
  stream.readU16(); // delta
  for (int i = 0; i < channelCount; ++i) {
    if (stream.readU16() != kChannelTag)
      continue;
    auto created = std::make_unique<TLogFileChannel>(this);
    TLogFileChannel &added = *created;
    channels_.push_back(std::move(created));
    added.read(stream);
  }
  if (stream.readU16() == kAttributesTag) {
    reserved_.textA = stream.readText();
    reserved_.byteValue = stream.readU8();
    const std::uint16_t flags = stream.readU16();
    for (std::size_t bit = 0; bit < reserved_.flags.size(); ++bit)
      reserved_.flags[bit] = (flags >> bit & 1) != 0;
    reserved_.integerValue = stream.readI32();
    reserved_.textB = stream.readText();
  }
  for (int header = 0; header < 2; ++header)
    for (int field = 0; field < 4; ++field)
      stream.readU16();
}

void TLogSetup::write(TExtFileStream &stream) const {
  writeCollectionHeader(stream, kSetupCollectionId, static_cast<std::uint16_t>(count()));
  for (const auto &written : channels_) {
    stream.writeU16(kChannelTag);
    written->write(stream);
  }
  stream.writeU16(kAttributesTag);
  stream.writeText(reserved_.textA);
  stream.writeU8(reserved_.byteValue);
  std::uint16_t flags = 0;
  for (std::size_t bit = 0; bit < reserved_.flags.size(); ++bit)
    if (reserved_.flags[bit])
      flags = static_cast<std::uint16_t>(flags | 1u << bit);
  stream.writeU16(flags);
  stream.writeI32(reserved_.integerValue);
  stream.writeText(reserved_.textB);
  writeCollectionHeader(stream, kTrailerCollectionId, 0);
  writeCollectionHeader(stream, kTrailerCollectionId, 0);
}

} // namespace kv
