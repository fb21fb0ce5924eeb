#include "tape/TExtFileStream.h"

#include "platform/Cp1252.h"
#include "tape/ByteOrder.h"
#include "tape/ELogFileError.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace kv {

namespace {
constexpr int kNameOffset = 5;
constexpr int kEndOfTextOffset = 45;
constexpr int kVersionOffset = 46;
constexpr int kKindOffset = 48;

TPagedFile::Mode pagedMode(TExtOpenMode mode) {
  switch (mode) {
  case TExtOpenMode::omRead:
    return TPagedFile::Mode::ReadOnly;
  case TExtOpenMode::omReadWrite:
    return TPagedFile::Mode::ReadWrite;
  case TExtOpenMode::omCreate:
    break;
  }
  return TPagedFile::Mode::Create;
}
} // namespace

TExtFileStream::TExtFileStream(const QString &fileName, TExtOpenMode mode) : fileName_(fileName) {
  file_.open(fileName, pagedMode(mode));
  if (file_.size() > 0) {
    file_.readAt(0, header_.data(), kHeaderSize); // a short header stays zero-filled
  } else {
    header_.fill(0);
    le::putTag(header_, 0, "CDAK");
    header_[4] = 13;
    header_[kEndOfTextOffset] = 26;
    le::putU16(header_, kVersionOffset, kVersion20);
    QByteArray name = toCp1252(QFileInfo(fileName).completeBaseName());
    if (name.size() >= kHeaderNameSize)
      name = name.left(36) + "...";
    std::memcpy(header_.data() + kNameOffset, name.constData(), static_cast<std::size_t>(name.size()));
  }
  if (!le::hasTag(header_, 0, "CDAK") || header_[kEndOfTextOffset] != 26)
    throw ELogFileError("Invalid file header!");
}

TExtFileStream::~TExtFileStream() {
  try {
    TExtFileStream::close();
  } catch (...) {
    // Destructors cannot report; callers who need to know call close().
  }
}

void TExtFileStream::close() {
  if (!file_.isOpen())
    return;
  flushHeader();
  file_.close();
}

void TExtFileStream::flush() {
  if (!file_.isOpen() || !file_.writable())
    return;
  flushHeader();
  file_.flush();
}

void TExtFileStream::flushHeader() noexcept {
  if (!file_.isOpen() || !file_.writable())
    return;
  try {
    file_.writeAt(0, header_.data(), kHeaderSize);
  } catch (...) {
    // The header is rewritten at every flush and at close; a failure here is not fatal.
  }
}

TFileKind TExtFileStream::kind() const {
  if (le::hasTag(header_, kKindOffset, "MLOG"))
    return fkLog;
  if (le::hasTag(header_, kKindOffset, "MSET"))
    return fkSetup;
  return fkNone;
}

void TExtFileStream::setKind(TFileKind kind) {
  switch (kind) {
  case fkLog:
    le::putTag(header_, kKindOffset, "MLOG");
    break;
  case fkSetup:
    le::putTag(header_, kKindOffset, "MSET");
    break;
  case fkNone:
    le::putU32(header_, kKindOffset, 0);
    break;
  }
}

std::uint16_t TExtFileStream::formatVersion() const {
  return le::getU16(header_, kVersionOffset);
}

void TExtFileStream::setFormatVersion(std::uint16_t version) {
  le::putU16(header_, kVersionOffset, version);
}

QString TExtFileStream::name(int selector) const {
  QFileInfo info(fileName_);
  switch (selector) {
  case 0:
    return info.fileName();
  case 1: {
    const qsizetype slash = fileName_.lastIndexOf('/');
    return slash < 0 ? QString() : fileName_.left(slash + 1);
  }
  case 2: {
    if (formatVersion() >= kVersion20)
      return info.completeBaseName();
    const char *start = reinterpret_cast<const char *>(header_.data() + kNameOffset);
    std::size_t length = strnlen(start, kHeaderNameSize);
    return fromCp1252(std::string_view(start, length));
  }
  default:
    return QString();
  }
}

std::int64_t TExtFileStream::read(void *buffer, std::int64_t count) {
  if (count <= 0)
    return 0;
  std::int64_t got = file_.readAt(position_, buffer, count);
  if (got < count)
    std::memset(static_cast<std::uint8_t *>(buffer) + got, 0, static_cast<std::size_t>(count - got));
  position_ += count;
  return got;
}

void TExtFileStream::write(const void *buffer, std::int64_t count) {
  file_.writeAt(position_, buffer, count);
  position_ += count;
}

std::uint8_t TExtFileStream::readU8() {
  std::array<std::uint8_t, 1> bytes;
  read(bytes.data(), 1);
  return bytes[0];
}

std::uint16_t TExtFileStream::readU16() {
  std::array<std::uint8_t, 2> bytes;
  read(bytes.data(), 2);
  return le::getU16(bytes, 0);
}

std::int32_t TExtFileStream::readI32() {
  std::array<std::uint8_t, 4> bytes;
  read(bytes.data(), 4);
  return le::getI32(bytes, 0);
}

float TExtFileStream::readF32() {
  std::array<std::uint8_t, 4> bytes;
  read(bytes.data(), 4);
  return le::getF32(bytes, 0);
}

void TExtFileStream::writeU8(std::uint8_t value) {
  write(&value, 1);
}

void TExtFileStream::writeU16(std::uint16_t value) {
  std::array<std::uint8_t, 2> bytes;
  le::putU16(bytes, 0, value);
  write(bytes.data(), 2);
}

void TExtFileStream::writeI32(std::int32_t value) {
  std::array<std::uint8_t, 4> bytes;
  le::putI32(bytes, 0, value);
  write(bytes.data(), 4);
}

void TExtFileStream::writeF32(float value) {
  std::array<std::uint8_t, 4> bytes;
  le::putF32(bytes, 0, value);
  write(bytes.data(), 4);
}

QString TExtFileStream::readText() {
  const std::uint16_t length = readU16();
  if (length == 0)
    return QString();
  QByteArray bytes(length, '\0');
  std::int64_t got = read(bytes.data(), length);
  bytes.truncate(static_cast<qsizetype>(std::max<std::int64_t>(got, 0)));
  return fromCp1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TExtFileStream::writeText(const QString &text) {
  QByteArray bytes = toCp1252(text);
  if (bytes.size() > 0xFFFF)
    bytes.truncate(0xFFFF);
  writeU16(static_cast<std::uint16_t>(bytes.size()));
  write(bytes.constData(), bytes.size());
}

void TExtFileStream::truncate(std::int64_t size) {
  file_.truncate(size);
  position_ = std::min(position_, size);
}

std::int64_t TExtFileStream::locateObject(int) {
  position_ = kHeaderSize;
  return kHeaderSize;
}

bool TExtFileStream::beginObject(int) {
  position_ = kHeaderSize;
  truncate(kHeaderSize);
  return true;
}

void TExtFileStream::endObject(int) {}

} // namespace kv
