#include "SysfsFixture.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

namespace kvtest {

SysfsFixture::SysfsFixture() {
  const char *previous = std::getenv("KVD2XX_SYSFS_ROOT");
  hadPrevious_ = previous != nullptr;
  previousRoot_ = previous ? QByteArray(previous) : QByteArray();
  QDir(root()).mkpath(QStringLiteral("class/tty"));
  qputenv("KVD2XX_SYSFS_ROOT", root().toLocal8Bit());
}

SysfsFixture::~SysfsFixture() {
  if (hadPrevious_)
    qputenv("KVD2XX_SYSFS_ROOT", previousRoot_);
  else
    qunsetenv("KVD2XX_SYSFS_ROOT");
}

QString SysfsFixture::usbFolder(const QString &tty) const {
  return root() + QStringLiteral("/devices/pci0000:00/usb1/1-") + tty;
}

void SysfsFixture::addAdapter(const QString &tty, const UsbStrings &strings, const QString &driver) {
  const QString usb = usbFolder(tty);
  const QString port = usb + QStringLiteral("/1-0:1.0/") + tty;
  QDir().mkpath(port);
  const QString drivers = root() + QStringLiteral("/bus/usb-serial/drivers/") + driver;
  QDir().mkpath(drivers);
  QFile::link(drivers, port + QStringLiteral("/driver"));
  writeFile(usb + QStringLiteral("/idVendor"), "0403\n");
  writeFile(usb + QStringLiteral("/idProduct"), "6001\n");
  if (strings.product)
    writeFile(usb + QStringLiteral("/product"), *strings.product + '\n');
  if (strings.manufacturer)
    writeFile(usb + QStringLiteral("/manufacturer"), *strings.manufacturer + '\n');
  if (strings.serial)
    writeFile(usb + QStringLiteral("/serial"), *strings.serial + '\n');
  const QString classFolder = root() + QStringLiteral("/class/tty/") + tty;
  QDir().mkpath(classFolder);
  QFile::link(port, classFolder + QStringLiteral("/device"));
}

void SysfsFixture::addUnreadableAdapter(const QString &tty) {
  addAdapter(tty, UsbStrings{});
  QDir().mkpath(usbFolder(tty) + QStringLiteral("/product"));
}

void SysfsFixture::setDeviceName(const QString &tty, const QString &devName) {
  writeFile(root() + QStringLiteral("/class/tty/") + tty + QStringLiteral("/uevent"),
            "MAJOR=188\nMINOR=0\nDEVNAME=" + devName.toLocal8Bit() + '\n');
}

void SysfsFixture::removeAdapter(const QString &tty) {
  QDir(root() + QStringLiteral("/class/tty/") + tty).removeRecursively();
  QDir(usbFolder(tty)).removeRecursively();
}

UsbStrings loggerStrings(const QByteArray &description, const QByteArray &serial) {
  return UsbStrings{description, QByteArray("Varda"), serial};
}

} // namespace kvtest
