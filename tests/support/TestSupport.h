#pragma once
// Helpers shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kvtest {

/// A temporary folder removed with the object; path() ends without a slash.
class TempDir {
public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString &name) const { return dir_.filePath(name); }

private:
  QTemporaryDir dir_;
};

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
/// Runs a function with TZ set, restoring the previous zone afterwards.
class ScopedTimeZone {
public:
  explicit ScopedTimeZone(const char *zone);
  ~ScopedTimeZone();

private:
  QByteArray previous_;
  bool hadPrevious_;
};

} // namespace kvtest
