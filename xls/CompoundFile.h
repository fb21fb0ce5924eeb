#pragma once
// The compound document (OLE2 structured storage) around a workbook stream,
// through libgsf: writing one named stream, and reading the workbook stream
// of a file (or the whole file when it is a plain record stream).

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

/// Where the writer's records go: a seekable byte stream.
class TXLSOutput {
public:
  virtual ~TXLSOutput() = default;
  virtual void write(const std::uint8_t *data, std::size_t size) = 0;
  virtual std::int64_t position() const = 0;
  /// Overwrites bytes already written at a position; the stream stays at its end.
  virtual void patch(std::int64_t position, const std::uint8_t *data, std::size_t size) = 0;
  /// Finishes the stream and its container.
  virtual void close() = 0;
};

/// A compound document on disk (created or replaced) holding one stream of the name.
std::unique_ptr<TXLSOutput> createCompoundOutput(const QString &fileName, const QString &streamName);

/// A seekable output in memory (tests, benchmarks).
class TMemoryXLSOutput : public TXLSOutput {
public:
  explicit TMemoryXLSOutput(std::vector<std::uint8_t> &bytes) : bytes_(bytes) { bytes_.clear(); }
  void write(const std::uint8_t *data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
  }
  std::int64_t position() const override { return static_cast<std::int64_t>(bytes_.size()); }
  void patch(std::int64_t position, const std::uint8_t *data, std::size_t size) override;
  void close() override {}

private:
  std::vector<std::uint8_t> &bytes_;
};

enum class TWorkbookStreamKind { wsPlain, wsBook, wsWorkbook };

/// The bytes of a workbook file's record stream: the stream "Book" or
/// "Workbook" of a compound document (the first of the two met), or the whole
/// file when it is no compound document. Raises kv::Exception with
/// "File is not a Excel Workbook" for a compound document without either,
/// EFOpenError when the file cannot be read.
std::vector<std::uint8_t> readWorkbookStream(const QString &fileName, TWorkbookStreamKind &kind);

} // namespace kv
