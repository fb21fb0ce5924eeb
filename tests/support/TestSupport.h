#pragma once
// Helpers shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>

class QWidget;

namespace kvtest {

/// Exit code of a test program whose tests passed except some that were skipped.
inline constexpr int kSkippedExitCode = 77;
/// True when running under continuous integration (the variable CI is set).
bool underCI();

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
/// Runs the action on the next modal window that opens (checked every 20 ms);
/// gives up after timeoutMs without one.
void onModal(std::function<void(QWidget *)> action, int timeoutMs = 20000);

/// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into the folder, so that a
/// test never touches the user's settings, and makes its "Measurements"
/// folder; answers that folder's path.
QString usePrivateHome(const TempDir &home);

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

/// Skips the test when an independent reader is missing; under CI, where the
/// scripts install every reader, the test fails instead.
#define KV_REQUIRE_READER(available, what)                                                                   \
  do {                                                                                                       \
    if (!(available)) {                                                                                      \
      if (kvtest::underCI())                                                                                 \
        FAIL() << (what) << " is missing, and CI is set";                                                    \
      GTEST_SKIP() << (what) << " is not installed";                                                         \
    }                                                                                                        \
  } while (false)
