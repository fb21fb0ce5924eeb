#include "tape/LongNameFile.h"

#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/Extended.h"

#include <QDir>
#include <QFileInfo>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace kv {

namespace {

// Header layout.
constexpr int kOpenMagicOffset = 0;
constexpr int kFileTypeOffset = 4;
constexpr int kDateOffset = 8;
constexpr int kReservedOffset = 16;
constexpr int kNameOffset = 20;
constexpr int kMajorOffset = 221;
constexpr int kMinorOffset = 223;
constexpr int kBuildOffset = 225;
constexpr int kCloseMagicOffset = 252;
constexpr char kOpenMagic[4] = {'V', 'R', 'D', 'A'};
constexpr char kCloseMagic[4] = {'Z', 'U', 'N', 'T'};

/// Major versions below this one store the header date counted from 0001-01-01.
constexpr std::int32_t kFirstMajorWithModernDate = 4;
/// The value that opens a binary block.
constexpr std::int64_t kBinaryBlockMarker = 10;

// Little-endian helpers over byte buffers whose size the caller has checked.
std::uint64_t getLittleEndian(const std::uint8_t *bytes, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

void putLittleEndian(std::uint8_t *bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::int16_t getInt16(const std::uint8_t *bytes) {
  return static_cast<std::int16_t>(getLittleEndian(bytes, 2));
}
std::int32_t getInt32(const std::uint8_t *bytes) {
  return static_cast<std::int32_t>(getLittleEndian(bytes, 4));
}
std::int64_t getInt64(const std::uint8_t *bytes) {
  return static_cast<std::int64_t>(getLittleEndian(bytes, 8));
}
double getDouble(const std::uint8_t *bytes) {
  return std::bit_cast<double>(getLittleEndian(bytes, 8));
}

const char *tagName(std::uint8_t tag) {
  switch (static_cast<TValueType>(tag)) {
  case TValueType::vaNull:
    return "end of list";
  case TValueType::vaList:
    return "begin of list";
  case TValueType::vaInt8:
  case TValueType::vaInt16:
  case TValueType::vaInt32:
  case TValueType::vaInt64:
    return "integer";
  case TValueType::vaExtended:
    return "float";
  case TValueType::vaString:
  case TValueType::vaLString:
  case TValueType::vaWString:
  case TValueType::vaUTF8String:
    return "text";
  case TValueType::vaFalse:
  case TValueType::vaTrue:
    return "Boolean";
  case TValueType::vaDate:
    return "date";
  }
  return "unknown value";
}

bool isIntegerTag(std::uint8_t tag) {
  return tag == static_cast<std::uint8_t>(TValueType::vaInt8) ||
         tag == static_cast<std::uint8_t>(TValueType::vaInt16) ||
         tag == static_cast<std::uint8_t>(TValueType::vaInt32);
}

} // namespace

// ---------------------------------------------------------------------------
// TFileHeader

std::int32_t TFileHeader::value(THeaderField field) const {
  switch (field) {
  case hfFileType:
    return getInt32(bytes_.data() + kFileTypeOffset);
  case hfReserved:
    return getInt32(bytes_.data() + kReservedOffset);
  case hfMajor:
    return getInt16(bytes_.data() + kMajorOffset);
  case hfMinor:
    return getInt16(bytes_.data() + kMinorOffset);
  case hfBuild:
    return getInt16(bytes_.data() + kBuildOffset);
  }
  return 0;
}

void TFileHeader::setValue(THeaderField field, std::int32_t value) {
  const auto raw = static_cast<std::uint32_t>(value);
  switch (field) {
  case hfFileType:
    putLittleEndian(bytes_.data() + kFileTypeOffset, raw, 4);
    break;
  case hfReserved:
    putLittleEndian(bytes_.data() + kReservedOffset, raw, 4);
    break;
  case hfMajor:
    putLittleEndian(bytes_.data() + kMajorOffset, raw, 2);
    break;
  case hfMinor:
    putLittleEndian(bytes_.data() + kMinorOffset, raw, 2);
    break;
  case hfBuild:
    putLittleEndian(bytes_.data() + kBuildOffset, raw, 2);
    break;
  }
}

TDateTime TFileHeader::date() const {
  const double stored = getDouble(bytes_.data() + kDateOffset);
  return value(hfMajor) < kFirstMajorWithModernDate ? stored - kDateDelta : stored;
}

void TFileHeader::setDate(TDateTime date) {
  const double stored = value(hfMajor) < kFirstMajorWithModernDate ? date + kDateDelta : date;
  putLittleEndian(bytes_.data() + kDateOffset, std::bit_cast<std::uint64_t>(stored), 8);
}

QString TFileHeader::name() const {
  const int length = bytes_[kNameOffset];
  if (length > kMaxNameLength)
    throw EReadError(
        QStringLiteral("Invalid file header: name length %1 is above %2.").arg(length).arg(kMaxNameLength));
  return fromCp1252(
      std::string_view(reinterpret_cast<const char *>(bytes_.data()) + kNameOffset + 1, length));
}

void TFileHeader::setName(const QString &name) {
  const QByteArray bytes = toCp1252(name).left(kMaxNameLength);
  std::memset(bytes_.data() + kNameOffset, 0, 1 + kMaxNameLength);
  bytes_[kNameOffset] = static_cast<std::uint8_t>(bytes.size());
  std::memcpy(bytes_.data() + kNameOffset + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool TFileHeader::magicsValid() const {
  return std::memcmp(bytes_.data() + kOpenMagicOffset, kOpenMagic, 4) == 0 &&
         std::memcmp(bytes_.data() + kCloseMagicOffset, kCloseMagic, 4) == 0;
}

void TFileHeader::setMagics() {
  std::memcpy(bytes_.data() + kOpenMagicOffset, kOpenMagic, 4);
  std::memcpy(bytes_.data() + kCloseMagicOffset, kCloseMagic, 4);
}

// ---------------------------------------------------------------------------
// TLongNameReader

TLongNameReader::TLongNameReader(const QString &fileName) : fileName_(fileName) {
  // The file is read whole at open: long-name files are small, and reading
  // from memory afterwards is what the fuzz targets do too.
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  bytes_ = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EReadError(QStringLiteral("Stream read error in \"%1\": %2").arg(fileName_, file.errorString()));
  readHeader();
}

TLongNameReader::TLongNameReader(const QByteArray &bytes, const QString &name)
    : bytes_(bytes), fileName_(name) {
  readHeader();
}

void TLongNameReader::readHeader() {
  size_ = bytes_.size();
  header_.clear();
  if (size_ < TFileHeader::kSize)
    failShortRead(TFileHeader::kSize);
  readBytes(header_.bytes().data(), TFileHeader::kSize);
  if (!header_.magicsValid())
    throw EFileFormatError(QStringLiteral("Bad file format"));
  // A length byte above 200 would reach past the name field; refuse it here so
  // that headerName() can always answer.
  if (header_.bytes()[kNameOffset] > TFileHeader::kMaxNameLength)
    throw EReadError(QStringLiteral("Invalid file header in \"%1\": name length %2 is above %3.")
                         .arg(fileName_)
                         .arg(header_.bytes()[kNameOffset])
                         .arg(TFileHeader::kMaxNameLength));
}

TLongNameReader::~TLongNameReader() = default;

qint64 TLongNameReader::position() const {
  return position_;
}

qint64 TLongNameReader::size() const {
  return size_;
}

void TLongNameReader::failShortRead(qint64 wanted) {
  if (wanted < 0)
    throw EReadError(QStringLiteral("Invalid value in \"%1\" before offset %2: negative length %3.")
                         .arg(fileName_)
                         .arg(position_)
                         .arg(wanted));
  throw EReadError(
      QStringLiteral("Stream read error: \"%1\" ends at offset %2; %3 bytes were expected from offset %4.")
          .arg(fileName_)
          .arg(size_)
          .arg(wanted)
          .arg(position_));
}

void TLongNameReader::failWrongTag(std::uint8_t tag, const char *expected, qint64 tagPosition) {
  throw EReadError(QStringLiteral("Invalid value in \"%1\" at offset %2: %3 expected, found %4 (tag %5).")
                       .arg(fileName_)
                       .arg(tagPosition)
                       .arg(QLatin1String(expected), QLatin1String(tagName(tag)))
                       .arg(tag));
}

void TLongNameReader::requireBytes(qint64 count) {
  if (count < 0 || count > size_ - position_)
    failShortRead(count);
}

void TLongNameReader::readBytes(void *buffer, qint64 count) {
  requireBytes(count);
  if (count == 0)
    return;
  std::memcpy(buffer, bytes_.constData() + position_, static_cast<std::size_t>(count));
  position_ += count;
}

std::int32_t TLongNameReader::readRawInt32() {
  std::uint8_t bytes[4];
  readBytes(bytes, 4);
  return getInt32(bytes);
}

std::uint8_t TLongNameReader::readTag() {
  std::uint8_t tag;
  readBytes(&tag, 1);
  return tag;
}

TValueType TLongNameReader::nextValue() {
  requireBytes(1);
  return static_cast<TValueType>(static_cast<std::uint8_t>(bytes_[position_]));
}

bool TLongNameReader::endOfList() {
  return nextValue() == TValueType::vaNull;
}

void TLongNameReader::readListBegin() {
  const qint64 at = position();
  const std::uint8_t tag = readTag();
  if (tag != static_cast<std::uint8_t>(TValueType::vaList))
    failWrongTag(tag, "begin of list", at);
}

void TLongNameReader::readListEnd() {
  const qint64 at = position();
  const std::uint8_t tag = readTag();
  if (tag != static_cast<std::uint8_t>(TValueType::vaNull))
    failWrongTag(tag, "end of list", at);
}

std::int64_t TLongNameReader::readIntegerPayload(std::uint8_t tag) {
  std::uint8_t bytes[8];
  switch (static_cast<TValueType>(tag)) {
  case TValueType::vaInt8:
    readBytes(bytes, 1);
    return static_cast<std::int8_t>(bytes[0]);
  case TValueType::vaInt16:
    readBytes(bytes, 2);
    return getInt16(bytes);
  case TValueType::vaInt32:
    readBytes(bytes, 4);
    return getInt32(bytes);
  case TValueType::vaInt64:
    readBytes(bytes, 8);
    return getInt64(bytes);
  default:
    return 0; // callers pass integer tags only
  }
}

std::int32_t TLongNameReader::readInteger() {
  const qint64 at = position();
  const std::uint8_t tag = readTag();
  if (!isIntegerTag(tag))
    failWrongTag(tag, "integer", at);
  return static_cast<std::int32_t>(readIntegerPayload(tag));
}

std::int64_t TLongNameReader::readInt64() {
  const qint64 at = position();
  const std::uint8_t tag = readTag();
  if (!isIntegerTag(tag) && tag != static_cast<std::uint8_t>(TValueType::vaInt64))
    failWrongTag(tag, "integer", at);
  return readIntegerPayload(tag);
}

double TLongNameReader::readFloat() {
  if (nextValue() != TValueType::vaExtended)
    return static_cast<double>(readInteger());
  readTag();
  Extended80 bytes;
  readBytes(bytes.data(), static_cast<qint64>(bytes.size()));
  return extendedToDouble(bytes);
}

TDateTime TLongNameReader::readDate() {
  if (nextValue() != TValueType::vaDate)
    return static_cast<TDateTime>(readInt64());
  readTag();
  std::uint8_t bytes[8];
  readBytes(bytes, 8);
  return getDouble(bytes);
}

QString TLongNameReader::readString() {
  const qint64 at = position();
  const std::uint8_t tag = readTag();
  switch (static_cast<TValueType>(tag)) {
  case TValueType::vaString:
  case TValueType::vaLString: {
    qint64 length;
    if (tag == static_cast<std::uint8_t>(TValueType::vaString))
      length = readTag(); // one length byte
    else
      length = readRawInt32();
    requireBytes(length);
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    readBytes(bytes.data(), length);
    return fromCp1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  case TValueType::vaWString: {
    const qint64 count = readRawInt32();
    requireBytes(count * 2);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(count * 2));
    readBytes(bytes.data(), count * 2);
    QString text(static_cast<qsizetype>(count), Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
      text[static_cast<qsizetype>(i)] =
          QChar(static_cast<char16_t>(getLittleEndian(bytes.data() + 2 * i, 2)));
    return text;
  }
  case TValueType::vaUTF8String: {
    const qint64 length = readRawInt32();
    requireBytes(length);
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    readBytes(bytes.data(), length);
    return QString::fromUtf8(bytes);
  }
  default:
    failWrongTag(tag, "text", at);
  }
}

bool TLongNameReader::readBoolean() {
  return readTag() == static_cast<std::uint8_t>(TValueType::vaTrue);
}

// ---------------------------------------------------------------------------
// TLongNameWriter

QString TLongNameWriter::backupFileName(const QString &fileName) {
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? fileName.left(dot) : fileName;
  return stem + QStringLiteral(".BAK");
}

TLongNameWriter::TLongNameWriter(const QString &fileName) : file_(fileName), fileName_(fileName) {
  namespace fs = std::filesystem;
  const fs::path path(QFile::encodeName(fileName).toStdString());
  std::error_code error;

  // Keep the previous file as ".BAK". rename() replaces an older backup in
  // one step; when the move fails the old file must stay, so stop here
  // rather than truncate the only copy.
  if (fs::is_regular_file(path, error)) {
    const QString backup = backupFileName(fileName);
    if (backup != fileName) {
      fs::rename(path, fs::path(QFile::encodeName(backup).toStdString()), error);
      if (error)
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". The existing file could not be renamed to \"%2\": %3")
                .arg(fileName, backup, QString::fromStdString(error.message())));
    }
  }

  // The folder of the file is created when missing (one level only).
  const QFileInfo info(fileName);
  const QString folder = info.absolutePath();
  if (!QFileInfo::exists(folder))
    QDir().mkdir(folder);

  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file_.errorString()));

  header_.setName(info.completeBaseName());
}

TLongNameWriter::~TLongNameWriter() {
  if (file_.isOpen()) {
    file_.flush();
    file_.close();
  }
}

void TLongNameWriter::close() {
  if (!file_.isOpen())
    return;
  const bool flushed = file_.flush();
  QString reason = file_.errorString();
  file_.close();
  if (flushed && file_.error() != QFileDevice::NoError)
    reason = file_.errorString();
  if (!flushed || file_.error() != QFileDevice::NoError)
    throw EWriteError(QStringLiteral("Stream write error in \"%1\": %2").arg(fileName_, reason));
}

void TLongNameWriter::write(const void *buffer, qint64 count) {
  if (count < 0)
    throw EWriteError(QStringLiteral("Stream write error in \"%1\": negative byte count.").arg(fileName_));
  if (count == 0)
    return;
  if (file_.write(static_cast<const char *>(buffer), count) != count)
    throw EWriteError(QStringLiteral("Stream write error in \"%1\": %2").arg(fileName_, file_.errorString()));
}

void TLongNameWriter::writeTag(TValueType tag) {
  const auto byte = static_cast<std::uint8_t>(tag);
  write(&byte, 1);
}

void TLongNameWriter::writeHeader() {
  header_.setMagics();
  if (getDouble(header_.bytes().data() + kDateOffset) == 0.0)
    header_.setDate(nowLocal());
  if (!file_.seek(0))
    throw EWriteError(QStringLiteral("Stream write error in \"%1\": %2").arg(fileName_, file_.errorString()));
  write(header_.bytes().data(), TFileHeader::kSize);
}

void TLongNameWriter::writeListBegin() {
  writeTag(TValueType::vaList);
}

void TLongNameWriter::writeListEnd() {
  writeTag(TValueType::vaNull);
}

void TLongNameWriter::writeInteger(std::int64_t value) {
  std::uint8_t bytes[9];
  int width;
  if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
    bytes[0] = static_cast<std::uint8_t>(TValueType::vaInt8);
    width = 1;
  } else if (value >= std::numeric_limits<std::int16_t>::min() &&
             value <= std::numeric_limits<std::int16_t>::max()) {
    bytes[0] = static_cast<std::uint8_t>(TValueType::vaInt16);
    width = 2;
  } else if (value >= std::numeric_limits<std::int32_t>::min() &&
             value <= std::numeric_limits<std::int32_t>::max()) {
    bytes[0] = static_cast<std::uint8_t>(TValueType::vaInt32);
    width = 4;
  } else {
    bytes[0] = static_cast<std::uint8_t>(TValueType::vaInt64);
    width = 8;
  }
  putLittleEndian(bytes + 1, static_cast<std::uint64_t>(value), width);
  write(bytes, 1 + width);
}

void TLongNameWriter::writeFloat(double value) {
  writeTag(TValueType::vaExtended);
  const Extended80 bytes = doubleToExtended(value);
  write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void TLongNameWriter::writeDate(TDateTime value) {
  std::uint8_t bytes[9];
  bytes[0] = static_cast<std::uint8_t>(TValueType::vaDate);
  putLittleEndian(bytes + 1, std::bit_cast<std::uint64_t>(value), 8);
  write(bytes, sizeof bytes);
}

void TLongNameWriter::writeString(const QString &text) {
  const bool ascii = isAscii(text);
  const QByteArray bytes = ascii ? text.toLatin1() : text.toUtf8();
  if (bytes.size() > std::numeric_limits<std::int32_t>::max())
    throw EWriteError(QStringLiteral("Stream write error in \"%1\": text too long.").arg(fileName_));
  if (ascii && bytes.size() <= 255) {
    const std::uint8_t prefix[2] = {static_cast<std::uint8_t>(TValueType::vaString),
                                    static_cast<std::uint8_t>(bytes.size())};
    write(prefix, 2);
  } else {
    std::uint8_t prefix[5];
    prefix[0] = static_cast<std::uint8_t>(ascii ? TValueType::vaLString : TValueType::vaUTF8String);
    putLittleEndian(prefix + 1, static_cast<std::uint32_t>(bytes.size()), 4);
    write(prefix, 5);
  }
  write(bytes.constData(), bytes.size());
}

void TLongNameWriter::writeBoolean(bool value) {
  writeTag(value ? TValueType::vaTrue : TValueType::vaFalse);
}

void TLongNameWriter::writeBytes(const void *buffer, qint64 count) {
  write(buffer, count);
}

void TLongNameWriter::writeRawInt32(std::int32_t value) {
  std::uint8_t bytes[4];
  putLittleEndian(bytes, static_cast<std::uint32_t>(value), 4);
  write(bytes, 4);
}

// ---------------------------------------------------------------------------
// Binary blocks

qint64 ReadBinaryBlock(TLongNameReader &reader, void *buffer, qint64 capacity) {
  // Anything but the integer 10 here means the stream holds no block.
  if (!isIntegerTag(static_cast<std::uint8_t>(reader.nextValue())) ||
      reader.readInteger() != kBinaryBlockMarker)
    throw EReadError(QStringLiteral("Binary data expected."));
  const qint64 count = reader.readRawInt32();
  if (count < 0 || count > capacity)
    throw EReadSizeError(QStringLiteral("Binary data size mismatch."));
  reader.readBytes(buffer, count);
  return count;
}

void WriteBinaryBlock(TLongNameWriter &writer, const void *buffer, qint64 count) {
  if (count < 0 || count > std::numeric_limits<std::int32_t>::max())
    throw EWriteError(
        QStringLiteral("Stream write error in \"%1\": binary block of %2 bytes cannot be stored.")
            .arg(writer.fileName())
            .arg(count));
  writer.writeInteger(kBinaryBlockMarker);
  writer.writeRawInt32(static_cast<std::int32_t>(count));
  writer.writeBytes(buffer, count);
}

} // namespace kv
