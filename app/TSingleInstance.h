#pragma once
// One running copy per user: the first copy listens on a local socket named
// after the user and the settings folder; a later copy hands its command-line
// parameters to it and ends. The running copy receives them through
// OnParameters and brings its window to the front.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace kv {

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  explicit TSingleInstance(QObject *parent = nullptr);
  ~TSingleInstance() override;

  /// Per user and per settings folder, so that test runs with private
  /// settings folders do not meet each other or the user's own copy.
  static QString serverName();

  /// Hands the parameters to a running copy; true when one took them.
  static bool sendToRunning(const QStringList &parameters, int timeoutMs = 3000);

  /// Starts listening (a stale socket of a crashed copy is removed); false on failure.
  bool listen();
  bool listening() const;

  std::function<void(const QStringList &parameters)> OnParameters;

private:
  void acceptConnection();

  QLocalServer *server_;
};

} // namespace kv
