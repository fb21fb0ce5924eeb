// Kept apart from the rest of the port: the kernel's termios2 header clashes
// with the C library's <termios.h>.
#include "plugin/SerialLineSpeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace kv {

bool setCustomLineSpeed(int fd, int baudrate) {
  if (baudrate <= 0)
    return false;
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0)
    return false;
  settings.c_cflag &= ~CBAUD;
  settings.c_cflag |= BOTHER;
  settings.c_cflag &= ~(CBAUD << IBSHIFT);
  settings.c_cflag |= BOTHER << IBSHIFT;
  settings.c_ispeed = static_cast<speed_t>(baudrate);
  settings.c_ospeed = static_cast<speed_t>(baudrate);
  return ioctl(fd, TCSETS2, &settings) == 0;
}

} // namespace kv
