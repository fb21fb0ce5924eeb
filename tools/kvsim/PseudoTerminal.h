#pragma once
// The master side of a pseudo-terminal in raw mode: the simulator is the
// logger at this end; the host opens the slave path as its serial port.

#include <string>

namespace kvsim {

class PseudoTerminal {
public:
  /// Opens a new pseudo-terminal, non-blocking, its line in raw mode (no echo,
  /// no line editing, no character translation). With holdSlaveOpen the
  /// simulator keeps a slave descriptor of its own, so the line never reports
  /// a hang-up while hosts open and close it. Throws std::runtime_error.
  explicit PseudoTerminal(bool holdSlaveOpen);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal &) = delete;
  PseudoTerminal &operator=(const PseudoTerminal &) = delete;

  int masterFd() const { return master_; }
  const std::string &slavePath() const { return slavePath_; }
  bool isOpen() const { return master_ >= 0; }
  /// Closes the line: a host reading it sees the hang-up.
  void hangUp();

private:
  int master_ = -1;
  int heldSlave_ = -1;
  std::string slavePath_;
};

} // namespace kvsim
