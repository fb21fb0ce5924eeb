#pragma once
// Runs the simulated logger on its pseudo-terminal: reads the host's bytes,
// answers through the protocol, paces the answers to the line speed, lets the
// logger log by the clock and handles the button and end signals.

#include "tools/kvsim/LoggerProtocol.h"
#include "tools/kvsim/PseudoTerminal.h"
#include "tools/kvsim/SimulatedLogger.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvsim {

struct LoopSettings {
  int baud = 0; ///< 0: as fast as the pseudo-terminal takes the bytes
  int resetAfterMs = 1500;
  int storeTimeMs = 50;
  bool exitOnClose = false;
  bool trace = false;
};

enum class LoopEnd { Signal, HangUp, Closed };

/// Seconds since 2000-01-01 00:00 UTC, the logger clock, with fraction.
double loggerClockNow();

class SimulatorLoop {
public:
  SimulatorLoop(PseudoTerminal &line, SimulatedLogger &logger, LoggerProtocol &protocol,
                LoopSettings settings);
  /// Runs until a signal on signalFd (a signalfd) ends it, the line is hung
  /// up by a fault, or the host closed the line with exitOnClose. Throws
  /// std::runtime_error on an I/O failure.
  LoopEnd run(int signalFd);

private:
  using Clock = std::chrono::steady_clock;

  void note(const std::string &text) const;
  void clearOutput();
  void receive(const std::uint8_t *bytes, std::size_t count, std::int32_t now);
  void sendAllowed(Clock::time_point now);
  /// Milliseconds the poll may sleep.
  int pollTimeout(Clock::time_point now, double clock) const;

  PseudoTerminal &line_;
  SimulatedLogger &logger_;
  LoggerProtocol &protocol_;
  LoopSettings settings_;
  Clock::duration byteTime_{};
  std::vector<std::uint8_t> output_;
  std::size_t outputSent_ = 0;
  /// Output from this index waits until the logger has stored a written block.
  std::size_t holdAt_ = SIZE_MAX;
  std::optional<Clock::time_point> holdUntil_;
  Clock::time_point nextByteAt_{};
  Clock::time_point lastActivity_{};
  Clock::time_point lineQuietUntil_{};
  bool hangUpPending_ = false;
  bool hostSeen_ = false;
  bool writeBlocked_ = false;
};

} // namespace kvsim
