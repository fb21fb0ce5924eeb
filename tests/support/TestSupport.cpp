#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>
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

void onModal(std::function<void(QWidget *)> action, int timeoutMs) {
  auto *timer = new QTimer;
  auto elapsed = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, action, elapsed, timeoutMs] {
    *elapsed += 20;
    if (QWidget *modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    } else if (*elapsed > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(20);
}

QString usePrivateHome(const TempDir &home) {
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", home.file(QStringLiteral("data")).toLocal8Bit().constData(), 1);
  const QString measurements = home.file(QStringLiteral("Measurements"));
  QDir().mkpath(measurements);
  return measurements;
}

} // namespace kvtest
