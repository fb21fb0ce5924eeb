#pragma once
// TComPortList: the COM ports present on the computer, for the settings
// dialog. Each entry carries a TPortInfo; the list is ordered by port number
// (COM10 after COM9). Devices come from the port table (ComPortTable.h);
// presence, driver and the USB product name from sysfs.

#include <QString>
#include <QStringList>
#include <vector>

namespace kv {

struct TPortInfo {
  int PortNumber = 0;
  QString PortName;     ///< "COM33"
  QString FriendlyName; ///< "COM33 - /dev/ttyUSB0 (Kalvor USB)"
  QString ServiceName;  ///< the kernel driver, e.g. "ftdi_sio"; "pty" for pseudo-terminals
  QString Device;       ///< "/dev/ttyUSB0"
};

class TComPortList {
public:
  /// DisplayStyle bits.
  static constexpr int kShowPortName = 1;
  static constexpr int kShowFriendlyName = 2;

  /// Clears the list and fills it with the ports found, ordered by number.
  void Refresh();

  int Count() const { return static_cast<int>(entries_.size()); }
  /// The display text of an entry.
  const QString &Strings(int index) const { return entries_.at(static_cast<std::size_t>(index)).text; }
  const TPortInfo &Ports(int index) const { return entries_.at(static_cast<std::size_t>(index)).info; }
  /// Index of the first entry with that port number, or -1.
  int IndexOfPort(int port) const;
  void Delete(int index);
  void Clear() { entries_.clear(); }

  /// Bit 1 port name, bit 2 friendly name, both "name, friendly name"; 0 is taken as 1.
  int DisplayStyle() const { return displayStyle_; }
  void setDisplayStyle(int value) { displayStyle_ = value; }
  /// Only ports whose device is there now (default); otherwise every device node of the table.
  bool PresentOnly() const { return presentOnly_; }
  void setPresentOnly(bool value) { presentOnly_ = value; }
  /// Driver names to keep (compared without case); empty keeps all.
  const QStringList &ServiceFilter() const { return serviceFilter_; }
  void setServiceFilter(const QStringList &services);

  /// Where device nodes and sysfs are looked for (tests point them at a fixture tree).
  void setDeviceRoot(const QString &folder) { deviceRoot_ = folder; }
  void setSysfsRoot(const QString &folder) { sysfsRoot_ = folder; }

private:
  struct Entry {
    QString text;
    TPortInfo info;
  };
  /// The node of a "/dev/..." device under the device root.
  QString nodePath(const QString &device) const;
  /// The sysfs class folder of a device, empty when it has none.
  QString sysfsFolder(const QString &device) const;
  bool present(const QString &device) const;
  QString driverName(const QString &device) const;
  QString usbProduct(const QString &device) const;

  std::vector<Entry> entries_;
  int displayStyle_ = kShowPortName;
  bool presentOnly_ = true;
  QStringList serviceFilter_;
  QString deviceRoot_ = QStringLiteral("/dev");
  QString sysfsRoot_ = QStringLiteral("/sys");
};

} // namespace kv
