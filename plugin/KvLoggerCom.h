#pragma once
// TKalvorLogger: drives the Kalvor loggers' byte protocol over a TCiaComPort
// and holds the memory image, a copy of the logger's memory from address 0,
// from which the rest of the plug-in reads and into which it writes before
// sending blocks back. Its conversion members hand the image to
// LoggerConversion, which turns the packed samples into timed values.
//
// The class keeps the pacing and the sequence of each command: one byte at a
// time, waits with time-outs, the receive queue. What the bytes are and mean
// lives in pure layers beside it: LoggerWire (frames, answer checks,
// decoders, sample unpacking), LoggerMemoryMap (the fields of the image) and
// LoggerConversion (reading rules, repairs, table and value conversion).
// Every wait lets pending window messages run, which is how received bytes
// reach the receive queue.

#include "plugin/KvLoggedValues.h"
#include "plugin/LoggerConversion.h"
#include "plugin/LoggerMemoryMap.h"
#include "plugin/TLinTable.h"
#include "plugin/TQueue.h"

#include "platform/DateTime.h"

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kv {

class TCiaComPort;

/// Result of every protocol operation.
enum TKVResult : std::uint8_t {
  kvOK = 0,           ///< success
  kvPendingError = 1, ///< another operation's error report is still being handled
  kvNoPort = 2,       ///< the port is not open
  kvNoConnect = 3,    ///< the logger did not answer in time
  kvUnknown = 4,      ///< the logger answered a command with the wrong acknowledgement
  kvBadTransfer = 5,  ///< a block or answer was incomplete or corrupt
};

/// Why a conversion found no values.
enum TKVConvError : std::uint8_t { kvcNoData = 0, kvcBadPointer = 1 };

/// Which block an accessor reads: the logger's own calibration block, the
/// sensor (block or identity), or the active one (sensor for loggers with a
/// sensor head, else logger).
enum TKvBlock { kbLogger, kbSensor, kbActive };

/// The date-times of the image.
enum TKvTime {
  ktLoggerClock,       ///< PC time when the logger was started
  ktStart,             ///< start of logging
  ktInterval,          ///< logging interval, in days
  ktLoggerCalibration, ///< logger calibration date
  ktSensorCalibration, ///< sensor calibration date
  ktActiveCalibration, ///< sensor's for loggers with a sensor head, else logger's
};

/// The three texts read from a USB logger's adapter.
struct TFT_USER_Data {
  QString Manufacturer;
  QString Description;
  QString SerialNumber;
};

class TKalvorLogger {
public:
  static constexpr int kImageSize = 131072;
  static constexpr int kSensorIdSize = memory::IdSize;
  static constexpr int kHeaderSize = memory::HeaderSize;
  static constexpr int kDataStartPlain = memory::DataStartPlain;
  static constexpr int kDataStartSensorHead = memory::DataStartSensorHead;

  // Time-outs of the protocol, in milliseconds.
  static constexpr int kCommandTimeout = 1500;
  static constexpr int kAnswerTimeout = 1000;
  static constexpr int kBlockSilenceTimeout = 2000;

  TKalvorLogger();
  ~TKalvorLogger();
  TKalvorLogger(const TKalvorLogger &) = delete;
  TKalvorLogger &operator=(const TKalvorLogger &) = delete;

  // ---- Port and connection ----

  TCiaComPort *ComPort() const { return comPort_; }
  /// Detaches the previous port's handlers and configures the new port
  /// (9600 8N1, RxBuffer 8500, TxBuffer 4000). The owner clears it (nullptr)
  /// before the port is destroyed.
  void SetComPort(TCiaComPort *port);
  int ComPortNumber() const;
  void SetComPortNumber(int number);
  /// When not empty, every finished or failed block read writes the raw received bytes here.
  QString DumpContentFile;

  static constexpr std::int32_t ADMin() { return 0; }
  static constexpr std::int32_t ADMax() { return 4095; }
  static constexpr std::int32_t LinTableRowCapacity() { return 30; }

  std::function<void(TKalvorLogger *sender, TKVResult errCode)> OnConnectError;
  std::function<void(TKalvorLogger *sender, TKVConvError errCode)> OnConvertError;
  std::function<void(TKalvorLogger *sender, std::int32_t errCode, const QString &msg)> OnOpenError;
  std::function<void(TKalvorLogger *sender, std::uint16_t id, QString &value)> OnTranslateChannelName;

  /// Opens or closes the port; closing clears the USB texts. Any failure to
  /// open (reported to OnOpenError first when assigned) raises
  /// kv::Exception "ComPort not assigned".
  void Open(bool open);
  bool Connected() const;
  /// Why the last Open(true) failed, as the port said it (the device and the
  /// system's reason); empty after a success.
  const QString &OpenFailure() const { return openFailure_; }

  // ---- Protocol operations ----

  TKVResult Command(int index);
  TKVResult Identify();
  /// Takes the three bytes of an identify answer (minor, major, memory size
  /// in KiB): generation, firmware version and memory size. A size of 0, one
  /// without room for a sample or above 128 KiB gives kvBadTransfer and
  /// changes nothing.
  TKVResult ApplyIdentifyAnswer(std::uint8_t minor, std::uint8_t major, std::uint8_t size);
  /// Identifies the logger and starts reading its whole memory into the
  /// image; drive ReadProgress until 100 or an error.
  TKVResult ReadMemory();
  /// Progress of the running block read in percent; sets error.
  int ReadProgress(TKVResult &error);
  TKVResult ReadCalibration();
  TKVResult ReadSensorHead();
  TKVResult ReadSensorId();
  TKVResult ReadRawValue(int &raw);
  TKVResult ReadValue(float &value);
  /// Prepares the setup header for a start (clock, flags, start value, log
  /// pointer, interval) and writes it.
  TKVResult StartLogging();
  TKVResult WriteCalibration();
  TKVResult WriteSensorHead();
  /// Runs Identify, then gives Capacity.
  std::int32_t CapacityChecked();
  /// The receive queue: every byte received from the logger.
  const TQueue &ReceiveQueue() const { return queue_; }

  // ---- Identity and derived values ----

  int Generation() const { return generation_; }
  int MemorySize() const { return memorySize_; }
  int FirmwareVersion() const { return firmwareVersion_; }
  int VersionMajor() const { return versionMajor_; }
  int VersionMinor() const { return versionMinor_; }
  bool HasSensorHead() const { return generation_ == 2 || generation_ == 3; }
  bool HasStartButton() const { return generation_ == 1 || generation_ == 2; }
  bool SensorHeadValid() const { return sensorHeadValid_; }
  bool ImperialUnits() const { return imperialUnits_; }
  /// Address of the first sample byte.
  int DataStart() const { return HasSensorHead() ? kDataStartSensorHead : kDataStartPlain; }
  std::int32_t Capacity() const;
  std::int32_t ValueCount();
  /// Index of the oldest sample in the ring, as set by the last ValueCount.
  std::int32_t StartPosition() const { return startPosition_; }
  /// The start time as local date-time plus one second.
  TDateTime LastTime() const;
  QString FamilyName(bool withMark) const;
  QString ModelName() const;
  int DisplayDigits() const;
  bool SensorHasLinTable() const;
  void CopySensorIdToHead();

  TFT_USER_Data UsbTexts;

  // ---- The memory image ----

  std::span<std::uint8_t> Image() { return {image_->data(), image_->size()}; }
  std::span<const std::uint8_t> Image() const { return {image_->data(), image_->size()}; }
  std::span<std::uint8_t> SensorId() { return sensorId_; }
  std::span<const std::uint8_t> SensorId() const { return sensorId_; }

  int Article(TKvBlock block) const;
  void SetArticle(TKvBlock block, int article);
  std::uint32_t SerialNumber(TKvBlock block) const;
  void SetSerialNumber(TKvBlock block, std::uint32_t serial);
  float Offset(TKvBlock block) const;
  void SetOffset(TKvBlock block, float offset);
  /// A stored gain of 0 reads as 1.
  float Gain(TKvBlock block) const;
  void SetGain(TKvBlock block, float gain);
  /// Local date-times (ktInterval: days).
  TDateTime Time(TKvTime which) const;
  void SetTime(TKvTime which, TDateTime value);
  /// Raw logger clock values (seconds since 2000-01-01 UTC) of the clock fields.
  std::int32_t ClockValue(TKvTime which) const;
  void SetClockValue(TKvTime which, std::int32_t clock);
  std::uint16_t IntervalSeconds() const;
  QString Title() const;
  void SetTitle(const QString &title);
  QString CalibratedBy() const;
  void SetCalibratedBy(const QString &text);
  int CalibrationMonths() const;
  void SetCalibrationMonths(int months);
  std::uint8_t Flags() const;
  void SetFlags(std::uint8_t flags);
  std::uint16_t LogPointer() const;
  void SetLogPointer(std::uint16_t pointer);
  /// 0 now, 1 at a set time, 2 by the logger's button.
  int StartMode() const;
  void SetStartMode(int mode);
  bool Wrap() const;
  void SetWrap(bool wrap);
  bool StopButton() const;
  void SetStopButton(bool on);
  bool Logging() const;
  bool Waiting() const;
  QString UnitText() const;
  void SetUnitText(const QString &unit);
  /// Display-unit lower (0) or upper (1) end of the measuring range.
  float RangeLimit(int which) const;
  void SetRangeLimit(int which, float value);
  QString ChannelName();

  // ---- Conversion ----

  void ValidateLoggerCalibration();
  void ValidateSensorHead();
  void BuildLinTable();
  float RawToValue(int raw) const;
  float ToDisplayUnit(float x) const;
  float FromDisplayUnit(float x) const;
  /// Turns the image into the value list.
  void Convert();
  const plugin::TLoggedValues &LoggedValues() const { return values_; }
  TLinTable &LinTable() { return linTable_; }
  const TLinTable &LinTable() const { return linTable_; }

private:
  // Pacing and transfers.
  void pause(int milliseconds);
  TKVResult sendByte(std::uint8_t byte);
  void sendPoll();
  /// Lets messages run until the receive queue holds count bytes (kvOK) or
  /// the time is up (kvNoConnect).
  TKVResult waitQueued(int count, int milliseconds);
  void report(TKVResult result);
  void receiveHandler();
  void startRead(std::uint8_t *destination, int length, bool paced);
  TKVResult readBlock(std::uint8_t *destination, int length, bool paced);
  TKVResult writeBlock(int address, int length);
  void writeDumpContent();
  /// Up to maximum bytes of the receive queue, oldest first, left in it.
  std::vector<std::uint8_t> queued(int maximum) const;
  void dropQueued(int count);

  // The fields of the image and of the sensor identity block, and the
  // conversion rules over them.
  LoggerMemoryMap map() const;
  SensorIdentityMap sensorIdMap() const;
  LoggerKind kind() const;
  LoggerConversion conversion() const;

  TCiaComPort *comPort_ = nullptr;
  QString openFailure_;
  std::unique_ptr<std::array<std::uint8_t, kImageSize>> image_;
  std::array<std::uint8_t, kSensorIdSize> sensorId_{};
  TQueue queue_;
  std::uint64_t receivedTotal_ = 0; ///< bytes ever appended to the queue
  int generation_ = 0;
  int memorySize_ = 2048;
  int firmwareVersion_ = 0;
  int versionMajor_ = 1;
  int versionMinor_ = 0;
  bool sensorHeadValid_ = false;
  bool imperialUnits_ = false;
  bool reporting_ = false;
  TLinTable linTable_{30, true};
  plugin::TLoggedValues values_;
  std::int32_t startPosition_ = 0;

  struct BlockRead {
    std::uint8_t *destination = nullptr;
    int length = 0;
    std::uint64_t startTotal = 0; ///< receivedTotal_ when the read began
    std::uint64_t seen = 0;       ///< bytes of this read noticed so far
    bool paced = false;
    bool active = false;
    QElapsedTimer sinceProgress;
  } block_;
};

} // namespace kv
