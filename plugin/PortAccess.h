#pragma once
// Whether the user may open a serial device. On Linux serial devices belong
// to a group (usually "dialout"); a user outside it sees the port but cannot
// open it. The settings dialog says so beside such a port, and a port that
// fails to open says why.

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

/// Why a serial device could not be opened, in one line for the user, from
/// the system's error number; group is the device's group, named in the hint
/// for a permission failure (empty when unknown).
QString PortOpenReason(int error, const QString &group);

/// The message of a port that could not be opened: "Cannot open port '...'"
/// and, on a second line, the reason (PortOpenReason, with the device's
/// group looked up).
QString PortOpenFailure(const QString &device, int error);

} // namespace kv
