#pragma once
// Whether the user may open a serial device. On Linux serial devices belong
// to a group (usually "dialout"); a user outside it sees the port but cannot
// open it. The settings dialog says so beside such a port.

#include <QString>
#include <sys/types.h>
#include <vector>

namespace kv {

/// Whether a user with these ids may read and write a device with this mode and owner.
bool MayOpenDevice(mode_t mode, uid_t owner, gid_t group, uid_t user, const std::vector<gid_t> &userGroups);

/// The note shown beside a port the running user may not open, e.g.
/// "no access: join the group dialout"; empty when the device can be opened
/// or is not there.
QString PortAccessNote(const QString &device);

} // namespace kv
