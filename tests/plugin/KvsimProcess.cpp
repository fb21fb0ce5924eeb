#include "KvsimProcess.h"

#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>

namespace kvtest {

namespace {
const QString kProgram = QStringLiteral(KV_BIN_DIR "/kvsim");
}

KvsimProcess::KvsimProcess(const QStringList &args, int port) {
  if (!QFile::exists(kProgram)) {
    error_ = QStringLiteral("kvsim is not built: ") + kProgram;
    return;
  }
  process_.setProgram(kProgram);
  process_.setArguments(QStringList(args) << QStringLiteral("--com") << QString::number(port));
  process_.start();
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("kvsim did not start");
    return;
  }
  QElapsedTimer timer;
  timer.start();
  while (!process_.canReadLine() && timer.elapsed() < 15000)
    if (!process_.waitForReadyRead(200) && process_.state() != QProcess::Running)
      break;
  path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
  if (path_.isEmpty())
    error_ =
        QStringLiteral("kvsim gave no terminal: ") + QString::fromLocal8Bit(process_.readAllStandardError());
}

KvsimProcess::~KvsimProcess() {
  stop();
}

bool KvsimProcess::stop() {
  if (process_.state() == QProcess::NotRunning)
    return true;
  process_.terminate();
  if (process_.waitForFinished(10000))
    return true;
  process_.kill();
  process_.waitForFinished(2000);
  return false;
}

QString KvsimProcess::errors() {
  return QString::fromLocal8Bit(process_.readAllStandardError());
}

QByteArray KvsimProcess::builtImage(const QStringList &args, const QString &file) {
  QProcess process;
  process.start(kProgram, QStringList(args) << QStringLiteral("--save-image") << file);
  process.waitForFinished(20000);
  return readFile(file);
}

} // namespace kvtest
