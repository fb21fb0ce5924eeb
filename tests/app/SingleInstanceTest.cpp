// The single-instance socket: hand-over and answer, a stale socket file,
// refused messages, the private folder and the socket file's removal.

#include "app/TSingleInstance.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kv;

namespace {

/// Sets or clears an environment variable for the scope.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::optional<QByteArray> &value) : name_(name) {
    if (qEnvironmentVariableIsSet(name))
      previous_ = qgetenv(name);
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_)
      qputenv(name_, *previous_);
    else
      qunsetenv(name_);
  }

private:
  const char *name_;
  std::optional<QByteArray> previous_;
};

/// Runs sendToRunning on a thread while this thread serves the events.
bool sendServed(const QStringList &parameters) {
  std::atomic<bool> done{false};
  bool taken = false;
  std::thread sender([&] {
    taken = TSingleInstance::sendToRunning(parameters, 5000);
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  sender.join();
  return taken;
}

/// A raw client: sends the bytes and returns what comes back before the
/// other end closes, serving events meanwhile. With hangUp the client closes
/// at once instead, as a sender that gives up does.
QByteArray rawExchange(const QByteArray &bytes, bool hangUp = false) {
  const QByteArray path = QFile::encodeName(TSingleInstance::socketPath());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL), bytes.size());
  QByteArray reply;
  QElapsedTimer timer;
  timer.start();
  while (!hangUp && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10) == 1) {
      char chunk[64];
      const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
      if (count <= 0)
        break;
      reply.append(chunk, count);
    }
  }
  ::close(fd);
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return reply;
}

QByteArray header(quint32 size) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << size;
  return bytes;
}

class SingleInstance : public testing::Test {
protected:
  // The runtime folder is the test's own, so that nothing meets another run.
  void SetUp() override { ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700); }

  kvtest::TempDir runtime_;
  ScopedEnv env_{"XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path())};
};

} // namespace

TEST_F(SingleInstance, HandsTheParametersOverAndIsAnswered) {
  EXPECT_FALSE(TSingleInstance::sendToRunning({QStringLiteral("nobody listens")}, 500));
  TSingleInstance first;
  ASSERT_TRUE(first.listen());
  EXPECT_TRUE(first.listening());
  std::vector<QStringList> received;
  first.OnParameters = [&](const QStringList &parameters) { received.push_back(parameters); };

  const QStringList parameters = {QStringLiteral("/data/Kühlraum 1.!ld"), QStringLiteral("/data/b.kvp")};
  EXPECT_TRUE(sendServed(parameters));
  EXPECT_TRUE(sendServed({}));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], parameters);
  EXPECT_TRUE(received[1].isEmpty());

  // A second copy cannot listen while the first does.
  TSingleInstance second;
  EXPECT_FALSE(second.listen());
}

TEST_F(SingleInstance, SocketLiesInAPrivateFolderAndGoesWithTheCopy) {
  QString path;
  {
    TSingleInstance instance;
    ASSERT_TRUE(instance.listen());
    path = TSingleInstance::socketPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), runtime_.path());
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_FALSE(QFileInfo::exists(path));

  // A runtime folder others may enter is not used; the own folder under the
  // temporary folder is made private, even when it was left open.
  ::chmod(QFile::encodeName(runtime_.path()).constData(), 0755);
  kvtest::TempDir temp;
  ScopedEnv tmp("TMPDIR", QFile::encodeName(temp.path()));
  const QString own = temp.path() + QStringLiteral("/kvlt-%1").arg(::getuid());
  QDir().mkpath(own);
  ::chmod(QFile::encodeName(own).constData(), 0777);
  TSingleInstance instance;
  ASSERT_TRUE(instance.listen());
  EXPECT_EQ(QFileInfo(TSingleInstance::socketPath()).absolutePath(), own);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

TEST_F(SingleInstance, StaleSocketOfACrashedCopyIsReplaced) {
  // A socket file nobody answers on, as a copy that did not end leaves it.
  const QByteArray path = QFile::encodeName(TSingleInstance::socketPath());
  ASSERT_FALSE(path.isEmpty());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));

  TSingleInstance instance;
  ASSERT_TRUE(instance.listen());
  QStringList received;
  instance.OnParameters = [&](const QStringList &parameters) { received = parameters; };
  EXPECT_TRUE(sendServed({QStringLiteral("/x.!ld")}));
  EXPECT_EQ(received, QStringList({QStringLiteral("/x.!ld")}));
}

TEST_F(SingleInstance, RefusesOversizedDamagedAndUnfinishedMessages) {
  TSingleInstance instance;
  ASSERT_TRUE(instance.listen());
  int calls = 0;
  instance.OnParameters = [&](const QStringList &) { ++calls; };

  QByteArray oversized = header((1u << 20) + 1);
  oversized += QByteArray(64, 'x');
  QByteArray hugeCount = header(8);
  hugeCount += QByteArray("\x7f\xff\xff\xff"
                          "abcd",
                          8); // claims 2^31-1 strings
  QByteArray oddString = header(8);
  oddString += header(1) + header(3); // one string of an odd byte count
  struct Case {
    const char *what;
    QByteArray bytes;
    bool hangUp;
  };
  for (const Case &c : {Case{"over 1 MiB", oversized, false}, Case{"huge string count", hugeCount, false},
                        Case{"damaged string", oddString, false},
                        Case{"closed before complete", header(100) + QByteArray(10, '\0'), true}}) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(rawExchange(c.bytes, c.hangUp).isEmpty()) << "no answer";
    EXPECT_EQ(calls, 0);
  }
  // The copy still takes a proper message afterwards.
  EXPECT_EQ(rawExchange(header(4) + header(0)), QByteArray("K"));
  EXPECT_EQ(calls, 1);
}
