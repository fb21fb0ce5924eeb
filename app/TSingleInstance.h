#pragma once
// One running copy per user: the first copy listens on a local socket named
// after the user and the settings folder; a later copy hands its command-line
// parameters to it and ends. The running copy receives them through
// OnParameters and brings its window to the front.
//
// The socket is a plain Unix stream socket in a folder only the user can
// enter; both sides also check that the other end belongs to the same user.
// A message is a 4-byte big-endian length and the parameters as a
// QDataStream string list; the running copy answers one byte once it has
// them. Messages over 1 MiB are refused.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QSocketNotifier;

namespace kv {

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  explicit TSingleInstance(QObject *parent = nullptr);
  ~TSingleInstance() override;

  /// The socket's file name: per user (in $XDG_RUNTIME_DIR, else in a private
  /// folder under the temporary folder) and per settings folder, so that test
  /// runs with private settings folders do not meet each other or the user's
  /// own copy. Empty when no private folder can be had.
  static QString socketPath();

  /// Hands the parameters to a running copy; true when one took them.
  static bool sendToRunning(const QStringList &parameters, int timeoutMs = 3000);

  /// Starts listening (a stale socket of a crashed copy is removed); false on
  /// failure, among others when another copy already listens.
  bool listen();
  bool listening() const { return listenFd_ >= 0; }

  std::function<void(const QStringList &parameters)> OnParameters;

private:
  void acceptConnections();

  int listenFd_ = -1;
  QSocketNotifier *listenNotifier_ = nullptr;
  /// The socket file this copy made, and its inode: only that one is removed at the end.
  QByteArray boundPath_;
  unsigned long boundInode_ = 0;
};

} // namespace kv
