#include "tape/TLogFileStream.h"

#include "platform/Cp1252.h"
#include "tape/ByteOrder.h"
#include "tape/ELogFileError.h"
#include "tape/RecordCounters.h"

#include <QRegularExpression>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kv {

using namespace tapelayout;

namespace {
const char *const kInvalidRecord = "Invalid data record found in log file!";
const char *const kBadIndex = "Bad index record found in log file!";
const char *const kInvalidObject = "Invalid object type in log file!";

int recordSize(TRecordType type) {
  return type == rtAnalog ? TLogFileStream::kAnalogRecordSize : TLogFileStream::kDigitalRecordSize;
}

const char (&recordTag(TRecordType type))[5] {
  static const char analog[5] = "_ANA";
  static const char digital[5] = "_DIG";
  return type == rtAnalog ? analog : digital;
}

bool stampBefore(const TStamp &a, const TStamp &b) {
  return a.days != b.days ? a.days < b.days : a.milliseconds < b.milliseconds;
}

TStamp nowStamp() {
  return systemTimeToStamp(dateTimeToSystemTime(nowUtc()));
}

QString fieldText(std::span<const std::uint8_t> bytes, int offset, int size) {
  const char *start = reinterpret_cast<const char *>(bytes.data() + offset);
  return fromCp1252(std::string_view(start, strnlen(start, static_cast<std::size_t>(size))));
}

void putFieldText(std::span<std::uint8_t> bytes, int offset, int size, QByteArray text) {
  text.truncate(size - 1);
  std::memset(bytes.data() + offset, 0, static_cast<std::size_t>(size));
  std::memcpy(bytes.data() + offset, text.constData(), static_cast<std::size_t>(text.size()));
}
} // namespace

TLogFileStream::TLogFileStream(const QString &fileName, int mode)
    : TSetupFileStream(fileName, mode, DeferInitialise{}) {
  setFinisher(&finishAnalogRecords);
  try {
    initialise(mode);
  } catch (...) {
    discard(); // a tape that fails to open is left as it was
    throw;
  }
}

TLogFileStream::~TLogFileStream() {
  try {
    TLogFileStream::close();
  } catch (...) {
    // Destructors cannot report; callers who need to know call close().
  }
}

void TLogFileStream::close() {
  if (!isOpen())
    return;
  report_.reset();
  std::exception_ptr failure;
  try {
    writeBackRecord();
    freeRecord();
    writeIndexBlock();
    writeLogHeader();
  } catch (...) {
    failure = std::current_exception();
  }
  TExtFileStream::close();
  if (failure)
    std::rethrow_exception(failure);
}

void TLogFileStream::flush() {
  if (!isOpen() || !writable())
    return;
  writeBackRecord();
  writeIndexBlock();
  writeLogHeader();
  TExtFileStream::flush();
}

void TLogFileStream::initialise(int mode) {
  logHeader_.fill(0);
  index_.fill(0);
  indexBlock_ = -1;
  if (mode == smCreate) {
    setKind(fkLog);
    setFormatVersion(kVersion30);
    le::putTag(logHeader_, kLhMagic, "LOGF");
    const TStamp now = nowStamp();
    le::putStamp(logHeader_, kLhStart, now);
    le::putStamp(logHeader_, kLhEnd, now);
    setInfoText(2, makeTapeIdentifier(nowLocal(), nowUtc()));
    writeLogHeader();
    setUpIndexBlock(0);
    writeIndexBlock();
    endStampState_ = 1;
    return;
  }
  readAt(kLogHeaderOffset, logHeader_.data(), kLogHeaderSize); // a short file leaves zeros
  if (kind() != fkLog || !le::hasTag(logHeader_, kLhMagic, "LOGF"))
    throw ELogFileError("Invalid log file header!");
  loadIndexBlock(0);
}

// ---------------------------------------------------------------------------
// Log header

void TLogFileStream::writeLogHeader() {
  endShortcut();
  if (!writable() || !le::hasTag(logHeader_, kLhMagic, "LOGF"))
    return;
  flushHeader();
  writeAt(kLogHeaderOffset, logHeader_.data(), kLogHeaderSize);
}

double TLogFileStream::startTime() const {
  return stampToSystemTime(startStamp());
}
double TLogFileStream::endTime() const {
  return stampToSystemTime(endStamp());
}
void TLogFileStream::setStartTime(double time) {
  le::putStamp(logHeader_, kLhStart, systemTimeToStamp(time));
}
void TLogFileStream::setEndTime(double time) {
  endShortcut();
  le::putStamp(logHeader_, kLhEnd, systemTimeToStamp(time));
}

QString TLogFileStream::infoText(int selector) const {
  switch (selector) {
  case 0:
    return fieldText(logHeader_, kLhReservedText, kLhReservedTextSize);
  case 1:
    return fieldText(logHeader_, kLhLoggerType, kLhLoggerTypeSize);
  case 2:
  case 3:
  case 4: {
    const QStringList parts = fieldText(logHeader_, kLhInfoTriple, kLhInfoTripleSize).split('|');
    const int part = selector == 2 ? 2 : selector - 3;
    return part < parts.size() ? parts[part] : QString();
  }
  default:
    return QString();
  }
}

void TLogFileStream::setInfoText(int selector, const QString &text) {
  switch (selector) {
  case 0:
    putFieldText(logHeader_, kLhReservedText, kLhReservedTextSize, toCp1252(text));
    break;
  case 1:
    putFieldText(logHeader_, kLhLoggerType, kLhLoggerTypeSize, toCp1252(text));
    break;
  case 2:
  case 3:
  case 4: {
    QByteArray parts[3] = {toCp1252(infoText(3)), toCp1252(infoText(4)), toCp1252(infoText(2))};
    parts[selector == 2 ? 2 : selector - 3] = toCp1252(text);
    for (QByteArray &part : parts)
      part.truncate(kInfoPartSize);
    putFieldText(logHeader_, kLhInfoTriple, kLhInfoTripleSize, parts[0] + '|' + parts[1] + '|' + parts[2]);
    break;
  }
  default:
    break;
  }
}

QString TLogFileStream::makeTapeIdentifier(TDateTime localNow, TDateTime utcNow) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto today = static_cast<std::int64_t>(std::floor(localNow));
  const auto days =
      static_cast<std::uint16_t>(65535 - (today - static_cast<std::int64_t>(encodeDate(1980, 1, 1))));
  std::int64_t unixMs = dateTimeToUnixMilliseconds(utcNow);
  std::int64_t ofDay = ((unixMs % 86400000) + 86400000) % 86400000;
  const std::int64_t clock = 2147483647 - ofDay / 2;
  QString result;
  std::int64_t dayValue = days;
  for (std::int64_t scale : {36 * 36, 36, 1})
    result += QChar(alphabet[dayValue / scale % 36]);
  for (std::int64_t scale : {36LL * 36 * 36 * 36, 36LL * 36 * 36, 36LL * 36, 36LL, 1LL})
    result += QChar(alphabet[clock / scale % 36]);
  return result;
}

// ---------------------------------------------------------------------------
// Index blocks

void TLogFileStream::setUpIndexBlock(int block) {
  writeIndexBlock();
  index_.fill(0);
  le::putTag(index_, 0, "INDX");
  le::putU16(index_, kIxFirstChannel, static_cast<std::uint16_t>(block * kChannelsPerBlock));
  le::putTag(index_, kIxEndMagic, "EOIX");
  indexBlock_ = block;
  indexDirty_ = true;
}

void TLogFileStream::loadIndexBlock(int block) {
  if (block < 0 || block >= kIndexBlockCount)
    throw ELogFileError("Log file index reference out of range!");
  if (indexTableOffset(block) == 0) {
    setUpIndexBlock(block);
    writeIndexBlock();
  }
  if (indexBlock_ == block)
    return;
  writeIndexBlock();
  const std::int64_t offset = indexTableOffset(block);
  std::array<std::uint8_t, kIndexBlockSize> loaded{};
  if (offset < kFirstDataOffset || offset + kIndexBlockSize > size() ||
      readAt(offset, loaded.data(), kIndexBlockSize) != kIndexBlockSize || !le::hasTag(loaded, 0, "INDX") ||
      !le::hasTag(loaded, kIxEndMagic, "EOIX") ||
      le::getU16(loaded, kIxFirstChannel) != block * kChannelsPerBlock)
    throw ELogFileError(kBadIndex);
  index_ = loaded;
  indexBlock_ = block;
  indexDirty_ = false;
}

void TLogFileStream::writeIndexBlock() {
  endShortcut(); // the file may grow
  if (!writable() || indexBlock_ < 0)
    return;
  std::int64_t offset = indexTableOffset(indexBlock_);
  const bool append = offset == 0;
  if (!append && !indexDirty_)
    return;
  if (append) {
    offset = size();
    le::putI32(logHeader_, static_cast<std::size_t>(kLhIndexTable + 4 * indexBlock_),
               static_cast<std::int32_t>(offset));
  }
  writeAt(offset, index_.data(), kIndexBlockSize);
  indexDirty_ = false;
  if (append) {
    le::putI32(logHeader_, kLhFileSize, static_cast<std::int32_t>(size()));
    writeLogHeader();
  }
}

// ---------------------------------------------------------------------------
// Data records

namespace {
int blockOf(int channel) {
  return channel < 0 ? -1 : channel / TLogFileStream::kChannelsPerBlock;
}

/// Checks the 36-byte header of a record at offset: magic, type, size, counts
/// and links that point forward (records are only ever appended).
bool recordHeaderValid(std::span<const std::uint8_t> header, std::int64_t offset, TRecordType type,
                       int channel, std::int64_t fileSize) {
  const int size = recordSize(type);
  if (offset < TLogFileStream::kFirstDataOffset || offset + size > fileSize)
    return false;
  if (!le::hasTag(header, 0, "DATA") || !le::hasTag(header, kRcType, recordTag(type)) ||
      le::getU16(header, kRcSize) != size || le::getU16(header, kRcChannel) != channel)
    return false;
  const int entries = le::getU16(header, kRcEntries);
  if (entries > TLogFileStream::kMaxEntries || le::getU16(header, kRcMarkers) > entries)
    return false;
  const std::int64_t next = le::getI32(header, kRcNext);
  const std::int64_t previous = le::getI32(header, kRcPrevious);
  if (next != 0 && next < offset + size)
    return false;
  if (previous != 0 && (previous < TLogFileStream::kFirstDataOffset || previous + size > offset))
    return false;
  return true;
}
} // namespace

void TLogFileStream::loadRecord(std::int64_t offset, TRecordType type, int channel) {
  freeRecord();
  if (type != rtAnalog && type != rtDigital)
    throw ELogFileError(kInvalidRecord);
  const int size = recordSize(type);
  std::span<std::uint8_t> bytes(recordBytes_.data(), static_cast<std::size_t>(size));
  // One read of the whole record, header checked in place.
  if (offset < kFirstDataOffset || offset + size > this->size() ||
      readAt(offset, bytes.data(), size) != size ||
      !recordHeaderValid(bytes.first(kRecordHeaderSize), offset, type, channel, this->size()) ||
      !le::hasTag(bytes, static_cast<std::size_t>(size - 4), "EORD")) {
    recordBytes_.fill(0);
    throw ELogFileError(kInvalidRecord);
  }
  makeCurrent(type, channel, size, offset);
  record_.last = offset == entryLast(channel);
  record_.entries = le::getU16(bytes, kRcEntries);
  record_.markers = le::getU16(bytes, kRcMarkers);
  record_.newest = le::getStamp(bytes, kRcNewestStamp);
  if (type == rtAnalog) {
    record_.maximum = le::getF32(bytes, kAnaMaximum);
    record_.minimum = le::getF32(bytes, kAnaMinimum);
    record_.sum = le::getF32(bytes, kAnaSum);
  }
  record_.counted = record_.entries;
  record_.summed = record_.entries;
  runningStamp_ = currentFirstStamp();
}

const TLogFileStream::CurrentRecord TLogFileStream::kNoRecord{};

void TLogFileStream::makeCurrent(TRecordType type, int channel, int size, std::int64_t offset) {
  endShortcut();
  record_ = kNoRecord;
  record_.valid = true;
  record_.type = type;
  record_.channel = channel;
  record_.size = size;
  record_.offset = offset;
}

void TLogFileStream::catchUpAnalogCounters() {
  const int entries = std::min(record_.entries, static_cast<int>(kMaxEntries));
  const std::uint8_t *const first = recordBytes_.data() + kAnaEntries; // 8 bytes each: time word, value
  RecordCounters counters{record_.maximum, record_.minimum, record_.sum};
  addRecordValues(first, std::max(record_.summed, 0), std::max(record_.counted, 0), entries,
                  record_.markers == 0, counters);
  record_.maximum = counters.maximum;
  record_.minimum = counters.minimum;
  record_.sum = counters.sum;
  record_.summed = record_.entries;
  record_.counted = record_.entries;
}

void TLogFileStream::storeRecordCounters() {
  endShortcut();
  if (!record_.valid)
    return;
  le::putU16(recordBytes_, kRcEntries, static_cast<std::uint16_t>(record_.entries));
  le::putU16(recordBytes_, kRcMarkers, static_cast<std::uint16_t>(record_.markers));
  le::putStamp(recordBytes_, kRcNewestStamp, record_.newest);
  // A record left to the finisher gets its maximum, minimum and sum there.
  if (record_.type == rtAnalog && !record_.deferCounters) {
    catchUpAnalogCounters();
    le::putF32(recordBytes_, kAnaMaximum, record_.maximum);
    le::putF32(recordBytes_, kAnaMinimum, record_.minimum);
    le::putF32(recordBytes_, kAnaSum, record_.sum);
  }
}

void TLogFileStream::writeBackRecord() {
  endShortcut(); // the next value marks the record changed again
  if (!record_.valid || !record_.dirty || !writable())
    return;
  storeRecordCounters();
  writeAt(record_.offset, recordBytes_.data(), record_.size);
  if (record_.deferCounters)
    finishLater(record_.offset, record_.size);
  record_.dirty = false;
}

void TLogFileStream::freeRecord() {
  endShortcut();
  record_ = kNoRecord;
}

std::int64_t TLogFileStream::positionRecord(TRecordPosition direction, TRecordType type, int channel) {
  endShortcut();
  if (record_.valid && (record_.type != type || record_.channel != channel)) {
    writeBackRecord();
    freeRecord();
  }
  loadIndexBlock(blockOf(channel));
  std::int64_t target = 0;
  switch (direction) {
  case rpFirst:
    target = entryFirst(channel);
    break;
  case rpLast:
    target = entryLast(channel);
    break;
  case rpPrevious:
    target = record_.valid ? le::getI32(recordBytes_, kRcPrevious) : 0;
    break;
  case rpNext:
    target = record_.valid ? le::getI32(recordBytes_, kRcNext) : 0;
    break;
  }
  if (record_.valid && target == record_.offset)
    return target;
  // Values added to the record since it was loaded must reach the file before it is let go.
  writeBackRecord();
  freeRecord();
  if (target != 0)
    loadRecord(target, type, channel);
  return record_.valid ? target : 0;
}

TEntryKind TLogFileStream::readEntry(int index, TLogEntry &entry) {
  if (!record_.valid || index < 0 || index >= currentEntryCount())
    return TEntryKind::ekEnd;
  if (index == 0)
    runningStamp_ = currentFirstStamp();
  const bool analog = record_.type == rtAnalog;
  const std::size_t at = analog ? static_cast<std::size_t>(kAnaEntries + 8 * index)
                                : static_cast<std::size_t>(kDigEntries + 4 * index);
  const std::uint32_t raw = le::getU32(recordBytes_, at);
  if (raw & kDayMarkerBit) {
    runningStamp_.days = static_cast<std::uint16_t>(raw & 0xFFFF);
    entry.stamp = runningStamp_;
    entry.time = stampToSystemTime(runningStamp_);
    entry.value = 0.0f;
    return TEntryKind::ekDayMarker;
  }
  runningStamp_.milliseconds = raw & kMillisecondsMask;
  entry.stamp = runningStamp_;
  entry.time = stampToSystemTime(runningStamp_);
  entry.value = analog ? le::getF32(recordBytes_, at + 4) : ((raw & kDigitalStateBit) ? 1.0f : 0.0f);
  return TEntryKind::ekValue;
}

void TLogFileStream::startNewRecord(TRecordType type, int channel, const TStamp &stamp) {
  if (!writable())
    return;
  // Usually the current record is the channel's last one, which the new record
  // follows: its link goes into its bytes before they are written back (checked
  // as a header read back would be), which saves reading and writing its header.
  const bool linkCurrent = record_.valid && record_.type == type && record_.channel == channel &&
                           indexBlock_ == blockOf(channel) && entryLast(channel) == record_.offset;
  if (linkCurrent) {
    // A full record made here goes out whole: the finisher takes its maximum,
    // minimum and sum from its entries (on the paged file's writer thread when
    // its page is let go), which is the same as taking them value by value.
    record_.deferCounters = record_.fresh && record_.type == rtAnalog && record_.entries == kMaxEntries;
    const std::int64_t next = this->size(); // writing back does not grow the file
    // A record read from the file is checked as a header read back would be; one
    // made here has a header made here.
    if (!record_.fresh) {
      storeRecordCounters();
      if (!recordHeaderValid(std::span(recordBytes_).first(kRecordHeaderSize), record_.offset, type, channel,
                             next))
        throw ELogFileError(kInvalidRecord);
    }
    le::putI32(recordBytes_, kRcNext, static_cast<std::int32_t>(next));
    record_.dirty = true;
  }
  writeBackRecord();
  freeRecord();
  loadIndexBlock(blockOf(channel));
  if (type != rtAnalog && type != rtDigital)
    throw ELogFileError("Missing index for new data record!");
  const int size = recordSize(type);
  const std::int32_t previous = entryLast(channel);
  std::span<std::uint8_t> bytes(recordBytes_.data(), static_cast<std::size_t>(size));
  // The room for entries keeps the bytes of the record before: entries are written
  // before they are read, and what is left over is zeroed when the record is written back.
  // Header and room for entries zero: the new record goes to the file in one piece.
  std::fill(bytes.begin(), bytes.begin() + (size - 4), std::uint8_t{0});
  le::putTag(bytes, 0, "DATA");
  le::putTag(bytes, kRcType, recordTag(type));
  le::putU16(bytes, kRcSize, static_cast<std::uint16_t>(size));
  le::putI32(bytes, kRcNext, 0);
  le::putI32(bytes, kRcPrevious, previous);
  le::putStamp(bytes, kRcFirstStamp, stamp);
  le::putStamp(bytes, kRcNewestStamp, stamp);
  le::putU16(bytes, kRcChannel, static_cast<std::uint16_t>(channel));
  le::putTag(bytes, static_cast<std::size_t>(size - 4), "EORD");

  const std::int64_t offset = this->size();
  if (previous != 0 && !linkCurrent) {
    std::array<std::uint8_t, kRecordHeaderSize> header{};
    if (readAt(previous, header.data(), kRecordHeaderSize) != kRecordHeaderSize ||
        !recordHeaderValid(header, previous, type, channel, offset))
      throw ELogFileError(kInvalidRecord);
    le::putI32(header, kRcNext, static_cast<std::int32_t>(offset));
    writeAt(previous, header.data(), kRecordHeaderSize);
  }
  const std::size_t entryAt = static_cast<std::size_t>(kIxEntries + 8 * (channel % kChannelsPerBlock));
  le::putI32(index_, entryAt + 4, static_cast<std::int32_t>(offset));
  writeAt(offset, bytes.data(), size);
  if (entryFirst(channel) == 0)
    le::putI32(index_, entryAt, static_cast<std::int32_t>(offset));
  // The index block goes to the file when it is let go, flushed or closed; until then
  // it is read only from memory.
  indexDirty_ = true;
  if (indexTableOffset(indexBlock_) == 0)
    writeIndexBlock();
  makeCurrent(type, channel, size, offset);
  record_.fresh = true;
  record_.last = true;
  record_.newest = stamp;
  runningStamp_ = stamp;
}

template <TRecordType Type> inline void TLogFileStream::storeEntry(const TStamp &stamp, float value) {
  // prepareRecord() leaves room; the check also lets the compiler drop the field checks below.
  const unsigned count = static_cast<unsigned>(record_.entries);
  if (count >= kMaxEntries) [[unlikely]]
    throw ELogFileError("Can not add record!");
  if constexpr (Type == rtAnalog) {
    // Maximum, minimum and sum follow when the record is stored (catchUpAnalogCounters()),
    // or from the finisher for a full record written back (finishAnalogRecords()).
    const std::size_t at = kAnaEntries + 8 * count;
    le::putU32(recordBytes_, at, stamp.milliseconds);
    le::putF32(recordBytes_, at + 4, value);
  } else {
    const std::uint32_t state = value != 0.0f ? kDigitalStateBit : 0;
    le::putU32(recordBytes_, kDigEntries + 4 * count, state | stamp.milliseconds);
  }
  record_.entries = static_cast<int>(count) + 1;
  // Field by field: copying the padded struct whole stalls on its two fresh stores.
  record_.newest.days = stamp.days;
  record_.newest.milliseconds = stamp.milliseconds;
  record_.dirty = true;
  // The end stamp is the newest stored value: values may come channel by channel,
  // so a later channel with older values must not move it back. Until the first
  // value it still holds the creation time, which any value replaces.
  if (endStampState_ == 1 || stampBefore(endStamp(), stamp))
    le::putStamp(logHeader_, kLhEnd, stamp);
  endStampState_ = 2;
  le::putI32(logHeader_, kLhFileSize, static_cast<std::int32_t>(size()));
}

namespace {
// The shortcut is set up only for days well inside the range systemTimeToStamp()
// converts (below 1e15 ms): then a time outside that range (huge, infinite, NaN)
// gives bits far from the day.
constexpr double kShortcutLimit = 1e15 - 2.0 * 86400000.0;
} // namespace

template <TRecordType Type> void TLogFileStream::addValueInFull(int channel, double time, float value) {
  endShortcut();
  const double milliseconds = time * 1000.0;
  const double biased = milliseconds + kStampRoundingBias;
  const std::uint64_t ofDay = std::bit_cast<std::uint64_t>(biased) - shortcutDayBits_;
  // A time on the day of the shortcut needs no split into days and milliseconds.
  const bool sameDay = shortcutDays_ >= 0 && ofDay < kMillisecondsOfDay;
  const TStamp stamp =
      sameDay ? TStamp{static_cast<std::uint16_t>(shortcutDays_), static_cast<std::uint32_t>(ofDay)}
              : systemTimeToStamp(time);
  if (!prepareRecord(Type, channel, stamp))
    return;
  storeEntry<Type>(stamp, value);
  // The values after this one on its day may take the shortcut while the record has room.
  if (!sameDay) {
    if (!(std::fabs(milliseconds) < kShortcutLimit))
      return;
    shortcutDayBits_ = std::bit_cast<std::uint64_t>(biased) - stamp.milliseconds;
    shortcutDays_ = stamp.days;
  }
  const TStamp end = endStamp(); // not before this value: on its day or later
  shortcutEndMs_ = end.days == stamp.days ? end.milliseconds : 0xFFFFFFFFu;
  shortcutFrom_ = record_.entries;
  shortcutKey_ = static_cast<std::int64_t>(channel) * 4 + Type;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {
/// The latest time word of analog entries [from, entries), at least latest, in
/// eight lanes where the processor has them (as the lanes of shortcutLatest()).
__attribute__((target("avx2"))) std::uint32_t latestTimeWide(const std::uint8_t *first, int from, int entries,
                                                             std::uint32_t latest) {
  __m256 highest = _mm256_setzero_ps();
  __m256 other = _mm256_setzero_ps();
  int i = from;
  const float *at = reinterpret_cast<const float *>(first + 8 * i);
  for (; i + 8 <= entries; i += 8, at += 16) {
    highest = _mm256_max_ps(highest, _mm256_loadu_ps(at));
    other = _mm256_max_ps(other, _mm256_loadu_ps(at + 8));
  }
  for (; i + 4 <= entries; i += 4, at += 8)
    highest = _mm256_max_ps(highest, _mm256_loadu_ps(at));
  highest = _mm256_max_ps(highest, other);
  float lanes[8];
  _mm256_storeu_ps(lanes, highest);
  for (int lane = 0; lane < 8; lane += 2)
    latest = std::max(latest, std::bit_cast<std::uint32_t>(lanes[lane]));
  for (; i < entries; ++i)
    latest = std::max(latest, le::loadU32(first + 8 * i));
  return latest;
}
const bool kWideLanes = __builtin_cpu_supports("avx2");
} // namespace
#endif

std::uint32_t TLogFileStream::shortcutLatest() const {
  // The entries the shortcut stored are values of its day.
  std::uint32_t latest = shortcutEndMs_;
  int i = shortcutFrom_;
  const int entries = record_.entries;
  if (record_.type == rtDigital) {
    for (; i < entries; ++i)
      latest = std::max(latest, le::loadU32(recordBytes_.data() + kDigEntries + 4 * i) & kMillisecondsMask);
    return latest;
  }
  const std::uint8_t *const first = recordBytes_.data() + kAnaEntries;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (kWideLanes)
    return latestTimeWide(first, i, entries, latest);
#endif
#if defined(__SSE2__)
  // Read as floats, times of the day (below 2^28) compare as the numbers do, and
  // are never NaN. Two entries to a load: the even lanes hold the times.
  __m128 highest = _mm_setzero_ps();
  __m128 other = _mm_setzero_ps();
  const float *at = reinterpret_cast<const float *>(first + 8 * i);
  for (; i + 8 <= entries; i += 8, at += 16) {
    highest = _mm_max_ps(highest, _mm_max_ps(_mm_loadu_ps(at), _mm_loadu_ps(at + 4)));
    other = _mm_max_ps(other, _mm_max_ps(_mm_loadu_ps(at + 8), _mm_loadu_ps(at + 12)));
  }
  for (; i + 2 <= entries; i += 2, at += 4)
    highest = _mm_max_ps(highest, _mm_loadu_ps(at));
  highest = _mm_max_ps(highest, other);
  float lanes[4];
  _mm_storeu_ps(lanes, highest);
  latest = std::max({latest, std::bit_cast<std::uint32_t>(lanes[0]), std::bit_cast<std::uint32_t>(lanes[2])});
#endif
  for (; i < entries; ++i)
    latest = std::max(latest, le::loadU32(first + 8 * i));
  return latest;
}

void TLogFileStream::endShortcut() {
  if (shortcutKey_ < 0)
    return;
  shortcutKey_ = -1;
  const int entries = record_.entries;
  if (entries <= shortcutFrom_)
    return;
  const std::uint32_t last = record_.type == rtAnalog
                                 ? le::loadU32(recordBytes_.data() + kAnaEntries + 8 * (entries - 1))
                                 : le::loadU32(recordBytes_.data() + kDigEntries + 4 * (entries - 1));
  record_.newest.milliseconds = last & kMillisecondsMask;
  if (shortcutEndMs_ != 0xFFFFFFFFu)
    le::putU32(logHeader_, kLhEnd + 2, shortcutLatest()); // the end is on the shortcut's day
  le::putI32(logHeader_, kLhFileSize, static_cast<std::int32_t>(size()));
}

TStamp TLogFileStream::endStamp() const {
  TStamp end = le::getStamp(logHeader_, kLhEnd);
  if (shortcutKey_ >= 0 && shortcutEndMs_ != 0xFFFFFFFFu)
    end.milliseconds = shortcutLatest();
  return end;
}

TStamp TLogFileStream::currentNewestStamp() const {
  if (!record_.valid)
    return TStamp{};
  TStamp newest = record_.newest;
  if (shortcutKey_ >= 0 && record_.entries > shortcutFrom_) {
    const int last = record_.entries - 1;
    newest.milliseconds =
        (record_.type == rtAnalog ? le::loadU32(recordBytes_.data() + kAnaEntries + 8 * last)
                                  : le::loadU32(recordBytes_.data() + kDigEntries + 4 * last)) &
        kMillisecondsMask;
  }
  return newest;
}

template void TLogFileStream::addValueInFull<rtAnalog>(int channel, double time, float value);
template void TLogFileStream::addValueInFull<rtDigital>(int channel, double time, float value);

bool TLogFileStream::prepareRecord(TRecordType type, int channel, const TStamp &stamp) {
  if (!writable())
    return false;
  if (channel < 0 || channel > kMaxChannel)
    throw ELogFileError("Channel reference out of range!");
  if (endStampState_ == 0)
    endStampState_ = anyRecordStored() ? 2 : 1;
  // Values go to the current record while it is the last of its chain (the common case).
  if (!(record_.valid && record_.last && record_.type == type && record_.channel == channel))
    positionRecord(rpLast, type, channel);
  const bool analog = type == rtAnalog;
  bool startNew = !record_.valid;
  if (record_.valid) {
    const int count = record_.entries;
    if (count >= kMaxEntries) {
      startNew = true;
    } else if (record_.newest.days != stamp.days) {
      if (count == kMaxEntries - 1) {
        startNew = true; // no room for the marker and the value
      } else {
        const std::size_t at = analog ? static_cast<std::size_t>(kAnaEntries + 8 * count)
                                      : static_cast<std::size_t>(kDigEntries + 4 * count);
        le::putU32(recordBytes_, at, kDayMarkerBit | stamp.days);
        if (analog)
          le::putU32(recordBytes_, at + 4, 0);
        ++record_.entries;
        ++record_.markers;
        record_.dirty = true;
      }
    }
  }
  if (startNew)
    startNewRecord(type, channel, stamp);
  if (!record_.valid)
    throw ELogFileError("Can not add record!");
  return true;
}

bool TLogFileStream::anyRecordStored() {
  return channelsWithData(1) > 0;
}

int TLogFileStream::channelsWithData(int most) {
  int found = 0;
  for (int block = 0; block < kIndexBlockCount; ++block) {
    std::array<std::uint8_t, kIndexBlockSize> bytes{};
    if (block == indexBlock_) {
      bytes = index_;
    } else {
      const std::int64_t offset = indexTableOffset(block);
      if (offset < kFirstDataOffset || readAt(offset, bytes.data(), kIndexBlockSize) != kIndexBlockSize)
        continue;
    }
    for (int entry = 0; entry < kChannelsPerBlock; ++entry)
      if (le::getI32(bytes, static_cast<std::size_t>(kIxEntries + 8 * entry)) != 0 && ++found >= most)
        return found;
  }
  return found;
}

TRecordType TLogFileStream::channelRecordType(int channel) {
  loadIndexBlock(blockOf(channel));
  const std::int64_t first = entryFirst(channel);
  if (first == 0)
    return rtNone;
  if (record_.valid && record_.offset == first && record_.channel == channel)
    return record_.type;
  std::array<std::uint8_t, kRecordHeaderSize> header{};
  if (readAt(first, header.data(), kRecordHeaderSize) == kRecordHeaderSize && le::hasTag(header, 0, "DATA")) {
    for (TRecordType type : {rtAnalog, rtDigital})
      if (le::hasTag(header, kRcType, recordTag(type)) &&
          recordHeaderValid(header, first, type, channel, size()))
        return type;
  }
  throw ELogFileError(kInvalidRecord);
}

bool TLogFileStream::hasData(int channel) {
  loadIndexBlock(blockOf(channel));
  return entryFirst(channel) != 0;
}

std::int64_t TLogFileStream::valueCount(int channel) {
  const TRecordType type = channelRecordType(channel);
  if (type == rtNone)
    return 0;
  std::int64_t total = 0;
  std::int64_t offset = entryFirst(channel);
  while (offset != 0) {
    std::array<std::uint8_t, kRecordHeaderSize> header{};
    if (record_.valid && record_.offset == offset) {
      storeRecordCounters();
      std::memcpy(header.data(), recordBytes_.data(), kRecordHeaderSize);
    } else if (readAt(offset, header.data(), kRecordHeaderSize) != kRecordHeaderSize ||
               !recordHeaderValid(header, offset, type, channel, size())) {
      throw ELogFileError(kInvalidRecord);
    }
    total += le::getU16(header, kRcEntries) - le::getU16(header, kRcMarkers);
    offset = le::getI32(header, kRcNext); // strictly forward, so the walk ends
  }
  return total;
}

// ---------------------------------------------------------------------------
// Objects

void TLogFileStream::checkObjectType(int type) const {
  if (type < 1 || type > kMaxObjectType)
    throw ELogFileError(kInvalidObject);
}

std::int32_t TLogFileStream::objectFirst(int type) const {
  return le::getI32(logHeader_, static_cast<std::size_t>(kLhObjectTable + 8 * (type - 1)));
}

std::int32_t TLogFileStream::objectLast(int type) const {
  return le::getI32(logHeader_, static_cast<std::size_t>(kLhObjectTable + 8 * (type - 1) + 4));
}

void TLogFileStream::setObjectLinks(int type, std::int32_t first, std::int32_t last) {
  le::putI32(logHeader_, static_cast<std::size_t>(kLhObjectTable + 8 * (type - 1)), first);
  le::putI32(logHeader_, static_cast<std::size_t>(kLhObjectTable + 8 * (type - 1) + 4), last);
}

std::int64_t TLogFileStream::locateObject(int type) {
  checkObjectType(type);
  const std::int64_t last = objectLast(type);
  if (last <= 0)
    return last;
  if (last < kFirstDataOffset || last + kObjectHeaderSize > size())
    throw ELogFileError(kInvalidObject);
  std::array<std::uint8_t, kObjectHeaderSize> header{};
  readAt(last, header.data(), kObjectHeaderSize);
  if (!le::hasTag(header, 0, "DATA") || !le::hasTag(header, 4, "_OBJ"))
    return 0;
  if (le::getU16(header, kObType) != type)
    throw ELogFileError(kInvalidObject);
  seek(last + kObjectHeaderSize);
  return last;
}

bool TLogFileStream::beginObject(int type) {
  endShortcut(); // the file grows
  checkObjectType(type);
  objectOffset_ = 0;
  const std::int64_t offset = size();
  if (offset < kFirstDataOffset || !writable()) // a tape opened for reading is never written
    return false;
  const std::int32_t previous = objectLast(type);
  if (previous < 0 ||
      (previous > 0 && (previous < kFirstDataOffset || previous + kObjectHeaderSize > offset)))
    throw ELogFileError(kInvalidObject); // would link the new object into foreign bytes
  std::array<std::uint8_t, kObjectHeaderSize> header{};
  le::putTag(header, 0, "DATA");
  le::putTag(header, 4, "_OBJ");
  le::putI32(header, kObPrevious, previous);
  const TStamp now = nowStamp();
  le::putStamp(header, kObStamp1, now);
  le::putStamp(header, kObStamp2, now);
  le::putU16(header, kObType, static_cast<std::uint16_t>(type));
  seek(offset);
  write(header.data(), kObjectHeaderSize);
  objectOffset_ = offset;
  return true;
}

void TLogFileStream::endObject(int type) {
  endShortcut();
  checkObjectType(type);
  if (objectOffset_ <= 0)
    return;
  seek(size());
  static const std::uint8_t zeros[4] = {};
  if (size() % 4 != 0)
    write(zeros, 4 - size() % 4);
  write("EOBJ", 4);
  std::array<std::uint8_t, 2> length{};
  le::putU16(length, 0, static_cast<std::uint16_t>((size() - objectOffset_) & 0xFFFF));
  writeAt(objectOffset_ + kObLength, length.data(), 2);
  const std::int32_t previous = objectLast(type);
  if (previous > 0) {
    std::array<std::uint8_t, 4> link{};
    le::putI32(link, 0, static_cast<std::int32_t>(objectOffset_));
    writeAt(previous + kObNext, link.data(), 4);
  }
  const std::int32_t first = objectFirst(type);
  setObjectLinks(type, first == 0 ? static_cast<std::int32_t>(objectOffset_) : first,
                 static_cast<std::int32_t>(objectOffset_));
  objectOffset_ = 0;
  flushHeader();
}

void TLogFileStream::writeTextObject(int type, const QStringList &lines) {
  if (!beginObject(type))
    return;
  QByteArray text;
  for (const QString &line : lines)
    text += toCp1252(line) + "\r\n";
  writeI32(static_cast<std::int32_t>(text.size() + 1));
  write(text.constData(), text.size());
  writeU8(0);
  endObject(type);
}

QStringList TLogFileStream::readTextObject(int type) {
  const std::int64_t offset = locateObject(type);
  if (offset < 1)
    return {};
  const std::int32_t count = readI32();
  const std::int64_t payloadEnd = position() + count;
  const std::int64_t objectEnd = (payloadEnd + 3) / 4 * 4 + 4;
  std::array<std::uint8_t, kObjectHeaderSize> header{};
  std::array<std::uint8_t, 4> trailer{};
  if (count < 0 || objectEnd > size() ||
      readAt(offset, header.data(), kObjectHeaderSize) != kObjectHeaderSize ||
      le::getU16(header, kObLength) != ((objectEnd - offset) & 0xFFFF) ||
      readAt(objectEnd - 4, trailer.data(), 4) != 4 || !le::hasTag(trailer, 0, "EOBJ"))
    throw ELogFileError(kInvalidObject);
  QByteArray bytes(count, '\0');
  read(bytes.data(), count);
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0)
    bytes.truncate(zero);
  QString text = fromCp1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (text.isEmpty())
    return {};
  static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = text.split(lineBreak);
  if (lines.last().isEmpty())
    lines.removeLast(); // the last line ends with a line break too
  return lines;
}

} // namespace kv
