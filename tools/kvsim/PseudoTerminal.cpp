#include "tools/kvsim/PseudoTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kvsim {

namespace {
[[noreturn]] void failWith(const char *what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
} // namespace

PseudoTerminal::PseudoTerminal(bool holdSlaveOpen) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0)
    failWith("cannot open a pseudo-terminal");
  try {
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
      failWith("cannot unlock the pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
      failWith("cannot name the pseudo-terminal");
    slavePath_ = name;
    // The line's settings are shared by both sides: raw mode set here holds
    // for every host that opens the slave, until it sets its own.
    termios settings{};
    if (tcgetattr(master_, &settings) != 0)
      failWith("cannot read the line settings");
    cfmakeraw(&settings);
    if (tcsetattr(master_, TCSANOW, &settings) != 0)
      failWith("cannot set raw mode");
    if (holdSlaveOpen) {
      heldSlave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (heldSlave_ < 0)
        failWith("cannot open the pseudo-terminal's slave side");
    }
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
      failWith("cannot make the pseudo-terminal non-blocking");
  } catch (...) {
    hangUp();
    throw;
  }
}

PseudoTerminal::~PseudoTerminal() {
  hangUp();
}

void PseudoTerminal::hangUp() {
  if (heldSlave_ >= 0)
    ::close(heldSlave_);
  heldSlave_ = -1;
  if (master_ >= 0)
    ::close(master_);
  master_ = -1;
}

} // namespace kvsim
