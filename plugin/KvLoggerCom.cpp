#include "plugin/KvLoggerCom.h"

#include "plugin/KvArticles.h"
#include "plugin/LoggerConversion.h"
#include "plugin/LoggerWire.h"
#include "plugin/TCiaComPort.h"

#include "platform/Exceptions.h"
#include "platform/LogCategories.h"
#include "platform/ProcessMessages.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace kv {

namespace {

using namespace memory;

constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 43200;

std::int32_t clampToInt32(double seconds) {
  if (!(seconds >= std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (seconds > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::llround(seconds));
}

/// Logger clock value of a local date-time.
std::int32_t localToClock(TDateTime local) {
  return clampToInt32((localToUtc(local) - kSystemEpochDate) * kSecondsPerDay);
}

TDateTime clockToLocal(std::int32_t clock) {
  return utcToLocal(loggerClockToUtc(clock));
}

std::int32_t nowClock() {
  return clampToInt32((nowUtc() - kSystemEpochDate) * kSecondsPerDay);
}

void sleepBriefly() {
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace

TKalvorLogger::TKalvorLogger() : image_(std::make_unique<std::array<std::uint8_t, kImageSize>>()) {
  image_->fill(0);
  imperialUnits_ = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
}

TKalvorLogger::~TKalvorLogger() {
  if (comPort_) {
    comPort_->OnDataAvailable = nullptr;
    comPort_->OnError = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Port and connection

void TKalvorLogger::SetComPort(TCiaComPort *port) {
  if (comPort_) {
    comPort_->OnDataAvailable = nullptr;
    comPort_->OnError = nullptr;
  }
  comPort_ = port;
  if (!port)
    return;
  port->setBaudrate(9600);
  port->setByteSize(8);
  port->setParity(ptNone);
  port->setStopBits(sbOne);
  port->setRxBuffer(8500);
  port->setTxBuffer(4000);
  port->OnDataAvailable = [this](TCiaComPort *) { receiveHandler(); };
  port->OnError = [](TCiaComPort *, std::uint32_t error) {
    QString kind;
    switch (error & 0x0F) {
    case 2:
      kind = QStringLiteral("Receive Overrun Error");
      break;
    case 4:
      kind = QStringLiteral("Receive Parity Error.");
      break;
    case 8:
      kind = QStringLiteral("Receive Framing error.");
      break;
    default:
      return;
    }
    throw Exception(QStringLiteral("Communication Line Error! \r") + kind);
  };
}

int TKalvorLogger::ComPortNumber() const {
  return comPort_ ? comPort_->Port() : 0;
}

void TKalvorLogger::SetComPortNumber(int number) {
  if (comPort_)
    comPort_->setPort(number);
}

void TKalvorLogger::receiveHandler() {
  if (!comPort_)
    return;
  std::uint8_t buffer[1024];
  for (;;) {
    const int available = comPort_->InQueue();
    if (available <= 0)
      break;
    const int got = comPort_->Read(buffer, std::min<int>(available, sizeof buffer));
    if (got <= 0)
      break;
    for (int i = 0; i < got; ++i)
      queue_.PutByte(buffer[i]);
    receivedTotal_ += static_cast<std::uint64_t>(got);
  }
}

void TKalvorLogger::Open(bool open) {
  if (!open)
    UsbTexts = TFT_USER_Data();
  if (!comPort_) {
    if (!open)
      return; // nothing to close
    throw Exception(QStringLiteral("ComPort not assigned"));
  }
  if (comPort_->Active() == open)
    return;
  openFailure_.clear();
  try {
    try {
      comPort_->setActive(open);
    } catch (const ECiaComPort &e) {
      openFailure_ = e.message();
      if (!OnOpenError)
        throw;
      OnOpenError(this, 1, e.message());
      throw;
    }
  } catch (const std::exception &) {
    throw Exception(QStringLiteral("ComPort not assigned"));
  }
}

bool TKalvorLogger::Connected() const {
  return comPort_ && comPort_->Active();
}

// ---------------------------------------------------------------------------
// Pacing primitives

void TKalvorLogger::pause(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    ProcessMessages(true);
    if (timer.elapsed() >= milliseconds)
      return;
    sleepBriefly();
  }
}

TKVResult TKalvorLogger::sendByte(std::uint8_t byte) {
  pause(1);
  if (!Connected())
    return kvNoConnect;
  try {
    comPort_->Write(&byte, 1);
  } catch (const std::exception &) {
    return kvNoConnect;
  }
  return kvOK;
}

TKVResult TKalvorLogger::waitQueued(int count, int milliseconds) {
  // Waits for the queue to hold the bytes, not for new ones: a logger may
  // send an answer together with the byte before it (an echo and the
  // terminator of a block write).
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    ProcessMessages(true);
    if (queue_.Count() >= count)
      return kvOK;
    // A port closed meanwhile brings no answer.
    if (!Connected() || timer.elapsed() >= milliseconds)
      return kvNoConnect;
    sleepBriefly();
  }
}

void TKalvorLogger::report(TKVResult result) {
  if (result == kvOK || result == kvPendingError || result == kvNoPort || !OnConnectError || reporting_)
    return;
  reporting_ = true;
  try {
    OnConnectError(this, result);
  } catch (...) {
    reporting_ = false;
    throw;
  }
  reporting_ = false;
}

void TKalvorLogger::sendPoll() {
  if (!Connected())
    return;
  try {
    comPort_->Write(&wire::kPoll, 1);
  } catch (const std::exception &) {
    // A failed poll shows as silence, which ends the read.
  }
}

std::vector<std::uint8_t> TKalvorLogger::queued(int maximum) const {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::clamp(queue_.Count(), 0, maximum)));
  for (std::size_t i = 0; i < bytes.size(); ++i)
    queue_.PeekByte(static_cast<int>(i), bytes[i]);
  return bytes;
}

void TKalvorLogger::dropQueued(int count) {
  std::uint8_t byte = 0;
  for (int i = 0; i < count && queue_.PopByte(byte); ++i) {
  }
}

// ---------------------------------------------------------------------------
// Command frame and operations

TKVResult TKalvorLogger::Command(int index) {
  if (!Connected())
    return kvNoPort;
  if (reporting_)
    return kvPendingError;
  if (index < 0 || index >= wire::kCommandCount)
    return kvUnknown;
  const std::uint8_t letter = wire::commandLetter(generation_, index);
  comPort_->PurgeRx();
  comPort_->PurgeTx();
  queue_.Clear();

  const auto frame = wire::commandFrame(letter);
  qCDebug(lcWire).noquote() << "sent" << wire::hexBytes(frame);
  TKVResult result = kvOK;
  int answered = 0;
  for (std::uint8_t byte : frame) {
    result = sendByte(byte);
    if (result == kvOK)
      result = waitQueued(++answered, kCommandTimeout);
    if (result != kvOK)
      break;
  }
  const std::vector<std::uint8_t> answer = queued(3);
  qCDebug(lcWire).noquote() << "received" << wire::hexBytes(answer);
  if (result == kvOK && answer.size() == 3) {
    if (wire::checkAcknowledge(answer, letter) != wire::Parse::complete)
      result = kvUnknown;
    dropQueued(3);
  }
  if (index != wire::cmdIdentify)
    report(result);
  return result;
}

TKVResult TKalvorLogger::Identify() {
  const wire::IdentifyAnswer unknown;
  generation_ = unknown.generation;
  versionMajor_ = unknown.versionMajor;
  versionMinor_ = unknown.versionMinor;
  firmwareVersion_ = unknown.firmwareVersion();
  memorySize_ = unknown.memorySize;

  TKVResult result = Command(wire::cmdIdentify);
  if (result != kvOK)
    return result;
  for (int poll = 1; poll <= 3; ++poll) {
    result = sendByte(wire::kPoll);
    if (result == kvOK)
      result = waitQueued(poll, kAnswerTimeout);
    if (result != kvOK)
      break;
  }
  // One byte more than the answer shows that it is wrong.
  const std::vector<std::uint8_t> answer = queued(4);
  qCDebug(lcWire).noquote() << "identify answer" << wire::hexBytes(answer);
  if (answer.size() == 3) {
    dropQueued(3);
    result = ApplyIdentifyAnswer(answer[0], answer[1], answer[2]);
  } else {
    result = kvBadTransfer;
  }
  report(result);
  return result;
}

TKVResult TKalvorLogger::ApplyIdentifyAnswer(std::uint8_t minor, std::uint8_t major, std::uint8_t size) {
  const std::uint8_t bytes[3] = {minor, major, size};
  wire::IdentifyAnswer answer;
  if (wire::decodeIdentify(bytes, kImageSize, answer) != wire::Parse::complete)
    return kvBadTransfer;
  generation_ = answer.generation;
  versionMajor_ = answer.versionMajor;
  versionMinor_ = answer.versionMinor;
  firmwareVersion_ = answer.firmwareVersion();
  memorySize_ = answer.memorySize;
  return kvOK;
}

void TKalvorLogger::startRead(std::uint8_t *destination, int length, bool paced) {
  block_.destination = destination;
  block_.length = length;
  block_.startTotal = receivedTotal_ - static_cast<std::uint64_t>(queue_.Count());
  block_.seen = static_cast<std::uint64_t>(queue_.Count());
  block_.paced = paced;
  block_.active = true;
  block_.sinceProgress.start();
  qCDebug(lcWire).noquote()
      << QStringLiteral("block read of %1 bytes%2").arg(length).arg(paced ? " (paced by polls)" : "");
  if (paced) {
    pause(50);
    sendPoll();
  }
}

int TKalvorLogger::ReadProgress(TKVResult &error) {
  error = kvOK;
  if (!block_.active || block_.length <= 0) {
    error = block_.active ? kvBadTransfer : kvOK;
    return block_.active ? 0 : 100;
  }
  ProcessMessages(true);
  const std::uint64_t received = receivedTotal_ - block_.startTotal;
  if (received > block_.seen) {
    block_.seen = received;
    block_.sinceProgress.start();
    if (block_.paced && received < static_cast<std::uint64_t>(block_.length))
      sendPoll();
  } else {
    sleepBriefly();
  }
  const auto length = static_cast<std::uint64_t>(block_.length);
  const int percent = static_cast<int>(std::min<std::uint64_t>(received, length) * 100 / length);
  const bool complete = received == length;
  if (!complete && (block_.sinceProgress.elapsed() >= kBlockSilenceTimeout || !Connected()))
    error = kvBadTransfer;
  if (complete || error != kvOK) {
    if (lcWire().isDebugEnabled())
      qCDebug(lcWire).noquote() << "received" << received << "of" << length
                                << "bytes:" << wire::hexBytes(queued(queue_.Count()));
    writeDumpContent();
    block_.active = false;
  }
  if (complete && error == kvOK) {
    for (int i = 0; i < block_.length; ++i) {
      std::uint8_t byte = 0;
      queue_.PopByte(byte);
      block_.destination[i] = byte;
    }
  }
  report(error);
  if (error == kvOK && !complete && percent >= 100)
    return 99;
  return percent;
}

void TKalvorLogger::writeDumpContent() {
  if (DumpContentFile.isEmpty())
    return;
  const std::vector<std::uint8_t> bytes = queued(queue_.Count());
  QFile file(DumpContentFile);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
}

TKVResult TKalvorLogger::readBlock(std::uint8_t *destination, int length, bool paced) {
  startRead(destination, length, paced);
  TKVResult error = kvOK;
  while (ReadProgress(error) != 100 && error == kvOK) {
  }
  return error;
}

TKVResult TKalvorLogger::writeBlock(int address, int length) {
  const std::span<const std::uint8_t> source =
      Image().subspan(static_cast<std::size_t>(address), static_cast<std::size_t>(length));
  qCDebug(lcWire).noquote() << "block write" << wire::hexBytes(source);
  TKVResult result = kvOK;
  for (std::size_t i = 0; i < source.size() && result == kvOK; ++i) {
    result = sendByte(source[i]);
    if (result == kvOK)
      result = waitQueued(1, kAnswerTimeout);
    if (result == kvOK) {
      const std::vector<std::uint8_t> echo = queued(1);
      dropQueued(1);
      if (wire::checkEcho(echo, source[i]) != wire::Parse::complete) {
        qCDebug(lcWire).noquote() << "echo" << wire::hexBytes(echo) << "of byte" << i << "sent as"
                                  << wire::hexBytes(source.subspan(i, 1));
        result = kvBadTransfer;
      }
    }
  }
  const TKVResult waited = waitQueued(1, kAnswerTimeout);
  const std::vector<std::uint8_t> last = queued(1);
  dropQueued(1);
  qCDebug(lcWire).noquote() << "terminator" << (last.empty() ? QStringLiteral("none") : wire::hexBytes(last));
  if (waited != kvOK || wire::checkTerminator(last) != wire::Parse::complete)
    result = kvBadTransfer;
  report(result);
  return result;
}

TKVResult TKalvorLogger::ReadMemory() {
  const TKVResult identified = Identify();
  if (identified != kvOK)
    return identified;
  const TKVResult result = Command(wire::cmdReadMemory);
  if (result != kvOK)
    return result;
  startRead(image_->data(), memorySize_, generation_ == 0);
  return kvOK;
}

TKVResult TKalvorLogger::ReadCalibration() {
  TKVResult result = Command(wire::cmdReadCalibration);
  if (result != kvOK)
    return result;
  result = readBlock(image_->data() + memory::Calibration, memory::CalibrationReadSize, generation_ == 0);
  ValidateLoggerCalibration();
  return result;
}

TKVResult TKalvorLogger::ReadSensorHead() {
  TKVResult result = kvOK;
  if (HasSensorHead()) {
    result = Command(wire::cmdReadSensorHead);
    if (result == kvOK) {
      result = readBlock(map().sensorBlock().data(), memory::SensorBlockSize, false);
      ValidateSensorHead();
    }
  } else {
    // A logger without a sensor head always has its sensor.
    ValidateSensorHead();
  }
  BuildLinTable();
  return result;
}

TKVResult TKalvorLogger::ReadSensorId() {
  if (generation_ == 2) {
    const TKVResult result = Command(wire::cmdReadSensorId);
    if (result != kvOK)
      return result;
    return readBlock(sensorId_.data(), kSensorIdSize, false);
  }
  if (generation_ == 3) {
    sensorId_.fill(0);
    SetArticle(kbSensor, Article(kbLogger));
    SetSerialNumber(kbSensor, SerialNumber(kbLogger));
  }
  return kvOK;
}

TKVResult TKalvorLogger::ReadRawValue(int &raw) {
  raw = 0;
  TKVResult result = Command(wire::cmdRawValue);
  if (result != kvOK)
    return result;
  QElapsedTimer timer;
  timer.start();
  while (queue_.Count() < 2 && timer.elapsed() < kAnswerTimeout && Connected()) {
    ProcessMessages(true);
    if (queue_.Count() < 2)
      sleepBriefly();
  }
  const std::vector<std::uint8_t> answer = queued(2);
  qCDebug(lcWire).noquote() << "value answer" << wire::hexBytes(answer);
  if (wire::decodeRawValue(answer, raw) == wire::Parse::complete)
    dropQueued(2);
  else
    result = kvBadTransfer;
  report(result);
  return result;
}

TKVResult TKalvorLogger::ReadValue(float &value) {
  int raw = 0;
  const TKVResult result = ReadRawValue(raw);
  value = result == kvOK ? RawToValue(raw) : 0.0f;
  return result;
}

TKVResult TKalvorLogger::StartLogging() {
  const LoggerMemoryMap memory = map();
  const std::int32_t clock = nowClock();
  memory.setLoggerClock(clock);
  std::uint8_t flags = memory.flags() & headerFlag::KeptByStart;
  std::int32_t start = memory.startTime();
  const bool atTime = flags & headerFlag::Waiting;
  if (atTime) {
    if (HasSensorHead())
      start -= 3;
    if (clock >= start)
      start = clock + 1;
  } else {
    start = clock - 1;
    if (flags & headerFlag::ButtonStart)
      flags |= headerFlag::Waiting;
  }
  memory.setFlags(flags);
  memory.setStartTime(start);
  memory.setLogPointer(0);
  memory.setInterval(IntervalSeconds());
  TKVResult result = Command(wire::cmdStart);
  if (result == kvOK)
    result = writeBlock(0, kHeaderSize);
  if (atTime && HasSensorHead())
    memory.setStartTime(memory.startTime() + 3);
  return result;
}

TKVResult TKalvorLogger::WriteCalibration() {
  SetClockValue(ktLoggerCalibration, nowClock());
  TKVResult result = Command(wire::cmdWriteCalibration);
  if (result == kvOK)
    result = writeBlock(memory::Calibration, memory::CalibrationWriteSize);
  return result;
}

TKVResult TKalvorLogger::WriteSensorHead() {
  if (!HasSensorHead())
    return kvOK;
  const LoggerMemoryMap memory = map();
  const int count = std::min(linTable_.Count(), memory::MaxPoints);
  memory.setPointCount(static_cast<std::int16_t>(count));
  for (int k = 1; k <= count; ++k) {
    const double ad = std::nearbyint(static_cast<double>(linTable_.AD(k - 1)));
    const auto raw = static_cast<std::int16_t>(std::clamp(std::isnan(ad) ? 0.0 : ad, -32768.0, 32767.0));
    memory.setPoint(k, {raw, linTable_.Value(k - 1)});
  }
  SetClockValue(ktSensorCalibration, nowClock());
  TKVResult result = Command(wire::cmdWriteSensorHead);
  if (result == kvOK)
    result = writeBlock(memory::SensorBlock, memory::SensorBlockSize);
  return result;
}

std::int32_t TKalvorLogger::CapacityChecked() {
  Identify();
  return Capacity();
}

// ---------------------------------------------------------------------------
// Derived values

std::int32_t TKalvorLogger::Capacity() const {
  return kind().capacity();
}

TDateTime TKalvorLogger::LastTime() const {
  return Time(ktStart) + 1.0 / kSecondsPerDay;
}

namespace {
int baseArticle(int a) {
  if (a >= 18300 && a <= 18349)
    return a + 200;
  if (a >= 18350 && a <= 18399)
    return a + 350;
  return a;
}
} // namespace

QString TKalvorLogger::FamilyName(bool withMark) const {
  if (baseArticle(Article(kbLogger)) < 18700)
    return withMark ? QStringLiteral("Kalvor\u00AE") : QStringLiteral("Kalvor");
  return QStringLiteral("Tripo");
}

QString TKalvorLogger::ModelName() const {
  const int article = Article(kbLogger);
  const int base = baseArticle(article);
  QString name = QStringLiteral("Basis");
  if (base < 18700) {
    if (generation_ == 1)
      name = QStringLiteral("Nova");
    else if (generation_ == 2)
      name = QStringLiteral("Duplo");
    else if (generation_ == 3)
      name = QStringLiteral("Sirra");
  } else {
    if (generation_ == 1) {
      if (base == 18714 || base == 18715)
        name = QStringLiteral("Vex");
      else if (base == 18716 || base == 18717)
        name = QStringLiteral("Hygo");
      else
        name = QStringLiteral("Lyr");
    } else if (generation_ == 2) {
      name = QStringLiteral("Duplo");
    } else if (generation_ == 3) {
      name = QStringLiteral("Sirra");
    }
  }
  if (base != article)
    name += QStringLiteral(" USB");
  return name;
}

int TKalvorLogger::DisplayDigits() const {
  if (HasSensorHead()) {
    if (linTable_.Count() < 1)
      return 3;
    const double span = static_cast<double>(linTable_.AD(linTable_.Count() - 1)) - linTable_.AD(0);
    const double digits = std::log10(span);
    if (!std::isfinite(digits))
      return 3;
    return static_cast<int>(std::nearbyint(digits));
  }
  return IsHumidityArticle(Article(kbLogger)) ? 3 : 4;
}

bool TKalvorLogger::SensorHasLinTable() const {
  if (generation_ != 2)
    return false;
  const std::int16_t count = sensorIdMap().pointCount();
  return count >= 1 && count <= memory::MaxPoints;
}

void TKalvorLogger::CopySensorIdToHead() {
  if (SensorHasLinTable()) {
    const SensorIdentityMap id = sensorIdMap();
    const std::span<std::uint8_t> area = id.copyArea();
    std::copy(area.begin(), area.end(), Image().begin() + memory::Unit);
    map().setSensorCalibrationDate(id.calibrationDate());
  }
  ValidateSensorHead();
  BuildLinTable();
}

// ---------------------------------------------------------------------------
// Accessors

LoggerMemoryMap TKalvorLogger::map() const {
  return LoggerMemoryMap({image_->data(), image_->size()});
}

SensorIdentityMap TKalvorLogger::sensorIdMap() const {
  // The image is reached the same way from const members (it is held by
  // pointer); const members only read through the map.
  return SensorIdentityMap({const_cast<std::uint8_t *>(sensorId_.data()), sensorId_.size()});
}

LoggerKind TKalvorLogger::kind() const {
  return {generation_, memorySize_, imperialUnits_};
}

LoggerConversion TKalvorLogger::conversion() const {
  return LoggerConversion(map(), sensorIdMap(), kind());
}

int TKalvorLogger::Article(TKvBlock block) const {
  return block == kbLogger ? conversion().loggerArticle() : conversion().sensorArticle();
}

void TKalvorLogger::SetArticle(TKvBlock block, int article) {
  const auto value = static_cast<std::uint16_t>(article);
  if (block == kbLogger)
    map().setLoggerArticle(value);
  else
    sensorIdMap().setArticle(value);
}

std::uint32_t TKalvorLogger::SerialNumber(TKvBlock block) const {
  const std::int32_t value =
      block == kbLogger ? map().loggerSerial() : static_cast<std::int32_t>(sensorIdMap().serial());
  return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

void TKalvorLogger::SetSerialNumber(TKvBlock block, std::uint32_t serial) {
  if (block == kbLogger)
    map().setLoggerSerial(static_cast<std::int32_t>(serial));
  else
    sensorIdMap().setSerial(serial);
}

float TKalvorLogger::Offset(TKvBlock block) const {
  return conversion().offset(block == kbSensor || (block == kbActive && HasSensorHead()));
}

void TKalvorLogger::SetOffset(TKvBlock block, float offset) {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  if (sensor) {
    // Without a sensor head these addresses hold samples.
    if (HasSensorHead())
      map().setSensorOffset(offset);
  } else {
    map().setLoggerOffset(offset);
    map().clearCalibrationReserve();
  }
}

float TKalvorLogger::Gain(TKvBlock block) const {
  return conversion().gain(block == kbSensor || (block == kbActive && HasSensorHead()));
}

void TKalvorLogger::SetGain(TKvBlock block, float gain) {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  if (sensor) {
    // Without a sensor head these addresses hold samples.
    if (HasSensorHead())
      map().setSensorGain(gain);
  } else {
    map().setLoggerGain(gain);
    map().clearCalibrationReserve();
  }
}

std::uint16_t TKalvorLogger::IntervalSeconds() const {
  return conversion().intervalSeconds();
}

std::int32_t TKalvorLogger::ClockValue(TKvTime which) const {
  const LoggerMemoryMap memory = map();
  switch (which) {
  case ktLoggerClock:
    return memory.loggerClock();
  case ktStart:
    return memory.startTime();
  case ktLoggerCalibration:
    return memory.loggerCalibrationDate();
  case ktSensorCalibration:
    return memory.sensorCalibrationDate();
  case ktActiveCalibration:
    return HasSensorHead() ? memory.sensorCalibrationDate() : memory.loggerCalibrationDate();
  case ktInterval:
    break;
  }
  return 0;
}

void TKalvorLogger::SetClockValue(TKvTime which, std::int32_t clock) {
  const LoggerMemoryMap memory = map();
  switch (which) {
  case ktLoggerClock:
    memory.setLoggerClock(clock);
    break;
  case ktStart:
    memory.setStartTime(clock);
    break;
  case ktLoggerCalibration:
    memory.setLoggerCalibrationDate(clock);
    break;
  case ktSensorCalibration:
    memory.setSensorCalibrationDate(clock);
    break;
  case ktActiveCalibration:
    if (HasSensorHead())
      memory.setSensorCalibrationDate(clock);
    else
      memory.setLoggerCalibrationDate(clock);
    break;
  case ktInterval:
    break;
  }
}

TDateTime TKalvorLogger::Time(TKvTime which) const {
  if (which == ktInterval)
    return IntervalSeconds() / kSecondsPerDay;
  return clockToLocal(ClockValue(which));
}

void TKalvorLogger::SetTime(TKvTime which, TDateTime value) {
  if (which == ktInterval) {
    double seconds = value * kSecondsPerDay;
    if (!(seconds >= kMinInterval))
      seconds = kMinInterval;
    if (seconds > kMaxInterval)
      seconds = kMaxInterval;
    map().setInterval(static_cast<std::uint16_t>(std::nearbyint(seconds)));
    return;
  }
  SetClockValue(which, localToClock(value));
}

QString TKalvorLogger::Title() const {
  return map().title();
}

void TKalvorLogger::SetTitle(const QString &title) {
  map().setTitle(title);
}

QString TKalvorLogger::CalibratedBy() const {
  return HasSensorHead() ? map().sensorCalibratedBy() : map().loggerCalibratedBy();
}

void TKalvorLogger::SetCalibratedBy(const QString &text) {
  if (HasSensorHead())
    map().setSensorCalibratedBy(text);
  else
    map().setLoggerCalibratedBy(text);
}

int TKalvorLogger::CalibrationMonths() const {
  return HasSensorHead() ? map().sensorCalibrationMonths() : map().loggerCalibrationMonths();
}

void TKalvorLogger::SetCalibrationMonths(int months) {
  const auto value = static_cast<std::uint8_t>(std::clamp(months, 0, 255));
  if (HasSensorHead())
    map().setSensorCalibrationMonths(value);
  else
    map().setLoggerCalibrationMonths(value);
}

std::uint8_t TKalvorLogger::Flags() const {
  return map().flags();
}
void TKalvorLogger::SetFlags(std::uint8_t flags) {
  map().setFlags(flags);
}
std::uint16_t TKalvorLogger::LogPointer() const {
  return map().logPointer();
}
void TKalvorLogger::SetLogPointer(std::uint16_t pointer) {
  map().setLogPointer(pointer);
}

int TKalvorLogger::StartMode() const {
  if (generation_ != 0 && (Flags() & headerFlag::ButtonStart))
    return 2;
  return (Flags() & headerFlag::Waiting) ? 1 : 0;
}

void TKalvorLogger::SetStartMode(int mode) {
  std::uint8_t flags = Flags() & ~(headerFlag::ButtonStart | headerFlag::Waiting);
  if (mode == 1)
    flags |= headerFlag::Waiting;
  else if (mode == 2 && generation_ != 0)
    flags |= headerFlag::ButtonStart;
  SetFlags(flags);
}

bool TKalvorLogger::Wrap() const {
  return Flags() & headerFlag::Wrap;
}
void TKalvorLogger::SetWrap(bool wrap) {
  SetFlags(wrap ? (Flags() | headerFlag::Wrap) : (Flags() & ~headerFlag::Wrap));
}
bool TKalvorLogger::StopButton() const {
  return generation_ != 0 && (Flags() & headerFlag::StopButton);
}
void TKalvorLogger::SetStopButton(bool on) {
  SetFlags(on && generation_ != 0 ? (Flags() | headerFlag::StopButton) : (Flags() & ~headerFlag::StopButton));
}
bool TKalvorLogger::Logging() const {
  return Flags() & headerFlag::Logging;
}
bool TKalvorLogger::Waiting() const {
  return Flags() & headerFlag::Waiting;
}

QString TKalvorLogger::UnitText() const {
  const QString text = HasSensorHead() ? map().unit() : ArticleInfo(Article(kbLogger)).Unit;
  if (conversion().fahrenheit() && text == QStringLiteral("\u00B0C"))
    return QStringLiteral("\u00B0F");
  return text;
}

void TKalvorLogger::SetUnitText(const QString &unit) {
  if (!HasSensorHead())
    return;
  QString text = unit;
  if (conversion().fahrenheit() && text == QStringLiteral("\u00B0F"))
    text = QStringLiteral("\u00B0C");
  map().setUnit(text);
}

float TKalvorLogger::RangeLimit(int which) const {
  const LoggerConversion rules = conversion();
  return rules.toDisplayUnit(rules.storedRange(which));
}

void TKalvorLogger::SetRangeLimit(int which, float value) {
  if (HasSensorHead())
    map().setRange(which, FromDisplayUnit(value));
}

QString TKalvorLogger::ChannelName() {
  const int article = generation_ == 2 ? Article(kbSensor) : Article(kbLogger);
  QString name = ArticleInfo(article).SensorName;
  if (OnTranslateChannelName)
    OnTranslateChannelName(this, static_cast<std::uint16_t>(article), name);
  return name;
}

// ---------------------------------------------------------------------------
// Validation and conversion: the rules live in LoggerConversion

void TKalvorLogger::ValidateLoggerCalibration() {
  conversion().validateLoggerCalibration();
}

void TKalvorLogger::ValidateSensorHead() {
  sensorHeadValid_ = conversion().validateSensorHead();
}

void TKalvorLogger::BuildLinTable() {
  conversion().buildLinTable(linTable_);
}

float TKalvorLogger::ToDisplayUnit(float x) const {
  return conversion().toDisplayUnit(x);
}

float TKalvorLogger::FromDisplayUnit(float x) const {
  return conversion().fromDisplayUnit(x);
}

float TKalvorLogger::RawToValue(int raw) const {
  return rawToValue(raw, linTable_, conversion().setup());
}

std::int32_t TKalvorLogger::ValueCount() {
  const SampleSpan span = conversion().sampleSpan();
  startPosition_ = span.startPosition;
  return span.count;
}

void TKalvorLogger::Convert() {
  ValidateSensorHead();
  ValidateLoggerCalibration();
  BuildLinTable();
  const std::int32_t n = ValueCount();
  conversion().convert(linTable_, {n, startPosition_}, values_);
  if (n == 0 && OnConvertError)
    OnConvertError(this, DataStart() > LogPointer() ? kvcBadPointer : kvcNoData);
}

} // namespace kv
