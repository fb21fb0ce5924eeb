#pragma once
// Helpers the fuzz targets share: a scratch file per process (in memory where
// /dev/shm exists, removed at exit), writing the input to it, and running a
// step whose kv::Exception is an expected outcome.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <unistd.h>

namespace kvfuzz {

/// A file named <stem>_<pid><extension> in /dev/shm (or the temp folder),
/// removed when the program ends.
class ScratchFile {
public:
  ScratchFile(const char *stem, const char *extension) {
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    path_ = QStringLiteral("%1/%2_%3%4").arg(folder, stem).arg(getpid()).arg(extension);
  }
  ~ScratchFile() { QFile::remove(path_); }
  const QString &path() const { return path_; }

  /// Replaces the file's content; false when it cannot be written.
  bool write(const QByteArray &bytes) const {
    QFile file(path_);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
  }
  /// True when the file still holds exactly these bytes.
  bool holds(const QByteArray &bytes) const {
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
  }

private:
  QString path_;
};

template <typename Action> void attempt(Action action) {
  try {
    action();
  } catch (const kv::Exception &) {
  }
}

inline QByteArray inputBytes(const std::uint8_t *data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace kvfuzz
