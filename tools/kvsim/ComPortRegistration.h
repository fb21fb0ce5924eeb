#pragma once
// Registers the simulator's pseudo-terminal as a COM port number in the
// "Ports" section of the settings file (COMn=/dev/pts/N), so the plug-in
// finds it like any other port, and removes the entry again.

#include <QString>

namespace kvsim {

class ComPortRegistration {
public:
  /// Writes COMn=path. An entry for the number that points elsewhere is
  /// refused (std::runtime_error), unless it names a pseudo-terminal that no
  /// longer exists (left behind by a simulator that was killed).
  ComPortRegistration(const QString &settingsFile, int number, const QString &path);
  ~ComPortRegistration();
  ComPortRegistration(const ComPortRegistration &) = delete;
  ComPortRegistration &operator=(const ComPortRegistration &) = delete;

  QString key() const { return QStringLiteral("COM%1").arg(number_); }
  /// Removes the entry when it still holds this path; safe to call twice.
  void release();

private:
  QString settingsFile_;
  int number_;
  QString path_;
  bool registered_ = false;
};

} // namespace kvsim
