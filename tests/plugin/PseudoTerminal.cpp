#include "tests/plugin/PseudoTerminal.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "plugin/ComPortTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kvtest {

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << errno;
    return;
  }
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "ptsname_r failed";
    return;
  }
  slavePath_ = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0)
    ::close(master_);
}

void PseudoTerminal::hangUp() {
  if (master_ >= 0)
    ::close(master_);
  master_ = -1;
}

void PseudoTerminal::send(const QByteArray &bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "write to the pseudo-terminal failed: " << errno;
      return;
    } else {
      pollfd watch{master_, POLLOUT, 0};
      poll(&watch, 1, 100);
    }
  }
}

QByteArray PseudoTerminal::receiveAvailable() {
  QByteArray result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0)
      break;
    result.append(buffer, n);
  }
  return result;
}

QByteArray PseudoTerminal::receive(int count, int timeoutMs, bool processEvents) {
  QByteArray result;
  QElapsedTimer clock;
  clock.start();
  while (result.size() < count && clock.elapsed() < timeoutMs) {
    result += receiveAvailable();
    if (result.size() >= count)
      break;
    if (processEvents)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd watch{master_, POLLIN, 0};
    poll(&watch, 1, 5);
  }
  return result;
}

void registerComPort(int port, const QString &path) {
  kv::TIniFile(kv::settingsFileName())
      .writeString(QLatin1String(kv::kPortsSection), QStringLiteral("COM%1").arg(port), path);
}

void clearComPorts() {
  kv::TIniFile(kv::settingsFileName()).eraseSection(QLatin1String(kv::kPortsSection));
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs)
      return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

int inputQueued(int fd) {
  int queued = 0;
  if (ioctl(fd, FIONREAD, &queued) != 0)
    return -1;
  return queued;
}

bool waitQueued(int fd, int count, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (inputQueued(fd) != count) {
    if (clock.elapsed() > timeoutMs)
      return false;
    QThread::usleep(200);
  }
  return true;
}

} // namespace kvtest
