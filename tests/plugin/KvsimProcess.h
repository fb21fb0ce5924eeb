#pragma once
// kvsim as a child process on its pseudo-terminal, registered as a COM port
// in the test's settings.ini, for the plug-in tests that talk to a logger.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest {

class KvsimProcess {
public:
  /// Starts kvsim with the arguments and "--com port"; error() tells why it did not start.
  KvsimProcess(const QStringList &args, int port);
  ~KvsimProcess();
  KvsimProcess(const KvsimProcess &) = delete;
  KvsimProcess &operator=(const KvsimProcess &) = delete;

  const QString &error() const { return error_; }
  const QString &path() const { return path_; }
  /// Ends kvsim with SIGTERM (so --save-on-exit writes its file); true when it ended.
  bool stop();
  QString errors();

  /// The memory kvsim builds from these arguments, written by itself.
  static QByteArray builtImage(const QStringList &args, const QString &file);

private:
  QProcess process_;
  QString path_;
  QString error_;
};

} // namespace kvtest
