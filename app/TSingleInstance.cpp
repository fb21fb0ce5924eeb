#include "app/TSingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

/// The reply a running copy sends once it has the parameters.
constexpr char kAck = 'K';
/// Parameters larger than this are not a command line.
constexpr quint32 kMaxMessage = 1 << 20;

using Clock = std::chrono::steady_clock;

/// A socket that is closed when it goes.
class Socket {
public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

/// True when the folder exists (or, with create, was made), is a real folder
/// of this user and nobody else may enter it. A folder of this user that is
/// open to others is closed when create is set.
bool privateFolder(const QByteArray &path, bool create) {
  if (path.isEmpty())
    return false;
  if (create && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    return false;
  if ((info.st_mode & 077) != 0)
    return create && ::chmod(path.constData(), 0700) == 0;
  return true;
}

QByteArray socketFolder(bool create) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && runtime.startsWith('/') && privateFolder(runtime, false))
    return runtime;
  const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/kvlt-" +
                         QByteArray::number(static_cast<qulonglong>(::getuid()));
  return privateFolder(own, create) ? own : QByteArray();
}

QByteArray socketFileName(bool create) {
  const QByteArray folder = socketFolder(create);
  if (folder.isEmpty())
    return {};
  const QByteArray settings =
      QCryptographicHash::hash(appDataFolder().toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  return folder + "/kvlt-" + settings;
}

bool makeAddress(const QByteArray &path, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return true;
}

/// The other end of a connected socket runs as this user.
bool peerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials &&
         credentials.uid == ::getuid();
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

/// Waits until the socket is ready for the events; false on timeout or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, remainingMs(deadline));
    if (ready > 0)
      return (entry.revents & events) != 0;
    if (ready == 0 || errno != EINTR)
      return false;
  }
}

/// A non-blocking socket connected to the path, or none.
int connectTo(const QByteArray &path, Clock::time_point deadline) {
  sockaddr_un address{};
  if (!makeAddress(path, address))
    return -1;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0)
    return -1;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
    // A full backlog: the listener has not come round to accepting yet.
    if (errno != EAGAIN && errno != EINPROGRESS)
      return -1;
    int error = 0;
    socklen_t size = sizeof error;
    if (!waitFor(socket.get(), POLLOUT, deadline) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return -1;
  }
  return socket.release();
}

bool sendAll(int fd, const QByteArray &data, Clock::time_point deadline) {
  qsizetype sent = 0;
  while (sent < data.size()) {
    const ssize_t count =
        ::send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
    if (count > 0) {
      sent += count;
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLOUT, deadline))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

/// The state of one accepted connection until its message is complete.
struct Connection {
  explicit Connection(int fd) : socket(fd) {}
  Socket socket;
  QByteArray buffer;
  QSocketNotifier *notifier = nullptr;
};

/// Ends a connection; the notifier (and with it the connection) goes once
/// its signal has returned.
void dropConnection(Connection &connection) {
  if (connection.notifier) {
    connection.notifier->setEnabled(false);
    connection.notifier->deleteLater();
  }
  connection.socket.reset();
}

enum class ReadResult { NeedMore, Complete, Refused };

/// The string list of a message. The count is checked against the bytes
/// there are (every string takes at least four), so that a damaged count
/// cannot make the list reserve gigabytes.
bool readParameters(const QByteArray &payload, QStringList &parameters) {
  QDataStream in(payload);
  quint32 count = 0;
  in >> count;
  if (in.status() != QDataStream::Ok || count > static_cast<quint32>(payload.size() / 4))
    return false;
  parameters.clear();
  parameters.reserve(static_cast<qsizetype>(count));
  for (quint32 i = 0; i < count; ++i) {
    QString parameter;
    in >> parameter;
    if (in.status() != QDataStream::Ok)
      return false;
    parameters << parameter;
  }
  return in.atEnd();
}

/// Reads what has arrived; Complete with the parameters once the message is whole.
ReadResult readMessage(Connection &connection, QStringList &parameters) {
  char chunk[16384];
  for (;;) {
    const ssize_t count = ::recv(connection.socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    if (count <= 0)
      return ReadResult::Refused; // closed before the message was whole
    connection.buffer.append(chunk, count);
    if (connection.buffer.size() >= 4) {
      quint32 size = 0;
      QDataStream header(connection.buffer.left(4));
      header >> size;
      if (size > kMaxMessage)
        return ReadResult::Refused;
      if (connection.buffer.size() >= 4 + static_cast<qsizetype>(size))
        return readParameters(connection.buffer.mid(4, size), parameters) ? ReadResult::Complete
                                                                          : ReadResult::Refused;
    }
  }
  return ReadResult::NeedMore;
}

} // namespace

TSingleInstance::TSingleInstance(QObject *parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() {
  if (listenFd_ < 0)
    return;
  delete listenNotifier_;
  ::close(listenFd_);
  // The file is removed only while it is still the one this copy made.
  struct stat info {};
  if (::lstat(boundPath_.constData(), &info) == 0 && info.st_ino == boundInode_)
    ::unlink(boundPath_.constData());
}

QString TSingleInstance::socketPath() {
  return QFile::decodeName(socketFileName(false));
}

bool TSingleInstance::sendToRunning(const QStringList &parameters, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const QByteArray path = socketFileName(false);
  if (path.isEmpty())
    return false;
  Socket socket(connectTo(path, deadline));
  if (socket.get() < 0 || !peerIsThisUser(socket.get()))
    return false;
  QByteArray payload;
  {
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << parameters;
  }
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out << static_cast<quint32>(payload.size());
  }
  message += payload;
  if (!sendAll(socket.get(), message, deadline))
    return false;
  // The running copy answers once it has read everything; a copy that is
  // just ending may close without answering.
  char reply = 0;
  for (;;) {
    if (!waitFor(socket.get(), POLLIN, deadline))
      return false;
    const ssize_t count = ::recv(socket.get(), &reply, 1, MSG_DONTWAIT);
    if (count == 1)
      return reply == kAck;
    if (count == 0 || (errno != EINTR && errno != EAGAIN))
      return false;
  }
}

bool TSingleInstance::listen() {
  if (listenFd_ >= 0)
    return true;
  const QByteArray path = socketFileName(true);
  sockaddr_un address{};
  if (!makeAddress(path, address))
    return false;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0)
    return false;
  const auto bindSocket = [&] {
    return ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  };
  if (!bindSocket()) {
    if (errno != EADDRINUSE)
      return false;
    // A socket file is there: a running copy answers on it, the file of a
    // copy that did not end cleanly does not.
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
      return false;
    if (Socket probe(connectTo(path, Clock::now() + std::chrono::milliseconds(500))); probe.get() >= 0)
      return false;
    ::unlink(path.constData());
    if (!bindSocket())
      return false;
  }
  struct stat bound {};
  if (::listen(socket.get(), 16) != 0 || ::lstat(path.constData(), &bound) != 0) {
    ::unlink(path.constData());
    return false;
  }
  listenFd_ = socket.release();
  boundPath_ = path;
  boundInode_ = bound.st_ino;
  listenNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
  connect(listenNotifier_, &QSocketNotifier::activated, this, &TSingleInstance::acceptConnections);
  return true;
}

void TSingleInstance::acceptConnections() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    auto connection = std::make_shared<Connection>(fd);
    if (!peerIsThisUser(fd))
      continue; // another user's program: closed unread
    connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QPointer<TSingleInstance> self(this);
    connect(connection->notifier, &QSocketNotifier::activated, this, [self, connection] {
      if (connection->socket.get() < 0)
        return;
      QStringList parameters;
      const ReadResult result = readMessage(*connection, parameters);
      if (result == ReadResult::NeedMore)
        return;
      if (result == ReadResult::Complete)
        ::send(connection->socket.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      dropConnection(*connection);
      if (result == ReadResult::Complete && self && self->OnParameters)
        self->OnParameters(parameters);
    });
  }
}

} // namespace kv
