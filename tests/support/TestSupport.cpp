#include "tests/support/TestSupport.h"

#include <QFile>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace kvtest {

TempDir::TempDir() {
  if (!dir_.isValid())
    throw std::runtime_error("cannot create a temporary folder");
}

QByteArray readFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

ScopedTimeZone::ScopedTimeZone(const char *zone) {
  const char *old = getenv("TZ");
  hadPrevious_ = old != nullptr;
  if (old)
    previous_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (hadPrevious_)
    setenv("TZ", previous_.constData(), 1);
  else
    unsetenv("TZ");
  tzset();
}

bool underCI() {
  const char *ci = getenv("CI");
  return ci && *ci && QByteArray(ci) != "0" && QByteArray(ci).toLower() != "false";
}

} // namespace kvtest
