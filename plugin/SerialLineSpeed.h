#pragma once
// Line speeds that the classic termios interface has no constant for.

namespace kv {

/// Sets any bits-per-second rate on a serial descriptor through the
/// kernel's termios2 interface; false when the device refuses it.
bool setCustomLineSpeed(int fd, int baudrate);

} // namespace kv
