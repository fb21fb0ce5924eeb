// Reads the line speed back through the kernel's termios2 interface, which
// cannot share a file with the C library's <termios.h>.
#include "plugin/TCiaComPort.h"
#include "tests/plugin/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace {

TEST(SerialLineSpeed, RatesWithoutConstantReachTheDevice) {
  kvtest::PseudoTerminal pty;
  kvtest::clearComPorts();
  kvtest::registerComPort(202, pty.slavePath());
  kv::TCiaComPort port;
  port.setPort(202);
  port.setBaudrate(12345);
  port.setActive(true);
  struct termios2 line {};
  ASSERT_EQ(ioctl(port.Handle(), TCGETS2, &line), 0);
  EXPECT_EQ(line.c_ospeed, 12345u);
  EXPECT_EQ(line.c_cflag & CBAUD, tcflag_t(BOTHER));

  port.setBaudrate(115200);
  ASSERT_EQ(ioctl(port.Handle(), TCGETS2, &line), 0);
  EXPECT_EQ(line.c_ospeed, 115200u);
  EXPECT_EQ(line.c_cflag & CBAUD, tcflag_t(B115200));
  port.setActive(false);
  kvtest::clearComPorts();
}

} // namespace
