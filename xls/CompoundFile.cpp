#include "xls/CompoundFile.h"

#include "platform/Exceptions.h"

#include <QFile>

#include <cstring>

// glib names a field "signals", which Qt may define as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gsf/gsf.h>
#pragma pop_macro("signals")

namespace kv {

namespace {

/// Largest workbook stream read into memory.
constexpr gsf_off_t kMaxStreamSize = gsf_off_t(1) << 30;

QString takeError(GError *&error) {
  QString text;
  if (error) {
    text = QString::fromUtf8(error->message);
    g_error_free(error);
    error = nullptr;
  }
  return text;
}

/// Unreferences a GObject at the end of a scope.
template <class T> struct GRef {
  T *object = nullptr;
  explicit GRef(T *o) : object(o) {}
  ~GRef() {
    if (object)
      g_object_unref(object);
  }
  GRef(const GRef &) = delete;
  GRef &operator=(const GRef &) = delete;
};

class CompoundOutput : public TXLSOutput {
public:
  CompoundOutput(const QString &fileName, const QString &streamName) {
    gsf_init();
    GError *error = nullptr;
    sink_ = gsf_output_stdio_new(QFile::encodeName(fileName).constData(), &error);
    if (!sink_)
      throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, takeError(error)));
    outfile_ = gsf_outfile_msole_new(sink_);
    if (outfile_)
      stream_ = gsf_outfile_new_child(outfile_, streamName.toUtf8().constData(), FALSE);
    if (!outfile_ || !stream_) {
      release(false);
      throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(fileName));
    }
  }
  ~CompoundOutput() override { release(false); }

  // Records are small: they are collected and handed to the stream in blocks.
  void write(const std::uint8_t *data, std::size_t size) override {
    pending_.insert(pending_.end(), data, data + size);
    position_ += static_cast<std::int64_t>(size);
    if (pending_.size() >= kBlockSize)
      flush(false);
  }
  std::int64_t position() const override { return position_; }
  void patch(std::int64_t position, const std::uint8_t *data, std::size_t size) override {
    const std::int64_t pendingStart = position_ - static_cast<std::int64_t>(pending_.size());
    if (position >= pendingStart) {
      std::memcpy(pending_.data() + (position - pendingStart), data, size);
      return;
    }
    flush();
    if (!gsf_output_seek(stream_, position, G_SEEK_SET) || !gsf_output_write(stream_, size, data) ||
        !gsf_output_seek(stream_, 0, G_SEEK_END))
      fail();
  }
  void close() override {
    flush();
    if (!release(true))
      throw EWriteError(QStringLiteral("Error writing the workbook"));
  }

private:
  static constexpr std::size_t kBlockSize = 65536;

  /// Hands the collected bytes to the stream; without all, only whole blocks.
  void flush(bool all = true) {
    const std::size_t count = all ? pending_.size() : pending_.size() / kBlockSize * kBlockSize;
    if (count == 0)
      return;
    if (!gsf_output_write(stream_, count, pending_.data()))
      fail();
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  }

  [[noreturn]] void fail() {
    const GError *error = gsf_output_error(stream_);
    throw EWriteError(QStringLiteral("Error writing the workbook: %1")
                          .arg(error ? QString::fromUtf8(error->message) : QString()));
  }
  /// Closes stream, container and file; false when one of them failed.
  /// Without commit the file is left unfinished (a partial file).
  bool release(bool commit) {
    bool ok = true;
    if (stream_) {
      if (commit)
        ok = gsf_output_close(stream_) && ok;
      g_object_unref(stream_);
      stream_ = nullptr;
    }
    if (outfile_) {
      if (commit)
        ok = gsf_output_close(GSF_OUTPUT(outfile_)) && ok;
      g_object_unref(outfile_);
      outfile_ = nullptr;
    }
    if (sink_) {
      if (!gsf_output_is_closed(sink_))
        ok = gsf_output_close(sink_) && ok;
      g_object_unref(sink_);
      sink_ = nullptr;
    }
    return ok;
  }

  GsfOutput *sink_ = nullptr;
  GsfOutfile *outfile_ = nullptr;
  GsfOutput *stream_ = nullptr;
  std::int64_t position_ = 0;
  std::vector<std::uint8_t> pending_;
};

std::vector<std::uint8_t> readAll(GsfInput *input, const QString &fileName) {
  const gsf_off_t size = gsf_input_size(input);
  if (size < 0 || size > kMaxStreamSize)
    throw EReadError(QStringLiteral("File \"%1\" is too large").arg(fileName));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !gsf_input_read(input, static_cast<std::size_t>(size), bytes.data()))
    throw EReadError(QStringLiteral("Error reading file \"%1\"").arg(fileName));
  return bytes;
}

} // namespace

void TMemoryXLSOutput::patch(std::int64_t position, const std::uint8_t *data, std::size_t size) {
  if (position < 0 || static_cast<std::size_t>(position) + size > bytes_.size())
    throw EWriteError(QStringLiteral("Error writing the workbook"));
  std::memcpy(bytes_.data() + position, data, size);
}

std::unique_ptr<TXLSOutput> createCompoundOutput(const QString &fileName, const QString &streamName) {
  return std::make_unique<CompoundOutput>(fileName, streamName);
}

std::vector<std::uint8_t> readWorkbookStream(const QString &fileName, TWorkbookStreamKind &kind) {
  gsf_init();
  GError *error = nullptr;
  GRef<GsfInput> file(gsf_input_stdio_new(QFile::encodeName(fileName).constData(), &error));
  if (!file.object)
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, takeError(error)));
  static const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::uint8_t head[8] = {};
  const bool compound = gsf_input_size(file.object) >= 8 && gsf_input_read(file.object, 8, head) &&
                        std::memcmp(head, signature, 8) == 0;
  gsf_input_seek(file.object, 0, G_SEEK_SET);
  if (!compound) {
    kind = TWorkbookStreamKind::wsPlain;
    return readAll(file.object, fileName);
  }
  GRef<GsfInfile> document(gsf_infile_msole_new(file.object, &error));
  if (!document.object) {
    takeError(error);
    throw Exception(QStringLiteral("File is not a Excel Workbook"));
  }
  const int children = gsf_infile_num_children(document.object);
  for (int i = 0; i < children; ++i) {
    const char *name = gsf_infile_name_by_index(document.object, i);
    if (!name)
      continue;
    const bool book = std::strcmp(name, "Book") == 0;
    if (!book && std::strcmp(name, "Workbook") != 0)
      continue;
    GRef<GsfInput> stream(gsf_infile_child_by_index(document.object, i));
    if (!stream.object)
      break;
    kind = book ? TWorkbookStreamKind::wsBook : TWorkbookStreamKind::wsWorkbook;
    return readAll(stream.object, fileName);
  }
  throw Exception(QStringLiteral("File is not a Excel Workbook"));
}

} // namespace kv
