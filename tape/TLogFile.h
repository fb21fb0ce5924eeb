#pragma once
// A tape as the rest of the system sees it: named, opened and closed, created
// (also as a temporary file), its channels listed by name, values added during
// a dump, its logger and user texts, and reports read with the user's quality
// settings and time shifts.

#include "platform/DateTime.h"
#include "tape/TLogLimit.h"
#include "tape/TReport.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

class TLogFileCluster;
class TLogFileStream;

/// One channel of an open tape.
struct TFileChannel {
  bool digital = false;
  int number = 0;       ///< channel number in the tape's setup (1-based)
  bool hasData = false; ///< the index lists at least one data record
  TLogLimitList limits;
  QString secondText; ///< trimmed
  QString unit;
};

enum TFileExistAction { feaAbort = 0, feaAppend = 1, feaReplace = 2 };

class TLogFile {
public:
  /// Asked when a tape to be created exists; the answer starts as feaAbort.
  using TFileExistEvent = std::function<void(TLogFile &sender, TFileExistAction &result)>;

  static constexpr const char *kTemporaryName = "~LOG.TMP";
  static constexpr const char *kDefaultExt = ".!ld";

  TLogFile();
  ~TLogFile();
  TLogFile(const TLogFile &) = delete;
  TLogFile &operator=(const TLogFile &) = delete;

  /// Closes, deletes a temporary file and forgets the tape (names, channels,
  /// texts, quality settings, times).
  void reset();

  bool active() const { return stream_ != nullptr; }
  /// Opening: a folder that does not exist leaves the tape closed without a
  /// message; a stream failure propagates. Closing writes modified texts.
  void setActive(bool active);
  /// FilePath + FileName, or empty without a file name.
  QString fullName() const;

  QString fileName() const { return fileName_; }
  /// A full or bare name; closes and, when it was open, reopens.
  void setFileName(const QString &value);
  QString filePath() const { return filePath_; }
  QString fileExt() const { return fileExt_; }
  void setFileExt(const QString &ext); ///< a leading "." is added when missing
  bool readOnly() const { return readOnly_; }
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
  int qualifyAtLeast() const { return qualifyAtLeast_; }
  void setQualifyAtLeast(int count) { qualifyAtLeast_ = count < 0 ? 0 : count; }
  int qualifySpreadTime() const { return qualifySpreadTime_; }
  void setQualifySpreadTime(int percent) {
    qualifySpreadTime_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  }
  bool temporary() const { return temporary_; }
  void setTemporary(bool temporary) { temporary_ = temporary; }
  QString title() const { return title_; }
  void setTitle(const QString &title) { title_ = title; }

  QString identifier() const { return identifier_; }
  std::int64_t size() const { return size_; }
  QString firstName() const { return firstName_; }
  /// Tape start and end as system time values (UTC).
  double startTime() const { return start_; }
  double endTime() const { return end_; }
  /// Shift of this tape inside a cluster, in days.
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double days) { timeOffset_ = days; }
  bool relative() const { return relative_; }
  void setRelative(bool relative) { relative_ = relative; }
  TLogFileCluster *cluster() const { return cluster_; }
  void setCluster(TLogFileCluster *cluster) { cluster_ = cluster; }
  TLogFileStream *stream() const { return stream_.get(); }

  /// Creates the tape Title + FileExt (or "~LOG.TMP" when Temporary) in
  /// FilePath and opens it; answers whether it is open. An existing file goes
  /// to OnFileExist; without a handler it raises "Log File already exists!"
  /// and "Action aborted." on two lines.
  bool createTape();

  // Channels, sorted by name without regard to case.
  QStringList channelNames() const;
  int channelCount() const { return static_cast<int>(channels_.size()); }
  QString channelName(int index) const;
  TFileChannel *channel(int index) const;
  /// Index of the (trimmed) name, or -1.
  int indexOf(const QString &name) const;
  QString unit(int index) const;
  /// Adds a channel to the setup; -1 for an empty name, one already listed or
  /// already in the setup, or a closed tape. Answers its index in the list.
  int addChannel(const QString &name);
  /// Stores a value of the channel at the list index (digital channels: value != 0).
  void addValue(int index, float value, double time);
  /// Writes the listed channels into the setup and saves it when it changed.
  void saveChannels();

  /// 0 first part, 1 second part of the info triple, 2 logger type; only while open.
  void setInfo(int key, const QString &text);
  /// 0 the logger text, 1 the user text.
  QStringList text(int which) const;
  void setText(int which, const QStringList &lines);

  /// 0 start, 1 end as local date and time; 0 when the time lies before 1980.
  TDateTime displayTime(int which) const;

  bool startReportAll(const QString &channelName);
  /// Values with their times as system time values (UTC).
  bool fetchAll(TLargeTimedArray &array, int &count);
  /// Start and end are local date-times, the interval in days. Answers false
  /// when closed or the channel is unknown; bucketOffset is the index of the
  /// first bucket counted from the requested start.
  bool startReport(const QString &channelName, int &bucketOffset, double interval, TDateTime end,
                   TDateTime start);
  bool fetchReport(TLargeDataArray &array, int &count);

  /// Takes the other's ReadOnly, file name, title and folder, then its open
  /// state; a failure to open leaves this tape closed.
  void assign(const TLogFile &other);

  TFileExistEvent OnFileExist;

  static bool isTemporaryFile(const QString &fileName);

private:
  void open();
  void close();
  void loadChannels();
  void deleteTemporaryFile();
  int insertChannel(const QString &name, std::unique_ptr<TFileChannel> channel);

  std::unique_ptr<TLogFileStream> stream_;
  std::vector<std::pair<QString, std::unique_ptr<TFileChannel>>> channels_;
  TLogFileCluster *cluster_ = nullptr;
  QString fileExt_ = kDefaultExt;
  QString identifier_;
  QString fileName_;
  QString filePath_;
  std::int64_t size_ = 0;
  QStringList userText_;
  QStringList loggerText_;
  bool userTextModified_ = false;
  bool loggerTextModified_ = false;
  QString firstName_;
  bool readOnly_ = true;
  int qualifyAtLeast_ = 0;
  int qualifySpreadTime_ = 0;
  bool temporary_ = false;
  double start_ = 0;
  double end_ = 0;
  double timeOffset_ = 0;
  bool relative_ = false;
  QString title_;
};

} // namespace kv
