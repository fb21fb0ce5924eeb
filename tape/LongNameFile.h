#pragma once
// Long-name files: the framing of every settings-like file that is not a tape
// (constants, presentations, time intervals, started loggers). A fixed
// 256-byte header (TFileHeader) is followed by a tagged value stream.

#include "platform/DateTime.h"

#include <QFile>
#include <QString>
#include <array>
#include <cstdint>

namespace kv {

enum THeaderField { hfFileType, hfReserved, hfMajor, hfMinor, hfBuild };

/// A four-letter file identifier as stored: its four ASCII bytes in reading
/// order, compared in memory as one little-endian 32-bit integer.
constexpr std::int32_t fileTypeId(const char (&letters)[5]) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3])) << 24);
}

/// Tags of the value stream.
enum class TValueType : std::uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};

/// The 256 header bytes, exactly as stored.
class TFileHeader {
public:
  static constexpr int kSize = 256;
  static constexpr int kMaxNameLength = 200;

  TFileHeader() { clear(); }
  void clear() { bytes_.fill(0); }

  /// hfFileType, hfReserved, hfMajor, hfMinor, hfBuild; any other selector answers 0.
  std::int32_t value(THeaderField field) const;
  void setValue(THeaderField field, std::int32_t value);
  /// The date of writing; stored plus 693594 when the major version is below 4.
  TDateTime date() const;
  void setDate(TDateTime date);
  QString name() const;
  /// Cut to 200 bytes of Windows-1252 text.
  void setName(const QString &name);

  bool magicsValid() const;
  void setMagics();

  std::array<std::uint8_t, kSize> &bytes() { return bytes_; }
  const std::array<std::uint8_t, kSize> &bytes() const { return bytes_; }

private:
  std::array<std::uint8_t, kSize> bytes_;
};

/// Reads a long-name file: the header at creation, then values in order.
/// A value of the wrong tag or a stream that ends early raises EReadError;
/// lengths and counts read from the file are checked against the bytes left
/// before anything is allocated. A header whose name length byte is above 200
/// is refused at open (EReadError), so headerName() never fails.
class TLongNameReader {
public:
  /// Opens for reading (others may read and write); wrong magics raise
  /// EFileFormatError "Bad file format"; a file shorter than the header EReadError.
  explicit TLongNameReader(const QString &fileName);
  /// Reads the bytes of a file already in memory; name stands for the file in messages.
  TLongNameReader(const QByteArray &bytes, const QString &name);
  ~TLongNameReader();
  TLongNameReader(const TLongNameReader &) = delete;
  TLongNameReader &operator=(const TLongNameReader &) = delete;

  const TFileHeader &header() const { return header_; }
  std::int32_t headerValue(THeaderField field) const { return header_.value(field); }
  TDateTime headerDate() const { return header_.date(); }
  QString headerName() const { return header_.name(); }

  /// The tag of the next value, without consuming it.
  TValueType nextValue();
  bool endOfList(); ///< next tag is 0 (not consumed)
  void readListBegin();
  void readListEnd();
  std::int32_t readInteger(); ///< tags 2, 3, 4
  std::int64_t readInt64();   ///< tags 2, 3, 4, 19
  double readFloat();         ///< tag 5, else an integer
  TDateTime readDate();       ///< tag 17, else an integer (tags 2, 3, 4, 19)
  QString readString();       ///< tags 6, 12 (Windows-1252), 18 (UTF-16LE), 20 (UTF-8)
  bool readBoolean();         ///< tag 9 true; any other tag is consumed and means false
  /// Raw, untagged bytes; a short read raises EReadError.
  void readBytes(void *buffer, qint64 count);
  std::int32_t readRawInt32();

  qint64 position() const;
  qint64 size() const;
  const QString &fileName() const { return fileName_; }

private:
  std::uint8_t readTag();
  std::int64_t readIntegerPayload(std::uint8_t tag);
  /// Fails with EReadError unless count bytes are left in the file.
  void requireBytes(qint64 count);
  [[noreturn]] void failShortRead(qint64 wanted);
  [[noreturn]] void failWrongTag(std::uint8_t tag, const char *expected, qint64 tagPosition);
  void readHeader();

  QByteArray bytes_;
  qint64 position_ = 0;
  TFileHeader header_;
  QString fileName_;
  qint64 size_ = 0;
};

/// Writes a long-name file. Create backs up an existing file to ".BAK";
/// callers set the header fields, call writeHeader() once, then write values.
/// When the existing file cannot be moved to its ".BAK" name, creation fails
/// with EFCreateError and the existing file is left untouched.
class TLongNameWriter {
public:
  explicit TLongNameWriter(const QString &fileName);
  /// Flushes and closes; errors at this point are swallowed (call close() to see them).
  ~TLongNameWriter();
  TLongNameWriter(const TLongNameWriter &) = delete;
  TLongNameWriter &operator=(const TLongNameWriter &) = delete;

  void setHeaderValue(THeaderField field, std::int32_t value) { header_.setValue(field, value); }
  void setHeaderDate(TDateTime date) { header_.setDate(date); }
  void setHeaderName(const QString &name) { header_.setName(name); }
  const TFileHeader &header() const { return header_; }
  void writeHeader();

  void writeListBegin();
  void writeListEnd();
  void writeInteger(std::int64_t value); ///< smallest of tags 2, 3, 4; tag 19 beyond 32 bits
  void writeFloat(double value);         ///< always tag 5
  void writeDate(TDateTime value);       ///< tag 17
  void writeString(const QString &text); ///< tag 6 / 12 for ASCII, else tag 20 (UTF-8)
  void writeBoolean(bool value);         ///< tag 9 / 8
  void writeBytes(const void *buffer, qint64 count);
  void writeRawInt32(std::int32_t value);

  /// Flushes and closes the file; a failure raises EWriteError.
  void close();

  const QString &fileName() const { return fileName_; }
  /// The name an existing file is moved to before it is replaced: the
  /// extension changed to ".BAK" (added when there is none).
  static QString backupFileName(const QString &fileName);

private:
  void write(const void *buffer, qint64 count);
  void writeTag(TValueType tag);

  QFile file_;
  TFileHeader header_;
  QString fileName_;
};

/// The integer 10, an untagged int32 count n, then n raw bytes. Raises
/// EReadError "Binary data expected." without the 10 and EReadSizeError
/// "Binary data size mismatch." when n exceeds the capacity (or is negative).
qint64 ReadBinaryBlock(TLongNameReader &reader, void *buffer, qint64 capacity);
void WriteBinaryBlock(TLongNameWriter &writer, const void *buffer, qint64 count);

} // namespace kv
