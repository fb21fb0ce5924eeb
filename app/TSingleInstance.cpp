#include "app/TSingleInstance.h"

#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace kv {

namespace {
/// The reply a running copy sends once it has the parameters.
constexpr char kAck = 'K';
/// Parameters larger than this are not a command line.
constexpr qint64 kMaxMessage = 1 << 20;
} // namespace

TSingleInstance::TSingleInstance(QObject *parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::acceptConnection);
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::serverName() {
  const QByteArray folder =
      QCryptographicHash::hash(appDataFolder().toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("kvlt-%1-%2").arg(getuid()).arg(QString::fromLatin1(folder.left(16)));
}

bool TSingleInstance::sendToRunning(const QStringList &parameters, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName());
  if (!socket.waitForConnected(timeoutMs))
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
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs))
    return false;
  // The running copy answers once it has read everything; a copy that is
  // just ending may close without answering.
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(timeoutMs))
      return false;
  }
  char reply = 0;
  return socket.read(&reply, 1) == 1 && reply == kAck;
}

bool TSingleInstance::listen() {
  const QString name = serverName();
  if (server_->listen(name))
    return true;
  // A socket file left by a copy that did not end cleanly; nobody answers on it.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(500))
    return false;
  QLocalServer::removeServer(name);
  return server_->listen(name);
}

bool TSingleInstance::listening() const {
  return server_->isListening();
}

void TSingleInstance::acceptConnection() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QPointer<TSingleInstance> self(this);
    connect(socket, &QLocalSocket::readyRead, this, [self, socket] {
      const QByteArray buffered = socket->peek(4);
      if (buffered.size() < 4)
        return;
      quint32 size = 0;
      {
        QDataStream in(buffered);
        in >> size;
      }
      if (size > kMaxMessage) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
        return;
      socket->read(4);
      const QByteArray payload = socket->read(size);
      QStringList parameters;
      QDataStream in(payload);
      in >> parameters;
      if (in.status() != QDataStream::Ok) {
        socket->abort();
        return;
      }
      socket->write(&kAck, 1);
      socket->flush();
      socket->disconnectFromServer();
      if (self && self->OnParameters)
        self->OnParameters(parameters);
    });
  }
}

} // namespace kv
