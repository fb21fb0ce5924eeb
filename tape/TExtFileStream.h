#pragma once
// A tape or setup file: a file stream that begins with the 64-byte tape file
// header (magic "CDAK", header name, format version, kind), with the
// length-prefixed texts of the setup stream and the object operations that
// tell the setup code where in the file its payload lies.

#include "tape/TPagedFile.h"

#include <QString>
#include <array>
#include <cstdint>

namespace kv {

enum class TExtOpenMode {
  omRead,      ///< read-only, every kind of sharing allowed
  omReadWrite, ///< read and write, other writers refused
  omCreate,    ///< created or emptied
};

enum TFileKind { fkNone, fkLog, fkSetup };

class TExtFileStream {
public:
  static constexpr int kHeaderSize = 64;
  static constexpr int kHeaderNameSize = 40;
  static constexpr std::uint16_t kVersion20 = 512;
  static constexpr std::uint16_t kVersion30 = 768;

  /// Opens the file and reads (or, for an empty file, builds) the header;
  /// raises ELogFileError "Invalid file header!" when it is not a tape header.
  TExtFileStream(const QString &fileName, TExtOpenMode mode);
  /// Flushes the header when writable and closes; errors are swallowed (see close()).
  virtual ~TExtFileStream();
  TExtFileStream(const TExtFileStream &) = delete;
  TExtFileStream &operator=(const TExtFileStream &) = delete;

  /// Writes the header back (when writable) and everything cached, then closes the
  /// file; a write failure raises EWriteError. Further use of the stream is not allowed.
  virtual void close();
  /// Writes the header (when writable) and everything cached to the file, so that
  /// other programs see it; a write failure raises EWriteError.
  virtual void flush();
  bool isOpen() const { return file_.isOpen(); }
  /// Closes without writing anything (used when opening fails half-way).
  void discard() { file_.discard(); }

  /// Writes the 64 header bytes at offset 0 when writable; a write error is swallowed.
  void flushHeader() noexcept;

  TFileKind kind() const;
  void setKind(TFileKind kind);
  std::uint16_t formatVersion() const;
  void setFormatVersion(std::uint16_t version);
  /// 0: file name without folder; 1: folder with trailing separator;
  /// 2: title (bare name without extension from version 2.0 on, else the header name).
  QString name(int selector) const;
  const QString &fileName() const { return fileName_; }
  bool writable() const { return file_.writable(); }
  const std::array<std::uint8_t, kHeaderSize> &header() const { return header_; }

  // Sequential access at the stream position.
  std::int64_t size() const { return file_.size(); }
  std::int64_t position() const { return position_; }
  void seek(std::int64_t position) { position_ = position; }
  /// Reads up to count bytes; the part beyond the end of the file is zero-filled.
  /// Answers the number of bytes actually in the file.
  std::int64_t read(void *buffer, std::int64_t count);
  void write(const void *buffer, std::int64_t count);
  std::uint8_t readU8();
  std::uint16_t readU16();
  std::int32_t readI32();
  float readF32();
  void writeU8(std::uint8_t value);
  void writeU16(std::uint16_t value);
  void writeI32(std::int32_t value);
  void writeF32(float value);
  /// Setup-stream text: uint16 byte count, then Windows-1252 bytes without terminator.
  QString readText();
  /// Texts beyond 65535 bytes are cut.
  void writeText(const QString &text);

  /// Random access, not moving the stream position.
  std::int64_t readAt(std::int64_t offset, void *buffer, std::int64_t count) {
    return file_.readAt(offset, buffer, count);
  }
  void writeAt(std::int64_t offset, const void *buffer, std::int64_t count) {
    file_.writeAt(offset, buffer, count);
  }
  void truncate(std::int64_t size);

  /// File position of the payload of the newest object of the type, or <= 0
  /// when there is none; the stream is left at the payload.
  virtual std::int64_t locateObject(int type);
  /// Positions the stream to write a new payload of the type; false when it cannot.
  virtual bool beginObject(int type);
  /// Completes the object begun with beginObject().
  virtual void endObject(int type);

protected:
  /// Blocks of bytes completed later by a finisher (see TPagedFile).
  void setFinisher(TPagedFile::Finisher finisher) { file_.setFinisher(finisher); }
  void finishLater(std::int64_t offset, std::int64_t count) { file_.finishLater(offset, count); }

private:
  QString fileName_;
  TPagedFile file_;
  std::int64_t position_ = 0;
  std::array<std::uint8_t, kHeaderSize> header_{};
};

} // namespace kv
