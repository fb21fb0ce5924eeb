#include "plugin/PortAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

bool MayOpenDevice(mode_t mode, uid_t owner, gid_t group, uid_t user, const std::vector<gid_t> &userGroups) {
  if (user == 0)
    return true;
  const mode_t readWrite = S_IRUSR | S_IWUSR;
  if (user == owner)
    return (mode & readWrite) == readWrite;
  if (std::find(userGroups.begin(), userGroups.end(), group) != userGroups.end())
    return (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return (mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
}

QString PortAccessNote(const QString &device) {
  struct stat info {};
  if (device.isEmpty() || ::stat(device.toLocal8Bit().constData(), &info) != 0)
    return QString();
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<std::size_t>(std::max(0, count)));
  groups.push_back(::getegid());
  if (MayOpenDevice(info.st_mode, info.st_uid, info.st_gid, ::geteuid(), groups))
    return QString();
  QString groupName = QString::number(info.st_gid);
  if (const group *entry = ::getgrgid(info.st_gid))
    groupName = QString::fromLocal8Bit(entry->gr_name);
  return QStringLiteral("no access: join the group %1").arg(groupName);
}

QString PortOpenReason(int error, const QString &group) {
  switch (error) {
  case ENOENT:
  case ENODEV:
  case ENXIO:
    return QStringLiteral("No such device: plug in the logger or its USB adapter, or choose another port.");
  case EACCES:
  case EPERM: {
    const QString who = group.isEmpty() ? QStringLiteral("of serial devices (usually dialout)") : group;
    return QStringLiteral("Permission denied: join the group %1 (sudo usermod -aG %2 $USER, then log in "
                          "again) or have a device rule (udev) installed that grants access.")
        .arg(who, group.isEmpty() ? QStringLiteral("dialout") : group);
  }
  case EBUSY:
  case EAGAIN:
    return QStringLiteral("The port is busy: another program is using it.");
  case ENOTTY:
    return QStringLiteral("The device is not a serial port.");
  case 0:
    return QStringLiteral("No device belongs to this port number.");
  default:
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
  }
}

QString PortOpenFailure(const QString &device, int error) {
  QString group;
  struct stat info {};
  if (!device.isEmpty() && ::stat(device.toLocal8Bit().constData(), &info) == 0) {
    if (const struct group *entry = ::getgrgid(info.st_gid))
      group = QString::fromLocal8Bit(entry->gr_name);
  }
  return QStringLiteral("Cannot open port '%1'\n%2").arg(device, PortOpenReason(error, group));
}

} // namespace kv
