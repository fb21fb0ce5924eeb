#include "plugin/KvLoggerCom.h"

#include "plugin/KvArticles.h"
#include "plugin/TCiaComPort.h"

#include "platform/Cp1252.h"
#include "platform/Exceptions.h"
#include "platform/ProcessMessages.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace kv {

namespace {

// Setup header.
constexpr int kAddrStart = 0;
constexpr int kAddrInterval = 4;
constexpr int kAddrFlags = 6;
constexpr int kAddrLogPointer = 7;
constexpr int kAddrClock = 9;
constexpr int kAddrTitle = 13;
constexpr int kTitleField = 35;
constexpr int kTitleMax = 34;
// Logger calibration block.
constexpr int kAddrCalibration = 48;
constexpr int kCalibrationReadSize = 50;
constexpr int kCalibrationWriteSize = 44;
constexpr int kAddrLoggerCalDate = 48;
constexpr int kAddrLoggerOffset = 52;
constexpr int kAddrLoggerGain = 56;
constexpr int kAddrLoggerCalBy = 60;
constexpr int kAddrLoggerCalMonths = 79;
constexpr int kAddrCleared = 80;
constexpr int kClearedSize = 12;
constexpr int kAddrLoggerArticle = 92;
constexpr int kAddrLoggerSerial = 94;
// Sensor block.
constexpr int kAddrSensorBlock = 98;
constexpr int kSensorBlockSize = 255;
constexpr int kAddrSensorCalDate = 106;
constexpr int kAddrUnit = 110;
constexpr int kUnitField = 21;
constexpr int kUnitMax = 20;
constexpr int kAddrBlankMark = 130;
constexpr int kAddrSensorOffset = 131;
constexpr int kAddrSensorGain = 135;
constexpr int kAddrPointCount = 139;
constexpr int kMaxPoints = 30;
constexpr int kAddrRangeLow = 321;
constexpr int kAddrRangeHigh = 325;
constexpr int kAddrSensorCalBy = 329;
constexpr int kAddrSensorCalMonths = 348;
constexpr int kCalByMax = 19;
// Sensor identity block.
constexpr int kIdArticle = 0;
constexpr int kIdSerial = 2;
constexpr int kIdCalDate = 8;
constexpr int kIdCopyStart = 12;
constexpr int kIdCopySize = 219;
constexpr int kIdPointCount = 41;

// Header flags.
constexpr std::uint8_t kFlagWrapped = 0x01;
constexpr std::uint8_t kFlagWrap = 0x02;
constexpr std::uint8_t kFlagButtonStart = 0x10;
constexpr std::uint8_t kFlagStopButton = 0x20;
constexpr std::uint8_t kFlagWaiting = 0x40;
constexpr std::uint8_t kFlagLogging = 0x80;
constexpr std::uint8_t kStartFlagsKept = 0x72;

constexpr int kMinInterval = 1;
constexpr int kMaxInterval = 43200;

constexpr std::uint8_t kPoll = 0x37;
constexpr std::uint8_t kTerminator = 0x04;

// Command letters of the oldest loggers (A) and of the later ones (B).
constexpr std::array<std::uint8_t, 12> kLettersA{'P', 'A', 'N', 'S', 'k', 'K', 'I', '?', '?', '?', '?', 0x90};
constexpr std::array<std::uint8_t, 12> kLettersB{'P', 'A', 'N', 's', 'c', 'K', 'I', 'g', 'G', 'o', 'O', 0x90};

constexpr int kCmdIdentify = 0;
constexpr int kCmdRawValue = 1;
constexpr int kCmdStart = 2;
constexpr int kCmdReadMemory = 3;
constexpr int kCmdReadCalibration = 4;
constexpr int kCmdWriteCalibration = 5;
constexpr int kCmdReadSensorHead = 7;
constexpr int kCmdWriteSensorHead = 8;
constexpr int kCmdReadSensorId = 9;

bool allOnes(const std::uint8_t *p) {
  return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
}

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

TDateTime clockToUtc(std::int32_t clock) {
  return kSystemEpochDate + clock / kSecondsPerDay;
}

TDateTime clockToLocal(std::int32_t clock) {
  return utcToLocal(clockToUtc(clock));
}

std::int32_t nowClock() {
  return clampToInt32((nowUtc() - kSystemEpochDate) * kSecondsPerDay);
}

int generationOfMajor(int major) {
  if (major < 3)
    return 0;
  if (major <= 49)
    return 1;
  if (major <= 79)
    return 2;
  if (major <= 99)
    return 3;
  return 0;
}

/// The double as a Single; out of the Single's range gives an infinity of
/// its sign (the conversion itself would be undefined).
float toSingle(double x) {
  if (std::isnan(x))
    return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(x) > std::numeric_limits<float>::max())
    return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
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
  try {
    try {
      comPort_->setActive(open);
    } catch (const ECiaComPort &e) {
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
    comPort_->Write(&kPoll, 1);
  } catch (const std::exception &) {
    // A failed poll shows as silence, which ends the read.
  }
}

std::uint8_t TKalvorLogger::commandLetter(int index) const {
  return generation_ == 0 ? kLettersA[static_cast<std::size_t>(index)]
                          : kLettersB[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------------------
// Command frame and operations

TKVResult TKalvorLogger::Command(int index) {
  if (!Connected())
    return kvNoPort;
  if (reporting_)
    return kvPendingError;
  if (index < 0 || index > 11)
    return kvUnknown;
  const std::uint8_t letter = commandLetter(index);
  comPort_->PurgeRx();
  comPort_->PurgeTx();
  queue_.Clear();

  TKVResult result = kvOK;
  int answered = 0;
  for (std::uint8_t byte : {std::uint8_t(0x01), std::uint8_t(0x85), letter}) {
    result = sendByte(byte);
    if (result == kvOK)
      result = waitQueued(++answered, kCommandTimeout);
    if (result != kvOK)
      break;
  }
  if (result == kvOK && queue_.Count() >= 3) {
    const std::uint8_t expected[3] = {0x06, 0x85, letter};
    for (std::uint8_t want : expected) {
      std::uint8_t got = 0;
      queue_.PopByte(got);
      if (got != want)
        result = kvUnknown;
    }
  }
  if (index != kCmdIdentify)
    report(result);
  return result;
}

TKVResult TKalvorLogger::Identify() {
  generation_ = 0;
  versionMajor_ = 1;
  versionMinor_ = 0;
  firmwareVersion_ = versionMajor_ * 256 + versionMinor_;
  memorySize_ = 2048;

  TKVResult result = Command(kCmdIdentify);
  if (result != kvOK)
    return result;
  for (int poll = 1; poll <= 3; ++poll) {
    result = sendByte(kPoll);
    if (result == kvOK)
      result = waitQueued(poll, kAnswerTimeout);
    if (result != kvOK)
      break;
  }
  if (queue_.Count() != 3) {
    result = kvBadTransfer;
  } else {
    std::uint8_t minor = 0, major = 0, size = 0;
    queue_.PopByte(minor);
    queue_.PopByte(major);
    queue_.PopByte(size);
    result = ApplyIdentifyAnswer(minor, major, size);
  }
  report(result);
  return result;
}

TKVResult TKalvorLogger::ApplyIdentifyAnswer(std::uint8_t minor, std::uint8_t major, std::uint8_t size) {
  const int generation = generationOfMajor(major);
  const int bytes = size * 1024;
  const int dataStart = (generation == 2 || generation == 3) ? kDataStartSensorHead : kDataStartPlain;
  // The image holds 128 KiB; a size it cannot hold, or one without room for
  // a sample, is not an answer this program can use.
  if (size == 0 || bytes <= dataStart || bytes > kImageSize)
    return kvBadTransfer;
  generation_ = generation;
  versionMajor_ = major;
  versionMinor_ = minor;
  firmwareVersion_ = major * 256 + minor;
  memorySize_ = bytes;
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
  QByteArray bytes(queue_.Count(), Qt::Uninitialized);
  for (int i = 0; i < queue_.Count(); ++i) {
    std::uint8_t byte = 0;
    queue_.PeekByte(i, byte);
    bytes[i] = static_cast<char>(byte);
  }
  QFile file(DumpContentFile);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(bytes);
}

TKVResult TKalvorLogger::readBlock(std::uint8_t *destination, int length, bool paced) {
  startRead(destination, length, paced);
  TKVResult error = kvOK;
  while (ReadProgress(error) != 100 && error == kvOK) {
  }
  return error;
}

TKVResult TKalvorLogger::writeBlock(int address, int length) {
  const std::uint8_t *source = image_->data() + address;
  TKVResult result = kvOK;
  for (int i = 0; i < length && result == kvOK; ++i) {
    result = sendByte(source[i]);
    if (result == kvOK)
      result = waitQueued(1, kAnswerTimeout);
    if (result == kvOK) {
      std::uint8_t echo = 0;
      queue_.PopByte(echo);
      if (echo != source[i])
        result = kvBadTransfer;
    }
  }
  const TKVResult terminator = waitQueued(1, kAnswerTimeout);
  std::uint8_t last = 0;
  if (terminator != kvOK || !queue_.PopByte(last) || last != kTerminator)
    result = kvBadTransfer;
  report(result);
  return result;
}

TKVResult TKalvorLogger::ReadMemory() {
  const TKVResult identified = Identify();
  if (identified != kvOK)
    return identified;
  const TKVResult result = Command(kCmdReadMemory);
  if (result != kvOK)
    return result;
  startRead(image_->data(), memorySize_, generation_ == 0);
  return kvOK;
}

TKVResult TKalvorLogger::ReadCalibration() {
  TKVResult result = Command(kCmdReadCalibration);
  if (result != kvOK)
    return result;
  result = readBlock(image_->data() + kAddrCalibration, kCalibrationReadSize, generation_ == 0);
  ValidateLoggerCalibration();
  return result;
}

TKVResult TKalvorLogger::ReadSensorHead() {
  TKVResult result = kvOK;
  if (HasSensorHead()) {
    result = Command(kCmdReadSensorHead);
    if (result == kvOK) {
      result = readBlock(image_->data() + kAddrSensorBlock, kSensorBlockSize, false);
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
    const TKVResult result = Command(kCmdReadSensorId);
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
  TKVResult result = Command(kCmdRawValue);
  if (result != kvOK)
    return result;
  QElapsedTimer timer;
  timer.start();
  while (queue_.Count() < 2 && timer.elapsed() < kAnswerTimeout && Connected()) {
    ProcessMessages(true);
    if (queue_.Count() < 2)
      sleepBriefly();
  }
  if (queue_.Count() < 2) {
    result = kvBadTransfer;
  } else {
    std::uint8_t b0 = 0, b1 = 0;
    queue_.PopByte(b0);
    queue_.PopByte(b1);
    raw = (b1 * 256 + b0) & 0x0FFF;
  }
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
  const std::int32_t clock = nowClock();
  setImageInt32(kAddrClock, clock);
  std::uint8_t flags = Flags() & kStartFlagsKept;
  std::int32_t start = imageInt32(kAddrStart);
  const bool atTime = flags & kFlagWaiting;
  if (atTime) {
    if (HasSensorHead())
      start -= 3;
    if (clock >= start)
      start = clock + 1;
  } else {
    start = clock - 1;
    if (flags & kFlagButtonStart)
      flags |= kFlagWaiting;
  }
  SetFlags(flags);
  setImageInt32(kAddrStart, start);
  SetLogPointer(0);
  setImageWord(kAddrInterval, static_cast<std::uint16_t>(
                                  std::clamp<int>(imageWord(kAddrInterval), kMinInterval, kMaxInterval)));
  TKVResult result = Command(kCmdStart);
  if (result == kvOK)
    result = writeBlock(0, kHeaderSize);
  if (atTime && HasSensorHead())
    setImageInt32(kAddrStart, imageInt32(kAddrStart) + 3);
  return result;
}

TKVResult TKalvorLogger::WriteCalibration() {
  SetClockValue(ktLoggerCalibration, nowClock());
  TKVResult result = Command(kCmdWriteCalibration);
  if (result == kvOK)
    result = writeBlock(kAddrCalibration, kCalibrationWriteSize);
  return result;
}

TKVResult TKalvorLogger::WriteSensorHead() {
  if (!HasSensorHead())
    return kvOK;
  const int count = std::min(linTable_.Count(), kMaxPoints);
  setImageWord(kAddrPointCount, static_cast<std::uint16_t>(count));
  for (int k = 1; k <= count; ++k) {
    const double ad = std::nearbyint(static_cast<double>(linTable_.AD(k - 1)));
    const auto raw = static_cast<std::int16_t>(std::clamp(std::isnan(ad) ? 0.0 : ad, -32768.0, 32767.0));
    setImageWord(135 + 6 * k, static_cast<std::uint16_t>(raw));
    setImageSingle(135 + 6 * k + 2, linTable_.Value(k - 1));
  }
  SetClockValue(ktSensorCalibration, nowClock());
  TKVResult result = Command(kCmdWriteSensorHead);
  if (result == kvOK)
    result = writeBlock(kAddrSensorBlock, kSensorBlockSize);
  return result;
}

std::int32_t TKalvorLogger::CapacityChecked() {
  Identify();
  return Capacity();
}

// ---------------------------------------------------------------------------
// Derived values

std::int32_t TKalvorLogger::Capacity() const {
  const int bytes = memorySize_ - DataStart();
  return bytes > 0 ? (bytes * 2) / 3 : 0;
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
  const auto count =
      static_cast<std::int16_t>(sensorId_[kIdPointCount] | (sensorId_[kIdPointCount + 1] << 8));
  return count >= 1 && count <= kMaxPoints;
}

void TKalvorLogger::CopySensorIdToHead() {
  if (SensorHasLinTable()) {
    std::memcpy(image_->data() + kAddrUnit, sensorId_.data() + kIdCopyStart, kIdCopySize);
    std::memcpy(image_->data() + kAddrSensorCalDate, sensorId_.data() + kIdCalDate, 4);
  }
  ValidateSensorHead();
  BuildLinTable();
}

// ---------------------------------------------------------------------------
// Image helpers

float TKalvorLogger::imageSingle(int address) const {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i)
    bits = (bits << 8) | (*image_)[static_cast<std::size_t>(address + i)];
  return std::bit_cast<float>(bits);
}

void TKalvorLogger::setImageSingle(int address, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    (*image_)[static_cast<std::size_t>(address + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t TKalvorLogger::imageInt32(int address) const {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i)
    bits = (bits << 8) | (*image_)[static_cast<std::size_t>(address + i)];
  return static_cast<std::int32_t>(bits);
}

void TKalvorLogger::setImageInt32(int address, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    (*image_)[static_cast<std::size_t>(address + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint16_t TKalvorLogger::imageWord(int address) const {
  return static_cast<std::uint16_t>((*image_)[static_cast<std::size_t>(address)] |
                                    ((*image_)[static_cast<std::size_t>(address + 1)] << 8));
}

void TKalvorLogger::setImageWord(int address, std::uint16_t value) {
  (*image_)[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
  (*image_)[static_cast<std::size_t>(address + 1)] = static_cast<std::uint8_t>(value >> 8);
}

QString TKalvorLogger::imageText(int address, int maxLength) const {
  const auto *begin = reinterpret_cast<const char *>(image_->data() + address);
  int length = 0;
  while (length < maxLength && begin[length] != 0)
    ++length;
  return fromCp1252(std::string_view(begin, static_cast<std::size_t>(length)));
}

void TKalvorLogger::setImageText(int address, int fieldLength, const QString &text) {
  const QByteArray bytes = toCp1252(text);
  std::memset(image_->data() + address, 0, static_cast<std::size_t>(fieldLength));
  std::memcpy(image_->data() + address, bytes.constData(),
              static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), fieldLength)));
}

// ---------------------------------------------------------------------------
// Accessors

int TKalvorLogger::Article(TKvBlock block) const {
  std::uint16_t value = 0;
  if (block == kbLogger)
    value = imageWord(kAddrLoggerArticle);
  else
    value = static_cast<std::uint16_t>(sensorId_[kIdArticle] | (sensorId_[kIdArticle + 1] << 8));
  return value == 0xFFFF ? 0 : value;
}

void TKalvorLogger::SetArticle(TKvBlock block, int article) {
  const auto value = static_cast<std::uint16_t>(article);
  if (block == kbLogger) {
    setImageWord(kAddrLoggerArticle, value);
  } else {
    sensorId_[kIdArticle] = static_cast<std::uint8_t>(value);
    sensorId_[kIdArticle + 1] = static_cast<std::uint8_t>(value >> 8);
  }
}

std::uint32_t TKalvorLogger::SerialNumber(TKvBlock block) const {
  std::int32_t value = 0;
  if (block == kbLogger) {
    value = imageInt32(kAddrLoggerSerial);
  } else {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
      bits = (bits << 8) | sensorId_[static_cast<std::size_t>(kIdSerial + i)];
    value = static_cast<std::int32_t>(bits);
  }
  return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

void TKalvorLogger::SetSerialNumber(TKvBlock block, std::uint32_t serial) {
  if (block == kbLogger) {
    setImageInt32(kAddrLoggerSerial, static_cast<std::int32_t>(serial));
  } else {
    for (int i = 0; i < 4; ++i)
      sensorId_[static_cast<std::size_t>(kIdSerial + i)] = static_cast<std::uint8_t>(serial >> (8 * i));
  }
}

float TKalvorLogger::Offset(TKvBlock block) const {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  if (sensor)
    return HasSensorHead() ? imageSingle(kAddrSensorOffset) : 0.0f;
  return imageSingle(kAddrLoggerOffset);
}

void TKalvorLogger::SetOffset(TKvBlock block, float offset) {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  if (sensor) {
    // Without a sensor head these addresses hold samples.
    if (HasSensorHead())
      setImageSingle(kAddrSensorOffset, offset);
  } else {
    setImageSingle(kAddrLoggerOffset, offset);
    std::memset(image_->data() + kAddrCleared, 0, kClearedSize);
  }
}

float TKalvorLogger::Gain(TKvBlock block) const {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  float gain = 1;
  if (sensor)
    gain = HasSensorHead() ? imageSingle(kAddrSensorGain) : 1.0f;
  else
    gain = imageSingle(kAddrLoggerGain);
  return gain == 0 ? 1.0f : gain;
}

void TKalvorLogger::SetGain(TKvBlock block, float gain) {
  const bool sensor = block == kbSensor || (block == kbActive && HasSensorHead());
  if (sensor) {
    // Without a sensor head these addresses hold samples.
    if (HasSensorHead())
      setImageSingle(kAddrSensorGain, gain);
  } else {
    setImageSingle(kAddrLoggerGain, gain);
    std::memset(image_->data() + kAddrCleared, 0, kClearedSize);
  }
}

namespace {
int clockAddress(TKvTime which, bool sensorHead) {
  switch (which) {
  case ktLoggerClock:
    return kAddrClock;
  case ktStart:
    return kAddrStart;
  case ktLoggerCalibration:
    return kAddrLoggerCalDate;
  case ktSensorCalibration:
    return kAddrSensorCalDate;
  case ktActiveCalibration:
    return sensorHead ? kAddrSensorCalDate : kAddrLoggerCalDate;
  case ktInterval:
    break;
  }
  return -1;
}
} // namespace

std::uint16_t TKalvorLogger::IntervalSeconds() const {
  return static_cast<std::uint16_t>(std::clamp<int>(imageWord(kAddrInterval), kMinInterval, kMaxInterval));
}

std::int32_t TKalvorLogger::ClockValue(TKvTime which) const {
  const int address = clockAddress(which, HasSensorHead());
  return address < 0 ? 0 : imageInt32(address);
}

void TKalvorLogger::SetClockValue(TKvTime which, std::int32_t clock) {
  const int address = clockAddress(which, HasSensorHead());
  if (address >= 0)
    setImageInt32(address, clock);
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
    setImageWord(kAddrInterval, static_cast<std::uint16_t>(std::nearbyint(seconds)));
    return;
  }
  SetClockValue(which, localToClock(value));
}

QString TKalvorLogger::Title() const {
  return imageText(kAddrTitle, kTitleMax);
}

void TKalvorLogger::SetTitle(const QString &title) {
  setImageText(kAddrTitle, kTitleField, title.left(kTitleMax));
}

QString TKalvorLogger::CalibratedBy() const {
  return imageText(HasSensorHead() ? kAddrSensorCalBy : kAddrLoggerCalBy, kCalByMax);
}

void TKalvorLogger::SetCalibratedBy(const QString &text) {
  setImageText(HasSensorHead() ? kAddrSensorCalBy : kAddrLoggerCalBy, kCalByMax, text.left(kCalByMax));
}

int TKalvorLogger::CalibrationMonths() const {
  return (*image_)[HasSensorHead() ? kAddrSensorCalMonths : kAddrLoggerCalMonths];
}

void TKalvorLogger::SetCalibrationMonths(int months) {
  (*image_)[HasSensorHead() ? kAddrSensorCalMonths : kAddrLoggerCalMonths] =
      static_cast<std::uint8_t>(std::clamp(months, 0, 255));
}

std::uint8_t TKalvorLogger::Flags() const {
  return (*image_)[kAddrFlags];
}
void TKalvorLogger::SetFlags(std::uint8_t flags) {
  (*image_)[kAddrFlags] = flags;
}
std::uint16_t TKalvorLogger::LogPointer() const {
  return imageWord(kAddrLogPointer);
}
void TKalvorLogger::SetLogPointer(std::uint16_t pointer) {
  setImageWord(kAddrLogPointer, pointer);
}

int TKalvorLogger::StartMode() const {
  if (generation_ != 0 && (Flags() & kFlagButtonStart))
    return 2;
  return (Flags() & kFlagWaiting) ? 1 : 0;
}

void TKalvorLogger::SetStartMode(int mode) {
  std::uint8_t flags = Flags() & ~(kFlagButtonStart | kFlagWaiting);
  if (mode == 1)
    flags |= kFlagWaiting;
  else if (mode == 2 && generation_ != 0)
    flags |= kFlagButtonStart;
  SetFlags(flags);
}

bool TKalvorLogger::Wrap() const {
  return Flags() & kFlagWrap;
}
void TKalvorLogger::SetWrap(bool wrap) {
  SetFlags(wrap ? (Flags() | kFlagWrap) : (Flags() & ~kFlagWrap));
}
bool TKalvorLogger::StopButton() const {
  return generation_ != 0 && (Flags() & kFlagStopButton);
}
void TKalvorLogger::SetStopButton(bool on) {
  SetFlags(on && generation_ != 0 ? (Flags() | kFlagStopButton) : (Flags() & ~kFlagStopButton));
}
bool TKalvorLogger::Logging() const {
  return Flags() & kFlagLogging;
}
bool TKalvorLogger::Waiting() const {
  return Flags() & kFlagWaiting;
}

int TKalvorLogger::sensorArticleForUnit() const {
  return HasSensorHead() ? Article(kbSensor) : Article(kbLogger);
}

bool TKalvorLogger::isTemperatureSensor() const {
  // A sensor head decides by its own article; a humidity head on a logger
  // with a temperature article is not a temperature sensor.
  return IsTemperatureArticle(sensorArticleForUnit());
}

QString TKalvorLogger::UnitText() const {
  const QString text = HasSensorHead() ? imageText(kAddrUnit, kUnitMax) : ArticleInfo(Article(kbLogger)).Unit;
  if (imperialUnits_ && isTemperatureSensor() && text == QStringLiteral("\u00B0C"))
    return QStringLiteral("\u00B0F");
  return text;
}

void TKalvorLogger::SetUnitText(const QString &unit) {
  if (!HasSensorHead())
    return;
  QString text = unit;
  if (imperialUnits_ && isTemperatureSensor() && text == QStringLiteral("\u00B0F"))
    text = QStringLiteral("\u00B0C");
  setImageText(kAddrUnit, kUnitField, text.left(kUnitMax));
}

float TKalvorLogger::storedRange(int which) const {
  if (HasSensorHead())
    return imageSingle(which == 0 ? kAddrRangeLow : kAddrRangeHigh);
  const TArticleInfo info = ArticleInfo(Article(kbLogger));
  return which == 0 ? info.RangeLow : info.RangeHigh;
}

void TKalvorLogger::setStoredRange(int which, float value) {
  setImageSingle(which == 0 ? kAddrRangeLow : kAddrRangeHigh, value);
}

float TKalvorLogger::RangeLimit(int which) const {
  return ToDisplayUnit(storedRange(which));
}

void TKalvorLogger::SetRangeLimit(int which, float value) {
  if (HasSensorHead())
    setStoredRange(which, FromDisplayUnit(value));
}

QString TKalvorLogger::ChannelName() {
  const int article = generation_ == 2 ? Article(kbSensor) : Article(kbLogger);
  QString name = ArticleInfo(article).SensorName;
  if (OnTranslateChannelName)
    OnTranslateChannelName(this, static_cast<std::uint16_t>(article), name);
  return name;
}

// ---------------------------------------------------------------------------
// Validation and conversion

void TKalvorLogger::ValidateLoggerCalibration() {
  if (Article(kbLogger) <= 2)
    SetArticle(kbLogger, memorySize_ > 2048 ? 18501 : 18500);
  if (allOnes(image_->data() + kAddrLoggerOffset) || allOnes(image_->data() + kAddrLoggerGain)) {
    std::memset(image_->data() + kAddrCalibration, 0, kCalibrationWriteSize);
    SetGain(kbLogger, 1);
    return;
  }
  // Not-a-number fails the magnitude checks as well.
  if (!(std::fabs(imageSingle(kAddrLoggerOffset)) <= 1e10f))
    SetOffset(kbLogger, 0);
  const float gain = std::fabs(imageSingle(kAddrLoggerGain));
  if (gain != 0 && !(gain >= 1e-10f && gain <= 1e10f))
    SetGain(kbLogger, 1);
}

void TKalvorLogger::resetSensorBlock() {
  std::memset(image_->data() + kAddrSensorBlock, 0, kSensorBlockSize);
  setImageSingle(kAddrSensorGain, 1);
  setStoredRange(0, 0);
  setStoredRange(1, 100);
}

void TKalvorLogger::ValidateSensorHead() {
  sensorHeadValid_ = true;
  if (!HasSensorHead())
    return;
  if ((*image_)[kAddrBlankMark] == 0xFF) {
    resetSensorBlock();
    sensorHeadValid_ = false;
  }
  if (allOnes(image_->data() + kAddrSensorOffset) || allOnes(image_->data() + kAddrSensorGain)) {
    resetSensorBlock();
    return;
  }
  if (!(std::fabs(imageSingle(kAddrSensorOffset)) <= 1e10f))
    setImageSingle(kAddrSensorOffset, 0);
  const float gain = std::fabs(imageSingle(kAddrSensorGain));
  if (gain != 0 && !(gain >= 1e-10f && gain <= 1e10f))
    setImageSingle(kAddrSensorGain, 1);
  const auto count = static_cast<std::int16_t>(imageWord(kAddrPointCount));
  if (count > kMaxPoints)
    setImageWord(kAddrPointCount, 0);
  if (storedRange(0) == 0 && storedRange(1) == 0) {
    const auto n = static_cast<std::int16_t>(imageWord(kAddrPointCount));
    float low = 0, high = 100;
    if (n >= 1) {
      const float first = imageSingle(135 + 6 * 1 + 2);
      const float last = imageSingle(135 + 6 * n + 2);
      if (std::isfinite(first) && std::isfinite(last)) {
        low = std::min(first, last);
        high = std::max(first, last);
      }
    }
    // The ends are in the sensor's stored unit already.
    setStoredRange(0, low);
    setStoredRange(1, high);
  }
}

void TKalvorLogger::BuildLinTable() {
  if (HasSensorHead()) {
    linTable_.Clear();
    const auto n = static_cast<std::int16_t>(imageWord(kAddrPointCount));
    for (int k = 1; k <= std::min<int>(n, kMaxPoints); ++k) {
      const auto raw = static_cast<std::int16_t>(imageWord(135 + 6 * k));
      linTable_.Add(static_cast<float>(raw), imageSingle(135 + 6 * k + 2));
    }
    linTable_.Normalize();
    return;
  }
  // An article without a table passes raw values unchanged (no table is kept
  // over from the logger connected before).
  LoadArticleTable(linTable_, ArticleInfo(Article(kbLogger)).Linearisation);
}

float TKalvorLogger::ToDisplayUnit(float x) const {
  if (imperialUnits_ && isTemperatureSensor())
    return toSingle(x * 9.0 / 5.0 + 32.0);
  return x;
}

float TKalvorLogger::FromDisplayUnit(float x) const {
  if (imperialUnits_ && isTemperatureSensor())
    return toSingle((x - 32.0) * 5.0 / 9.0);
  return x;
}

TKalvorLogger::ConversionSetup TKalvorLogger::conversionSetup() const {
  ConversionSetup setup;
  const bool sensorHead = HasSensorHead();
  setup.sensorOffset = sensorHead ? Offset(kbSensor) : 0.0;
  setup.sensorGain = sensorHead ? Gain(kbSensor) : 1.0;
  setup.loggerOffset = Offset(kbLogger);
  setup.loggerGain = Gain(kbLogger);
  setup.low = storedRange(0);
  setup.high = storedRange(1);
  setup.fahrenheit = imperialUnits_ && isTemperatureSensor();
  return setup;
}

float TKalvorLogger::rawToValue(int raw, const ConversionSetup &setup) const {
  const double x = linTable_.Evaluate(raw);
  if (!std::isfinite(x))
    return 0;
  float v = toSingle((x + setup.sensorOffset) * setup.sensorGain);
  if (!std::isfinite(v))
    return 0;
  v = toSingle((static_cast<double>(v) + setup.loggerOffset) * setup.loggerGain);
  if (!std::isfinite(v))
    return 0;
  if (v > setup.high)
    v = setup.high;
  if (v < setup.low)
    v = setup.low;
  if (setup.fahrenheit)
    v = toSingle(v * 9.0 / 5.0 + 32.0);
  return std::isfinite(v) ? v : 0.0f;
}

float TKalvorLogger::RawToValue(int raw) const {
  return rawToValue(raw, conversionSetup());
}

std::int32_t TKalvorLogger::ValueCount() {
  const int d = DataStart();
  const int p = LogPointer();
  const int e = p < d ? d : std::min(p, memorySize_);
  const int b = e - d;
  const int n = 2 * (b / 3) + (b % 3 > 0 ? 1 : 0);
  const std::int32_t c = Capacity();
  if ((Flags() & kFlagWrapped) && c > 0) {
    startPosition_ = (n + 1) % c;
    return c - 1;
  }
  startPosition_ = 0;
  return n;
}

void TKalvorLogger::Convert() {
  ValidateSensorHead();
  ValidateLoggerCalibration();
  BuildLinTable();
  const std::int32_t c = Capacity();
  const std::int32_t n = ValueCount();
  const std::int32_t s = startPosition_;
  values_.SetCount(n);
  values_.Interval = Time(ktInterval);
  // The logger clock counts UTC seconds, so the times are reckoned in UTC:
  // local arithmetic would shift samples across a daylight-saving change.
  values_.FirstTime = clockToUtc(ClockValue(ktStart)) + 1.0 / kSecondsPerDay - values_.Interval * n;

  if (n > 0) {
    // Every sample is one of 4096 readings: convert each reading once.
    std::array<float, 4096> lookup;
    const ConversionSetup setup = conversionSetup();
    for (int raw = 0; raw < 4096; ++raw)
      lookup[static_cast<std::size_t>(raw)] = rawToValue(raw, setup);
    const std::uint8_t *data = image_->data() + DataStart();
    const int end = memorySize_ - DataStart(); // bytes of sample memory
    auto byteAt = [&](int offset) -> int { return offset < end ? data[offset] : 0; };
    plugin::TLoggedValues::Item *out = values_.Data();
    std::int32_t i = s; // ring position
    std::int32_t j = 0; // list index
    while (j < n) {
      const int g = (i / 2) * 3;
      if (!(i & 1) && j + 1 < n && i + 1 < c && g + 2 < end) {
        // Both samples of a full group.
        const int b0 = data[g], b1 = data[g + 1], b2 = data[g + 2];
        const int even = (b2 & 0xF0) * 16 + b0;
        const int odd = (b2 & 0x0F) * 256 + b1;
        out[j] = {lookup[static_cast<std::size_t>(even)], static_cast<std::int16_t>(even)};
        out[j + 1] = {lookup[static_cast<std::size_t>(odd)], static_cast<std::int16_t>(odd)};
        j += 2;
        i += 2;
      } else {
        int raw;
        if (i & 1)
          raw = (byteAt(g + 2) & 0x0F) * 256 + byteAt(g + 1);
        else if (j == n - 1 || g + 2 >= end)
          raw = (byteAt(g + 1) & 0xF0) * 16 + byteAt(g); // a last sample alone in an incomplete group
        else
          raw = (byteAt(g + 2) & 0xF0) * 16 + byteAt(g);
        out[j] = {lookup[static_cast<std::size_t>(raw)], static_cast<std::int16_t>(raw)};
        ++j;
        ++i;
      }
      if (i >= c)
        i = 0;
    }
  }
  if (n == 0 && OnConvertError)
    OnConvertError(this, DataStart() > LogPointer() ? kvcBadPointer : kvcNoData);
}

} // namespace kv
