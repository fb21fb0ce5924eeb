#pragma once
// One channel of a tape's setup: name, unit, value range, digital flag, alarm
// limits, and the fields this system does not use but keeps as loaded.

#include "tape/TLogLimit.h"

#include <QString>
#include <array>
#include <cstdint>

namespace kv {

class TExtFileStream;
class TLogSetup;

class TLogFileChannel {
public:
  /// Range pair stored in place of the range for a digital channel.
  static constexpr float kDigitalMarkLow = 1.0e10f;
  static constexpr float kDigitalMarkHigh = -1.0e10f;

  explicit TLogFileChannel(TLogSetup *owner = nullptr) : owner_(owner) {}

  /// The text under which the owning setup lists the channel.
  const QString &name() const { return name_; }
  void setName(const QString &name) { name_ = name; }
  TLogSetup *owner() const { return owner_; }

  QString secondText; ///< free text; empty for channels created here
  QString unit;
  std::uint8_t reservedByte1 = 0;
  float reservedFloat1 = 0.0f;
  float reservedFloat2 = 0.0f;
  float reservedFloat3 = 0.0f;
  std::uint8_t reservedByte2 = 0;
  std::array<std::uint8_t, 8> reservedBlock{};
  float rangeLow = 0.0f;
  float rangeHigh = 0.0f;
  bool digital = false; ///< on/off states; stored as the range pair (1.0e10, -1.0e10)
  QString thirdText;
  TLogLimitList limits;

  /// Copies every field except the owner.
  void assign(const TLogFileChannel &source);
  /// Texts case-sensitive, floats and the reserved block bit for bit, limits pair by pair.
  bool equal(const TLogFileChannel &other) const;

  /// Reads the channel record (after its 2511 tag); limits only from format version 3.0.
  void read(TExtFileStream &stream);
  void write(TExtFileStream &stream) const;

private:
  friend class TLogSetup;
  QString name_;
  TLogSetup *owner_ = nullptr;
};

} // namespace kv
