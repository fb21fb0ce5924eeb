#include "plugin/PortAccess.h"

#include <algorithm>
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

} // namespace kv
