#include "plugin/TComPortList.h"

#include "plugin/ComPortTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

namespace kv {

namespace {

constexpr int kFixedPorts = 96;
/// How far up from a tty's device folder its USB device or driver is looked for.
constexpr int kSysfsLevels = 4;

QString readSysfsText(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QString();
  return QString::fromUtf8(file.read(512)).trimmed();
}

} // namespace

void TComPortList::setServiceFilter(const QStringList &services) {
  serviceFilter_ = services;
  serviceFilter_.sort(Qt::CaseInsensitive);
}

QString TComPortList::nodePath(const QString &device) const {
  if (device.startsWith(QLatin1String("/dev/")))
    return deviceRoot_ + device.mid(4);
  return device;
}

QString TComPortList::sysfsFolder(const QString &device) const {
  if (!device.startsWith(QLatin1String("/dev/")))
    return QString();
  const QString name = device.mid(5);
  if (name.isEmpty() || name.contains(QLatin1Char('/')))
    return QString();
  const QString folder = sysfsRoot_ + QStringLiteral("/class/tty/") + name;
  return QFileInfo(folder).isDir() ? folder : QString();
}

bool TComPortList::present(const QString &device) const {
  if (!QFileInfo::exists(nodePath(device)))
    return false;
  // The serial core keeps a node for every line, also where no UART answers (type 0).
  const QString folder = sysfsFolder(device);
  if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/type")))
    return readSysfsText(folder + QStringLiteral("/type")) != QLatin1String("0");
  return true;
}

QString TComPortList::driverName(const QString &device) const {
  const QString folder = sysfsFolder(device);
  if (folder.isEmpty())
    return device.startsWith(QLatin1String("/dev/pts/")) ? QStringLiteral("pty") : QStringLiteral("tty");
  const QString start = QFileInfo(folder + QStringLiteral("/device")).canonicalFilePath();
  if (start.isEmpty())
    return QStringLiteral("tty");
  QDir dir(start);
  for (int level = 0; level < kSysfsLevels && !dir.isRoot(); ++level) {
    const QString target = QFile::symLinkTarget(dir.filePath(QStringLiteral("driver")));
    const QString name = QFileInfo(target).fileName();
    // "port" is the serial core's own layer; the hardware's driver sits above it.
    if (!name.isEmpty() && name != QLatin1String("port"))
      return name;
    if (!dir.cdUp())
      break;
  }
  return QStringLiteral("tty");
}

QString TComPortList::usbProduct(const QString &device) const {
  const QString folder = sysfsFolder(device);
  if (folder.isEmpty())
    return QString();
  const QString start = QFileInfo(folder + QStringLiteral("/device")).canonicalFilePath();
  if (start.isEmpty())
    return QString();
  QDir dir(start);
  for (int level = 0; level < kSysfsLevels && !dir.isRoot(); ++level) {
    if (QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))) ||
        QFileInfo::exists(dir.filePath(QStringLiteral("product"))))
      return readSysfsText(dir.filePath(QStringLiteral("product")));
    if (!dir.cdUp())
      break;
  }
  return QString();
}

void TComPortList::Refresh() {
  entries_.clear();
  std::map<int, QString> devices;
  for (int port = 1; port <= kFixedPorts; ++port)
    devices[port] = fixedComPortDevice(port);
  const std::map<int, QString> configured = configuredComPorts();
  for (const auto &[port, device] : configured)
    devices[port] = device;

  int style = displayStyle_ & (kShowPortName | kShowFriendlyName);
  if (style == 0)
    style = kShowPortName;
  for (const auto &[port, device] : devices) {
    const bool isConfigured = configured.count(port) > 0;
    if (presentOnly_ ? !present(device) : !isConfigured && !QFileInfo::exists(nodePath(device)))
      continue;
    TPortInfo info;
    info.PortNumber = port;
    info.PortName = QStringLiteral("COM%1").arg(port);
    info.Device = device;
    info.ServiceName = driverName(device);
    if (info.ServiceName.isEmpty() ||
        (!serviceFilter_.isEmpty() && !serviceFilter_.contains(info.ServiceName, Qt::CaseInsensitive)))
      continue;
    info.FriendlyName = info.PortName + QStringLiteral(" - ") + device;
    const QString product = usbProduct(device);
    if (!product.isEmpty())
      info.FriendlyName += QStringLiteral(" (") + product + QLatin1Char(')');
    QString text;
    if (style == (kShowPortName | kShowFriendlyName))
      text = QStringLiteral("%1, %2").arg(info.PortName, info.FriendlyName);
    else if (style == kShowFriendlyName)
      text = info.FriendlyName;
    else
      text = info.PortName;
    entries_.push_back(Entry{text, info});
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry &a, const Entry &b) { return a.info.PortNumber < b.info.PortNumber; });
}

int TComPortList::IndexOfPort(int port) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].info.PortNumber == port)
      return static_cast<int>(i);
  return -1;
}

void TComPortList::Delete(int index) {
  if (index >= 0 && index < Count())
    entries_.erase(entries_.begin() + index);
}

} // namespace kv
