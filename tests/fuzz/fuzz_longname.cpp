// Reads a long-name file of arbitrary bytes: the header, then every value kind
// until the stream ends, each time peeking the tag and calling the matching
// read. The last byte of the input picks a mode in which reads ignore the tag,
// to drive the wrong-tag paths too. Any kv::Exception is an expected outcome.

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace {

void readOne(kv::TLongNameReader &reader, int kind, std::uint8_t (&buffer)[64]) {
  switch (kind) {
  case 0:
    reader.readListEnd();
    break;
  case 1:
    reader.readListBegin();
    break;
  case 2:
    (void)reader.readInteger();
    break;
  case 3:
    (void)kv::ReadBinaryBlock(reader, buffer, sizeof buffer);
    break;
  case 4:
    (void)reader.readFloat();
    break;
  case 5:
    (void)reader.readString();
    break;
  case 6:
    (void)reader.readDate();
    break;
  case 7:
    (void)reader.readInt64();
    break;
  default:
    (void)reader.readBoolean();
    break;
  }
}

/// The read that matches a tag; integer tags alternate between a plain read
/// and a binary block.
int kindForTag(kv::TValueType tag, int step) {
  using kv::TValueType;
  switch (tag) {
  case TValueType::vaNull:
    return 0;
  case TValueType::vaList:
    return 1;
  case TValueType::vaInt8:
  case TValueType::vaInt16:
  case TValueType::vaInt32:
    return step % 2 ? 3 : 2;
  case TValueType::vaExtended:
    return 4;
  case TValueType::vaString:
  case TValueType::vaLString:
  case TValueType::vaWString:
  case TValueType::vaUTF8String:
    return 5;
  case TValueType::vaDate:
    return 6;
  case TValueType::vaInt64:
    return 7;
  default:
    return 8; // Boolean: consumes any tag
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const bool ignoreTags = size > 0 && (data[size - 1] & 0x80) != 0;
  try {
    kv::TLongNameReader reader(bytes, QStringLiteral("input.sys"));
    (void)reader.headerName();
    (void)reader.headerDate();
    for (auto field : {kv::hfFileType, kv::hfReserved, kv::hfMajor, kv::hfMinor, kv::hfBuild})
      (void)reader.headerValue(field);

    std::uint8_t buffer[64];
    for (int step = 0; reader.position() < reader.size(); ++step) {
      const qint64 before = reader.position();
      try {
        const int kind = ignoreTags ? data[before] % 9 : kindForTag(reader.nextValue(), step);
        (void)reader.endOfList();
        readOne(reader, kind, buffer);
      } catch (const kv::EReadError &) {
        // Skip one byte and go on, so later values are read too.
      }
      if (reader.position() == before && reader.position() < reader.size())
        (void)reader.readBoolean();
    }
  } catch (const kv::Exception &) {
  }
  return 0;
}
