#pragma once
// A pseudo-terminal pair for serial-port tests: the port under test opens the
// slave through a COM number registered in settings.ini, the test plays the
// device on the master side.

#include <QByteArray>
#include <QString>
#include <functional>

namespace kvtest {

class PseudoTerminal {
public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  /// The slave device, e.g. /dev/pts/3.
  const QString &slavePath() const { return slavePath_; }
  /// Sends bytes to the port under test.
  void send(const QByteArray &bytes);
  /// Collects what the port has sent until count bytes are there or the
  /// time-out passes; lets the event loop run meanwhile when asked to.
  QByteArray receive(int count, int timeoutMs = 10000, bool processEvents = true);
  /// Bytes received so far without waiting.
  QByteArray receiveAvailable();
  /// Closes the master side, as when a USB adapter is pulled out.
  void hangUp();

private:
  int master_ = -1;
  QString slavePath_;
};

/// Writes "COMn=path" to the section "Ports" of settings.ini.
void registerComPort(int port, const QString &path);
/// Removes the section "Ports" from settings.ini.
void clearComPorts();

/// Runs the event loop until the condition holds or the time-out passes;
/// returns the condition's last value.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000);

/// Bytes waiting in a descriptor's input queue.
int inputQueued(int fd);
/// Waits, without running the event loop, until a descriptor's input queue
/// holds count bytes; so a test can place bytes before the port sees them.
bool waitQueued(int fd, int count, int timeoutMs = 10000);

} // namespace kvtest
