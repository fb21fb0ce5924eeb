#pragma once
// The logger's side of the wire protocol as a state machine over bytes: each
// received byte gives the bytes to answer, with no I/O and no clock of its
// own. Commands are the frame 0x01 0x85 letter, acknowledged byte by byte
// with 0x06 0x85 letter; a letter the logger does not know is answered 0x15.
// Identify answers three 0x37 polls with minor, major and memory size in KiB;
// the raw value command answers two bytes; block reads stream the block
// (generation 0: a burst for each 0x37 poll); block writes echo each byte and
// end with 0x04.

#include "tools/kvsim/SimulatedLogger.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvsim {

namespace wire {
inline constexpr std::uint8_t Start = 0x01;
inline constexpr std::uint8_t Address = 0x85;
inline constexpr std::uint8_t Ack = 0x06;
inline constexpr std::uint8_t Nak = 0x15;
inline constexpr std::uint8_t Poll = 0x37;
inline constexpr std::uint8_t Terminator = 0x04;
} // namespace wire

/// What a command letter asks of the logger.
enum class Command {
  Identify,
  ReadRawValue,
  StartLogging,
  ReadMemory,
  ReadCalibration,
  WriteCalibration,
  Unused,
  ReadSensorHead,
  WriteSensorHead,
  ReadSensorId,
};

/// The command a letter stands for on a logger of a generation: table A for
/// generation 0, table B for the others; the sensor commands only where there
/// is a sensor head.
std::optional<Command> commandOfLetter(int generation, std::uint8_t letter);
const char *commandName(Command command);

enum class FaultKind {
  NoAnswer,      ///< a command frame gets no answer at all
  Nak,           ///< 0x15 in place of the 0x06 acknowledgement
  ShortIdentify, ///< the third identify poll is not answered
  ExtraBytes,    ///< four bytes more after a block read
  StopBlock,     ///< a block read stops after half the block
  BadEcho,       ///< the middle byte of a block write is echoed wrong; the write is dropped
  NoTerminator,  ///< a block write ends without the 0x04
  HangUp,        ///< the line is hung up after a command's acknowledgement
};

/// A fault to inject: on every matching command (occurrence 0) or on the
/// occurrence-th one only. No-answer and nak count command frames; the others
/// count the commands they apply to, of one letter when a letter is given.
struct Fault {
  FaultKind kind = FaultKind::NoAnswer;
  std::optional<std::uint8_t> letter;
  int occurrence = 0;
  int seen = 0;

  /// "KIND[:LETTER][@N]", KIND one of no-answer, nak, short-identify,
  /// extra-bytes, stop-block, bad-echo, no-terminator, hangup; LETTER a
  /// character or 0xNN. Throws std::invalid_argument.
  static Fault parse(const std::string &text);
};

const char *faultName(FaultKind kind);

/// Bytes answered to one received byte, what happened, and whether the line
/// is to be hung up once they are sent.
struct Reaction {
  std::vector<std::uint8_t> out;
  /// Sent after out, once the logger has stored a written block (the 0x04
  /// terminator): a real logger takes a while to program its memory, and a
  /// host waits for the terminator only after it has taken the last echo.
  std::vector<std::uint8_t> afterStore;
  std::vector<std::string> notes;
  bool hangUp = false;
};

class LoggerProtocol {
public:
  /// burstSize: bytes sent for each 0x37 poll of a generation-0 block read.
  explicit LoggerProtocol(SimulatedLogger &logger, std::vector<Fault> faults = {}, int burstSize = 64);

  /// One byte from the host, at a logger clock time (the start of logging
  /// by a start command uses it).
  Reaction receive(std::uint8_t byte, std::int32_t now);
  /// Drops an unfinished command (the host fell silent in the middle).
  void reset();
  bool idle() const { return state_ == State::Idle; }
  /// In a block write every byte is data, even 0x01.
  bool inBlockWrite() const { return state_ == State::Write; }

private:
  enum class State { Idle, GotStart, GotAddress, Identify, PacedRead, Write };

  bool faultHits(FaultKind kind, std::optional<std::uint8_t> letter);
  void startFrame(Reaction &reaction);
  void runCommand(Command command, std::uint8_t letter, std::int32_t now, Reaction &reaction);
  void sendBlock(std::vector<std::uint8_t> block, std::uint8_t letter, Reaction &reaction);
  void pacedBurst(Reaction &reaction);
  void writeByte(std::uint8_t byte, std::int32_t now, Reaction &reaction);

  SimulatedLogger &logger_;
  std::vector<Fault> faults_;
  int burstSize_;
  State state_ = State::Idle;
  bool frameRefused_ = false; ///< acknowledged with 0x15: echo, but do nothing

  // Identify polls.
  int pollsAnswered_ = 0;
  int pollsToAnswer_ = 3;
  // Paced block read.
  std::vector<std::uint8_t> readBlock_;
  std::size_t readPosition_ = 0;
  std::size_t readLength_ = 0;
  bool readExtra_ = false;
  // Block write.
  Command writeCommand_ = Command::Unused;
  int writeAddress_ = 0;
  std::size_t writeLength_ = 0;
  std::vector<std::uint8_t> writeBuffer_;
  bool writeBadEcho_ = false;
  bool writeNoTerminator_ = false;
};

} // namespace kvsim
