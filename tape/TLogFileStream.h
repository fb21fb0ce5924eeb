#pragma once
// The stream of a tape: log header, channel index (up to 2000 channels in
// blocks of 200), per-channel chains of fixed-size data records with their
// times, and typed objects (setup, logger text, user text) appended to the
// file. Values are added one at a time; readers walk a channel record by
// record and read the entries of the current record.

#include "platform/DateTime.h"
#include "tape/ByteOrder.h"
#include "tape/TSetupFileStream.h"

#include <QStringList>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

/// Field offsets of the log header, index blocks, data records and objects.
namespace tapelayout {
// Log header fields (relative to the log header).
constexpr int kLhFileSize = 0;
constexpr int kLhReservedText = 8;
constexpr int kLhReservedTextSize = 80;
constexpr int kLhInfoTriple = 88;
constexpr int kLhInfoTripleSize = 40;
constexpr int kLhLoggerType = 128;
constexpr int kLhLoggerTypeSize = 40;
constexpr int kLhStart = 168;
constexpr int kLhEnd = 174;
constexpr int kLhIndexTable = 184;
constexpr int kLhObjectTable = 284;
constexpr int kLhMagic = 444;
constexpr int kInfoPartSize = 8;

// Index block fields.
constexpr int kIxFirstChannel = 4;
constexpr int kIxEntries = 60;
constexpr int kIxEndMagic = 1660;

// Data record fields.
constexpr int kRcType = 4;
constexpr int kRcSize = 8;
constexpr int kRcNext = 10;
constexpr int kRcPrevious = 14;
constexpr int kRcFirstStamp = 18;
constexpr int kRcNewestStamp = 24;
constexpr int kRcChannel = 30;
constexpr int kRcMarkers = 32;
constexpr int kRcEntries = 34;
constexpr int kAnaMaximum = 36;
constexpr int kAnaMinimum = 40;
constexpr int kAnaSum = 44;
constexpr int kAnaEntries = 60;
constexpr int kDigEntries = 44;

// Object fields.
constexpr int kObLength = 8;
constexpr int kObNext = 10;
constexpr int kObPrevious = 14;
constexpr int kObStamp1 = 18;
constexpr int kObStamp2 = 24;
constexpr int kObType = 30;

// Entry words: a day marker holds the day in its low 16 bits; otherwise the low
// 28 bits are the milliseconds of the day, and a digital entry keeps its state in bit 30.
constexpr std::uint32_t kDayMarkerBit = 0x80000000u;
constexpr std::uint32_t kDigitalStateBit = 0x40000000u;
constexpr std::uint32_t kMillisecondsMask = 0x0FFFFFFFu;

} // namespace tapelayout

struct TLargeDataElement;  // tape/TReport.h
struct TLargeTimedElement; // tape/TReport.h

enum TRecordType { rtNone = 0, rtAnalog = 1, rtDigital = 2 };
enum TRecordPosition { rpFirst, rpPrevious, rpNext, rpLast };
enum class TEntryKind { ekEnd, ekDayMarker, ekValue };

/// One entry of the current data record, as read by TLogFileStream::readEntry().
struct TLogEntry {
  TStamp stamp;      ///< full time of the entry (UTC)
  double time = 0.0; ///< the same as a system time value
  float value = 0.0f;
};

/// A report that walks one channel of the stream step by step; the stream
/// holds at most one and frees it with itself.
class TRunningReport {
public:
  virtual ~TRunningReport() = default;
};

class TLogFileStream : public TSetupFileStream {
public:
  static constexpr int kLogHeaderOffset = 64;
  static constexpr int kLogHeaderSize = 448;
  static constexpr int kIndexBlockSize = 1664;
  static constexpr int kIndexBlockCount = 10;
  static constexpr int kChannelsPerBlock = 200;
  static constexpr int kMaxChannel = 2000;
  static constexpr int kAnalogRecordSize = 864;
  static constexpr int kDigitalRecordSize = 448;
  static constexpr int kRecordHeaderSize = 36;
  static constexpr int kMaxEntries = 100;
  static constexpr int kObjectHeaderSize = 32;
  static constexpr int kMaxObjectType = 20;
  static constexpr int kFirstDataOffset = kLogHeaderOffset + kLogHeaderSize; ///< 512
  enum TObjectType { otSetup = 1, otLoggerText = 5, otUserText = 6 };

  /// mode 0 = read (never writes), 1 = update, 2 = create a new tape.
  TLogFileStream(const QString &fileName, int mode);
  ~TLogFileStream() override;

  /// Frees the report, writes back the current record, the index block and the
  /// log header (when writable), then closes; a write failure raises EWriteError.
  void close() override;
  /// Writes back the current record, the index block and the log header, then
  /// everything cached, so that the file on disk is complete.
  void flush() override;

  double startTime() const; ///< system time values (UTC)
  double endTime() const;
  void setStartTime(double time);
  void setEndTime(double time);
  TStamp startStamp() const { return le::getStamp(logHeader_, tapelayout::kLhStart); }
  TStamp endStamp() const;

  /// 0 reserved text, 1 logger type, 2 tape identifier, 3 first and 4 second part of the info triple.
  QString infoText(int selector) const;
  /// Parts are cut to 8 characters, the logger type to 39, the reserved text to 79.
  void setInfoText(int selector, const QString &text);

  TRecordType channelRecordType(int channel);
  bool hasData(int channel);
  /// Entries of the whole chain without day markers.
  std::int64_t valueCount(int channel);

  /// Both do nothing on a stream opened for reading. A digital value is on when it is not 0.
  void addAnalogValue(int channel, double time, float value) { addValue<rtAnalog>(channel, time, value); }
  void addDigitalValue(int channel, double time, float value) { addValue<rtDigital>(channel, time, value); }

  std::int64_t locateObject(int type) override;
  bool beginObject(int type) override;
  void endObject(int type) override;
  /// Text object (types 5, 6): int32 count, lines each ended by CR LF, a zero byte.
  void writeTextObject(int type, const QStringList &lines);
  QStringList readTextObject(int type);

  /// Makes the first / previous / next / last data record of the channel the
  /// current record; answers its offset, or 0 when there is none.
  std::int64_t positionRecord(TRecordPosition direction, TRecordType type, int channel);
  bool hasCurrentRecord() const { return record_.valid; }
  std::int64_t currentRecordOffset() const { return record_.valid ? record_.offset : 0; }
  int currentEntryCount() const { return record_.valid ? record_.entries : 0; }
  int currentMarkerCount() const { return record_.valid ? record_.markers : 0; }
  TStamp currentFirstStamp() const {
    return record_.valid ? le::getStamp(recordBytes_, tapelayout::kRcFirstStamp) : TStamp{};
  }
  TStamp currentNewestStamp() const;
  /// Reads entry i of the current record; read entries in order from 0, since a
  /// day marker moves the day of the entries after it. ekEnd past the last entry.
  TEntryKind readEntry(int index, TLogEntry &entry);
  /// All value entries of the current record in one pass, day markers applied
  /// (the reports' reader; defined in TReport.cpp). Times are system time values,
  /// exact on whole milliseconds. Answers the number of values (at most kMaxEntries).
  int readValues(double *times, float *values) const;

  int qualifyAtLeast() const { return qualifyAtLeast_; }
  void setQualifyAtLeast(int count) { qualifyAtLeast_ = count < 0 ? 0 : count; }
  int qualifySpreadTime() const { return qualifySpreadTime_; }
  void setQualifySpreadTime(int percent) {
    qualifySpreadTime_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  }

  TRunningReport *runningReport() const { return report_.get(); }
  /// Replaces (and frees) the running report.
  void setRunningReport(std::unique_ptr<TRunningReport> report) { report_ = std::move(report); }
  void freeReport() { report_.reset(); }

  // Reports (tape/TReport.h, defined in TReport.cpp). Starting one frees the
  // running report; a fetch makes one step and, when finished, hands over the
  // array and its count and answers true. Without a report of that kind a
  // fetch raises "Report not started!".
  void startReportAll(int channel);
  bool fetchAll(std::vector<TLargeTimedElement> &array, int &count);
  /// Start and end are system time values, the interval in seconds; both are handed back adjusted.
  void startReport(int channel, double &start, double &end, double interval);
  bool fetchReport(std::vector<TLargeDataElement> &array, int &count);

  const std::array<std::uint8_t, kLogHeaderSize> &logHeader() {
    endShortcut();
    return logHeader_;
  }

  /// Eight characters 0-9A-Z from the local date and the UTC time of day.
  static QString makeTapeIdentifier(TDateTime localNow, TDateTime utcNow);

private:
  friend class TReportAll;
  /// The value entries of the current record, at most limit of them, as report
  /// elements (the same values and times as readValues()); answers how many.
  int readValues(TLargeTimedElement *out, std::int64_t limit) const;
  /// Decodes up to limit value entries of the current record into out(index, time, value).
  template <class Out> int decodeCurrentRecord(int limit, Out out) const;
  /// At least the number of values of the channel, for reserving room.
  std::int64_t valueCountBound(int channel);

  struct CurrentRecord {
    bool valid = false;
    bool dirty = false;
    TRecordType type = rtNone;
    int channel = -1;
    int size = 0;
    std::int64_t offset = 0;
    bool last = false; ///< the last record of its channel's chain
    // The counters that change with every value, kept here while the record is
    // current and stored into its bytes when it is written back.
    int entries = 0;
    int markers = 0;
    float maximum = 0.0f;
    float minimum = 0.0f;
    float sum = 0.0f;
    /// Entries taken into maximum and minimum, and into the sum: these catch up
    /// with the entries when the record is stored, as if value by value.
    int counted = 0;
    int summed = 0;
    /// Made here, from empty counters, rather than read from the file.
    bool fresh = false;
    /// Maximum, minimum and sum are left to the paged file's finisher, which
    /// takes them from the entries when the record's bytes are next needed.
    bool deferCounters = false;
    TStamp newest;
  };
  /// Copied rather than built in place: building a temporary on the stack and
  /// copying it makes the processor stall on every record.
  static const CurrentRecord kNoRecord;

  void initialise(int mode);
  void writeLogHeader();
  std::int32_t indexTableOffset(int block) const {
    return le::getI32(logHeader_, static_cast<std::size_t>(tapelayout::kLhIndexTable + 4 * block));
  }
  void loadIndexBlock(int block);
  void setUpIndexBlock(int block);
  void writeIndexBlock();
  std::int32_t entryFirst(int channel) const {
    return le::getI32(index_,
                      static_cast<std::size_t>(tapelayout::kIxEntries + 8 * (channel % kChannelsPerBlock)));
  }
  std::int32_t entryLast(int channel) const {
    return le::getI32(
        index_, static_cast<std::size_t>(tapelayout::kIxEntries + 8 * (channel % kChannelsPerBlock) + 4));
  }
  void loadRecord(std::int64_t offset, TRecordType type, int channel);
  void writeBackRecord();
  void storeRecordCounters();
  void catchUpAnalogCounters();
  void makeCurrent(TRecordType type, int channel, int size, std::int64_t offset);
  void freeRecord();
  void startNewRecord(TRecordType type, int channel, const TStamp &stamp);
  /// Adding 1.5 * 2^52 to a double below 2^51 in magnitude rounds it to a whole
  /// number (halves to even) held in the low bits of the sum, as systemTimeToStamp() rounds.
  static constexpr double kStampRoundingBias = 6755399441055744.0;
  static constexpr std::uint64_t kMillisecondsOfDay = 86400000;
  /// Values are added here: most take a shortcut of a few stores, inline.
  template <TRecordType Type> void addValue(int channel, double time, float value);
  /// Every value the shortcut of addValue() does not take: prepares the record,
  /// stores the value and sets up the shortcut for the values after it.
  template <TRecordType Type> void addValueInFull(int channel, double time, float value);
  /// Makes the channel's last record current with room for an entry of the stamp's
  /// day (a day marker, a new record); false when the stream is not writable.
  bool prepareRecord(TRecordType type, int channel, const TStamp &stamp);
  /// Stores the value as the next entry of the current record (which has room for it).
  template <TRecordType Type> void storeEntry(const TStamp &stamp, float value);
  bool anyRecordStored();
  /// The channels with data, counted up to most.
  int channelsWithData(int most);
  std::int32_t objectFirst(int type) const;
  std::int32_t objectLast(int type) const;
  void setObjectLinks(int type, std::int32_t first, std::int32_t last);
  void checkObjectType(int type) const;

  std::array<std::uint8_t, kLogHeaderSize> logHeader_{};
  std::array<std::uint8_t, kIndexBlockSize> index_{};
  int indexBlock_ = -1; ///< block held in index_, -1 when none
  bool indexDirty_ = false;
  /// Aligned, so that no entry field splits a cache line.
  alignas(64) std::array<std::uint8_t, kAnalogRecordSize> recordBytes_{};
  CurrentRecord record_;
  TStamp runningStamp_;
  // The shortcut for a value that follows one of the same channel and type on the
  // same day while the current record has room (see addValue()).
  std::int64_t shortcutKey_ = -1;     ///< channel * 4 + record type; -1 while there is no shortcut
  std::uint64_t shortcutDayBits_ = 0; ///< bits of the biased milliseconds at the start of the day
  int shortcutDays_ = -1;             ///< days of that day as stamped, -1 before the first
  std::uint32_t shortcutEndMs_ = 0;   ///< end stamp milliseconds when on that day, else all ones
  int shortcutFrom_ = 0;              ///< the first entry the shortcut stores
  /// The milliseconds of the latest entry the shortcut stored, at least shortcutEndMs_.
  std::uint32_t shortcutLatest() const;
  /// Ends the shortcut: the newest stamp, the end stamp and the file size take in
  /// the values it stored. Called before anything reads or changes them.
  void endShortcut();
  std::int64_t objectOffset_ = 0;
  int qualifyAtLeast_ = 0;
  int qualifySpreadTime_ = 0;
  int endStampState_ = 0; ///< 0 not yet known, 1 the tape holds no value yet, 2 it does
  std::unique_ptr<TRunningReport> report_;
};

template <TRecordType Type> inline void TLogFileStream::addValue(int channel, double time, float value) {
  // The usual value comes right after one of the same channel and type on the same
  // day, and the current record has room. The milliseconds of the day come from the
  // bits of the biased time (see kStampRoundingBias); a time of another day, or one
  // that is huge, infinite or NaN, gives a difference outside the day.
  const double milliseconds = time * 1000.0;
  const double biased = milliseconds + kStampRoundingBias;
  const std::uint64_t ofDay = std::bit_cast<std::uint64_t>(biased) - shortcutDayBits_;
  const std::size_t count = static_cast<unsigned>(record_.entries); // wide: folds into the addresses
  // Wide, so that no channel number, however far out of range, takes another's shortcut.
  const std::int64_t key = static_cast<std::int64_t>(channel) * 4 + Type;
  if (key == shortcutKey_ && ofDay < kMillisecondsOfDay && count < kMaxEntries) [[likely]] {
    using namespace tapelayout;
    const auto ms = static_cast<std::uint32_t>(ofDay);
    if constexpr (Type == rtAnalog) {
      // As in storeEntry().
      le::putU32(recordBytes_, kAnaEntries + 8 * count, ms);
      le::putF32(recordBytes_, kAnaEntries + 8 * count + 4, value);
    } else {
      const std::uint32_t state = value != 0.0f ? kDigitalStateBit : 0;
      le::putU32(recordBytes_, kDigEntries + 4 * count, state | ms);
    }
    record_.entries = static_cast<int>(count) + 1;
    // The newest stamp of the record and the end stamp and file size of the log
    // header follow when the shortcut ends (endShortcut()).
    return;
  }
  addValueInFull<Type>(channel, time, value);
}

} // namespace kv
