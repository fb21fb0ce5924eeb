#pragma once
// A small sysfs tree with FTDI adapters for libkvd2xx.so: each adapter is a
// USB device folder with its strings, an interface folder and a usb-serial
// port bound to a driver, reached from class/tty/<tty>/device as in the
// kernel's tree. KVD2XX_SYSFS_ROOT points the library at it while the fixture
// lives.

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kvtest {

struct UsbStrings {
  std::optional<QByteArray> product;
  std::optional<QByteArray> manufacturer;
  std::optional<QByteArray> serial;
};

class SysfsFixture {
public:
  SysfsFixture();
  ~SysfsFixture();
  SysfsFixture(const SysfsFixture &) = delete;
  SysfsFixture &operator=(const SysfsFixture &) = delete;

  QString root() const { return dir_.path(); }
  /// Adds an adapter on a tty ("ttyUSB0") bound to driver.
  void addAdapter(const QString &tty, const UsbStrings &strings,
                  const QString &driver = QStringLiteral("ftdi_sio"));
  /// Adds an adapter whose description cannot be read (its attribute is not a file).
  void addUnreadableAdapter(const QString &tty);
  void removeAdapter(const QString &tty);
  /// Gives a tty another device file (the kernel's DEVNAME, relative to /dev).
  void setDeviceName(const QString &tty, const QString &devName);

private:
  QString usbFolder(const QString &tty) const;
  TempDir dir_;
  QByteArray previousRoot_;
  bool hadPrevious_ = false;
};

/// The standard strings of a logger adapter with that description.
UsbStrings loggerStrings(const QByteArray &description, const QByteArray &serial = "KV000123");

} // namespace kvtest
