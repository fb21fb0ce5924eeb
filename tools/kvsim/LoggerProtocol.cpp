#include "tools/kvsim/LoggerProtocol.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kvsim {

namespace {

constexpr std::uint8_t kExtraByte = 0xEE;
constexpr int kExtraByteCount = 4;

struct FaultNameEntry {
  FaultKind kind;
  const char *name;
};

constexpr FaultNameEntry kFaultNames[] = {
    {FaultKind::NoAnswer, "no-answer"},           {FaultKind::Nak, "nak"},
    {FaultKind::ShortIdentify, "short-identify"}, {FaultKind::ExtraBytes, "extra-bytes"},
    {FaultKind::StopBlock, "stop-block"},         {FaultKind::BadEcho, "bad-echo"},
    {FaultKind::NoTerminator, "no-terminator"},   {FaultKind::HangUp, "hangup"},
};

std::string letterText(std::uint8_t letter) {
  char text[16];
  if (letter >= 0x21 && letter < 0x7F)
    std::snprintf(text, sizeof text, "'%c'", letter);
  else
    std::snprintf(text, sizeof text, "0x%02X", letter);
  return text;
}

bool faultTakesLetter(FaultKind kind) {
  return kind != FaultKind::NoAnswer && kind != FaultKind::Nak;
}

} // namespace

std::optional<Command> commandOfLetter(int generation, std::uint8_t letter) {
  switch (letter) {
  case 'P':
    return Command::Identify;
  case 'A':
    return Command::ReadRawValue;
  case 'N':
    return Command::StartLogging;
  case 'K':
    return Command::WriteCalibration;
  case 'I':
  case 0x90:
    return Command::Unused;
  default:
    break;
  }
  if (generation == 0) {
    if (letter == 'S')
      return Command::ReadMemory;
    if (letter == 'k')
      return Command::ReadCalibration;
    return std::nullopt;
  }
  switch (letter) {
  case 's':
    return Command::ReadMemory;
  case 'c':
    return Command::ReadCalibration;
  case 'O':
    return Command::Unused;
  default:
    break;
  }
  if (generation >= 2) {
    if (letter == 'g')
      return Command::ReadSensorHead;
    if (letter == 'G')
      return Command::WriteSensorHead;
    if (letter == 'o')
      return Command::ReadSensorId;
  }
  return std::nullopt;
}

const char *commandName(Command command) {
  switch (command) {
  case Command::Identify:
    return "identify";
  case Command::ReadRawValue:
    return "read raw value";
  case Command::StartLogging:
    return "start (write setup header)";
  case Command::ReadMemory:
    return "read memory";
  case Command::ReadCalibration:
    return "read calibration";
  case Command::WriteCalibration:
    return "write calibration";
  case Command::Unused:
    return "no operation";
  case Command::ReadSensorHead:
    return "read sensor head";
  case Command::WriteSensorHead:
    return "write sensor head";
  case Command::ReadSensorId:
    return "read sensor identity";
  }
  return "?";
}

const char *faultName(FaultKind kind) {
  for (const auto &entry : kFaultNames)
    if (entry.kind == kind)
      return entry.name;
  return "?";
}

Fault Fault::parse(const std::string &text) {
  Fault fault;
  std::string rest = text;
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string number = rest.substr(at + 1);
    std::size_t used = 0;
    long value = 0;
    try {
      value = std::stol(number, &used);
    } catch (const std::exception &) {
      used = 0;
    }
    if (used == 0 || used != number.size() || value < 1 || value > 1000000)
      throw std::invalid_argument("bad occurrence in fault '" + text + "' (use @N with N from 1)");
    fault.occurrence = static_cast<int>(value);
    rest.resize(at);
  }
  const auto colon = rest.find(':');
  const std::string name = rest.substr(0, colon);
  bool known = false;
  for (const auto &entry : kFaultNames)
    if (name == entry.name) {
      fault.kind = entry.kind;
      known = true;
    }
  if (!known)
    throw std::invalid_argument("unknown fault '" + name +
                                "' (no-answer, nak, short-identify, extra-bytes, stop-block, bad-echo, "
                                "no-terminator, hangup)");
  if (colon != std::string::npos) {
    const std::string letter = rest.substr(colon + 1);
    if (!faultTakesLetter(fault.kind))
      throw std::invalid_argument("fault '" + name +
                                  "' strikes before the letter is sent and takes no command letter");
    if (letter.size() == 1) {
      fault.letter = static_cast<std::uint8_t>(letter[0]);
    } else if (letter.size() == 4 && (letter.starts_with("0x") || letter.starts_with("0X"))) {
      std::size_t used = 0;
      const unsigned long value = std::stoul(letter.substr(2), &used, 16);
      if (used != 2)
        throw std::invalid_argument("bad command letter in fault '" + text + "'");
      fault.letter = static_cast<std::uint8_t>(value);
    } else {
      throw std::invalid_argument("bad command letter in fault '" + text + "' (one character or 0xNN)");
    }
  }
  return fault;
}

LoggerProtocol::LoggerProtocol(SimulatedLogger &logger, std::vector<Fault> faults, int burstSize)
    : logger_(logger), faults_(std::move(faults)), burstSize_(std::max(1, burstSize)) {}

bool LoggerProtocol::faultHits(FaultKind kind, std::optional<std::uint8_t> letter) {
  bool hit = false;
  for (auto &fault : faults_) {
    if (fault.kind != kind || (fault.letter && fault.letter != letter))
      continue;
    ++fault.seen;
    if (fault.occurrence == 0 || fault.seen == fault.occurrence)
      hit = true;
  }
  return hit;
}

void LoggerProtocol::reset() {
  state_ = State::Idle;
  frameRefused_ = false;
  readBlock_.clear();
  writeBuffer_.clear();
}

void LoggerProtocol::startFrame(Reaction &reaction) {
  reset();
  if (faultHits(FaultKind::NoAnswer, std::nullopt)) {
    reaction.notes.push_back("fault no-answer: command frame ignored");
    return;
  }
  frameRefused_ = faultHits(FaultKind::Nak, std::nullopt);
  if (frameRefused_)
    reaction.notes.push_back("fault nak: command acknowledged with 0x15");
  reaction.out.push_back(frameRefused_ ? wire::Nak : wire::Ack);
  state_ = State::GotStart;
}

Reaction LoggerProtocol::receive(std::uint8_t byte, std::int32_t now) {
  Reaction reaction;
  switch (state_) {
  case State::Idle:
    if (byte == wire::Start)
      startFrame(reaction);
    break;
  case State::GotStart:
    if (byte == wire::Address) {
      reaction.out.push_back(wire::Address);
      state_ = State::GotAddress;
    } else if (byte == wire::Start) {
      startFrame(reaction);
    } else {
      reset();
    }
    break;
  case State::GotAddress: {
    state_ = State::Idle;
    const auto command = commandOfLetter(logger_.image().generation(), byte);
    if (frameRefused_) {
      reaction.out.push_back(byte);
      frameRefused_ = false;
    } else if (!command) {
      reaction.out.push_back(wire::Nak);
      reaction.notes.push_back("unknown command " + letterText(byte) + ": answered 0x15");
    } else {
      reaction.out.push_back(byte);
      reaction.notes.push_back("command " + letterText(byte) + ": " + commandName(*command));
      if (faultHits(FaultKind::HangUp, byte)) {
        reaction.notes.push_back("fault hangup: hanging up the line");
        reaction.hangUp = true;
        return reaction;
      }
      runCommand(*command, byte, now, reaction);
    }
    break;
  }
  case State::Identify:
    if (byte == wire::Poll) {
      const auto answer = logger_.image().identifyAnswer();
      if (pollsAnswered_ < pollsToAnswer_)
        reaction.out.push_back(answer[static_cast<std::size_t>(pollsAnswered_)]);
      if (++pollsAnswered_ >= 3)
        state_ = State::Idle;
    } else if (byte == wire::Start) {
      startFrame(reaction);
    }
    break;
  case State::PacedRead:
    if (byte == wire::Poll)
      pacedBurst(reaction);
    else if (byte == wire::Start)
      startFrame(reaction);
    break;
  case State::Write:
    writeByte(byte, now, reaction);
    break;
  }
  return reaction;
}

void LoggerProtocol::runCommand(Command command, std::uint8_t letter, std::int32_t now, Reaction &reaction) {
  switch (command) {
  case Command::Identify:
    pollsAnswered_ = 0;
    pollsToAnswer_ = 3;
    if (faultHits(FaultKind::ShortIdentify, letter)) {
      pollsToAnswer_ = 2;
      reaction.notes.push_back("fault short-identify: the third poll stays unanswered");
    }
    state_ = State::Identify;
    break;
  case Command::ReadRawValue: {
    const int raw = logger_.rawReading(static_cast<double>(now));
    reaction.out.push_back(static_cast<std::uint8_t>(raw & 0xFF));
    reaction.out.push_back(static_cast<std::uint8_t>((raw >> 8) & 0x0F));
    reaction.notes.push_back("raw value " + std::to_string(raw));
    break;
  }
  case Command::ReadMemory:
    sendBlock(logger_.memoryBlock(), letter, reaction);
    break;
  case Command::ReadCalibration:
    sendBlock(logger_.calibrationBlock(), letter, reaction);
    break;
  case Command::ReadSensorHead:
    sendBlock(logger_.sensorHeadBlock(), letter, reaction);
    break;
  case Command::ReadSensorId:
    sendBlock(logger_.sensorIdentityBlock(), letter, reaction);
    break;
  case Command::StartLogging:
  case Command::WriteCalibration:
  case Command::WriteSensorHead:
    writeCommand_ = command;
    writeAddress_ = command == Command::StartLogging       ? address::StartTime
                    : command == Command::WriteCalibration ? address::LoggerCalibration
                                                           : address::SensorBlock;
    writeLength_ = command == Command::StartLogging       ? address::SetupHeaderSize
                   : command == Command::WriteCalibration ? address::LoggerCalibrationWriteSize
                                                          : address::SensorBlockSize;
    writeBuffer_.clear();
    writeBadEcho_ = faultHits(FaultKind::BadEcho, letter);
    writeNoTerminator_ = faultHits(FaultKind::NoTerminator, letter);
    state_ = State::Write;
    break;
  case Command::Unused:
    break;
  }
}

void LoggerProtocol::sendBlock(std::vector<std::uint8_t> block, std::uint8_t letter, Reaction &reaction) {
  readBlock_ = std::move(block);
  readLength_ = readBlock_.size();
  readPosition_ = 0;
  if (faultHits(FaultKind::StopBlock, letter)) {
    readLength_ /= 2;
    reaction.notes.push_back("fault stop-block: the block stops after " + std::to_string(readLength_) +
                             " of " + std::to_string(readBlock_.size()) + " bytes");
  }
  readExtra_ = faultHits(FaultKind::ExtraBytes, letter);
  if (readExtra_)
    reaction.notes.push_back("fault extra-bytes: " + std::to_string(kExtraByteCount) +
                             " bytes follow the block");
  reaction.notes.push_back("block of " + std::to_string(readBlock_.size()) + " bytes" +
                           (logger_.image().generation() == 0 ? ", paced by polls" : ""));
  if (logger_.image().generation() == 0) {
    state_ = State::PacedRead;
    return;
  }
  readPosition_ = readLength_;
  reaction.out.insert(reaction.out.end(), readBlock_.begin(),
                      readBlock_.begin() + static_cast<long>(readLength_));
  if (readExtra_)
    reaction.out.insert(reaction.out.end(), kExtraByteCount, kExtraByte);
  readBlock_.clear();
}

void LoggerProtocol::pacedBurst(Reaction &reaction) {
  const std::size_t count = std::min(static_cast<std::size_t>(burstSize_), readLength_ - readPosition_);
  reaction.out.insert(reaction.out.end(), readBlock_.begin() + static_cast<long>(readPosition_),
                      readBlock_.begin() + static_cast<long>(readPosition_ + count));
  readPosition_ += count;
  if (readPosition_ >= readLength_) {
    if (readExtra_)
      reaction.out.insert(reaction.out.end(), kExtraByteCount, kExtraByte);
    reset();
  }
}

void LoggerProtocol::writeByte(std::uint8_t byte, std::int32_t now, Reaction &reaction) {
  const bool corrupt = writeBadEcho_ && writeBuffer_.size() == writeLength_ / 2;
  writeBuffer_.push_back(byte);
  reaction.out.push_back(corrupt ? static_cast<std::uint8_t>(byte ^ 0xFF) : byte);
  if (corrupt) {
    // The host stops at a wrong echo; the logger drops the write with it.
    reaction.notes.push_back("fault bad-echo: byte " + std::to_string(writeBuffer_.size() - 1) +
                             " echoed wrong, write dropped");
    reset();
    return;
  }
  if (writeBuffer_.size() < writeLength_)
    return;
  if (writeNoTerminator_)
    reaction.notes.push_back("fault no-terminator: the block ends without 0x04");
  else
    reaction.afterStore.push_back(wire::Terminator);
  auto memory = logger_.image().memory();
  std::copy(writeBuffer_.begin(), writeBuffer_.end(), memory.begin() + writeAddress_);
  reaction.notes.push_back(std::to_string(writeLength_) + " bytes written at address " +
                           std::to_string(writeAddress_));
  const Command command = writeCommand_;
  reset();
  if (command == Command::StartLogging) {
    logger_.hostStarted(now);
    reaction.notes.push_back("started: flags 0x" + [&] {
      char text[8];
      std::snprintf(text, sizeof text, "%02X", logger_.image().flags());
      return std::string(text);
    }());
  }
}

} // namespace kvsim
