#pragma once
// The setup of a tape: its channels in order (numbered from 1) and the
// reserved setup attributes, which this system keeps as loaded.

#include "tape/TLogFileChannel.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TExtFileStream;

/// Setup attributes this system does not use; empty or zero for new setups.
struct TReservedSetupAttributes {
  QString textA;
  std::uint8_t byteValue = 0;
  std::array<bool, 4> flags{}; ///< bits 0 to 3 of the stored flag word
  std::int32_t integerValue = 0;
  QString textB;
  bool operator==(const TReservedSetupAttributes &) const = default;
};

class TLogSetup {
public:
  TLogSetup() = default;
  TLogSetup(const TLogSetup &) = delete;
  TLogSetup &operator=(const TLogSetup &) = delete;

  /// Appends a channel of the name; answers its number (index + 1).
  int addChannel(const QString &name);
  /// Channel of a number from 1 to count(); null for any other number.
  TLogFileChannel *channel(int number);
  const TLogFileChannel *channel(int number) const;
  int count() const { return static_cast<int>(channels_.size()); }
  /// Number of the channel of that name (letter case ignored), or 0.
  int channelNumber(const QString &name) const;
  void clear();

  TReservedSetupAttributes &reserved() { return reserved_; }
  const TReservedSetupAttributes &reserved() const { return reserved_; }

  /// Deep copy of channels and attributes.
  void assign(const TLogSetup &source);
  bool equal(const TLogSetup &other) const;

  /// Reads the setup stream at the stream position; raises ELogFileError
  /// "File version too old! (%d.%d)" or "Invalid setup object!".
  void read(TExtFileStream &stream);
  void write(TExtFileStream &stream) const;

private:
  std::vector<std::unique_ptr<TLogFileChannel>> channels_;
  TReservedSetupAttributes reserved_;
};

} // namespace kv
