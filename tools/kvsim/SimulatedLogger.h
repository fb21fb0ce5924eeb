#pragma once
// The logger behind the wire: its memory image, the values it measures and
// its own clock-driven logging. It knows nothing of bytes on the line; the
// protocol reads and writes its blocks.

#include "tools/kvsim/LoggerImage.h"
#include "tools/kvsim/SensorCurve.h"
#include "tools/kvsim/Waveform.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kvsim {

class SimulatedLogger {
public:
  /// nextSampleIndex is the waveform index of the sample due next (at the
  /// start field + 1 second). The value model is taken from the image now and
  /// kept: a calibration written later by the host changes the values the
  /// host computes, not the raw readings, as on a real sensor.
  SimulatedLogger(LoggerImage image, Waveform wave, std::int64_t nextSampleIndex);

  LoggerImage &image() { return image_; }
  const LoggerImage &image() const { return image_; }
  const ValueModel &model() const { return model_; }
  const Waveform &wave() const { return wave_; }

  /// Without the clock the memory changes only by the host's writes.
  void setFrozen(bool frozen) { frozen_ = frozen; }
  /// A fixed answer to the raw value command instead of the waveform's.
  void setFixedRaw(std::optional<int> raw) { fixedRaw_ = raw; }

  /// Logs every sample due by the logger clock value now; begins a timed
  /// start when its time has come. Returns the number of samples written.
  int advanceTo(std::int32_t now);
  /// Logger clock value of the next thing the clock will do, if any.
  std::optional<std::int32_t> nextEvent() const;

  /// The current A/D reading (raw value command), at a logger clock time
  /// with fraction.
  int rawReading(double now) const;

  /// Block contents the host can read.
  std::vector<std::uint8_t> memoryBlock() const;
  std::vector<std::uint8_t> calibrationBlock() const;
  std::vector<std::uint8_t> sensorHeadBlock() const;
  std::vector<std::uint8_t> sensorIdentityBlock() const;

  /// A new setup header has landed: begin logging now, or wait for the
  /// start time or the start button as its flags say.
  void hostStarted(std::int32_t now);
  /// The start button: begins a start that waits for it.
  bool pressStartButton(std::int32_t now);
  /// The stop button: ends logging when the start enabled it.
  bool pressStopButton();

private:
  void beginLogging();
  bool logOneSample();
  int samplesInCycle() const;

  LoggerImage image_;
  ValueModel model_;
  Waveform wave_;
  std::int64_t nextSampleIndex_;
  bool frozen_ = false;
  std::optional<int> fixedRaw_;
};

} // namespace kvsim
