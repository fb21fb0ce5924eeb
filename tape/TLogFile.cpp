#include "tape/TLogFile.h"

#include "platform/Exceptions.h"
#include "platform/LogCategories.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>

namespace kv {

namespace {
/// System time value of 1900-01-01: the times of a tape that is not open.
constexpr double kNoTime = -36524.0 * kSecondsPerDay;
/// Stored times before 1980-01-01 are shown as no time.
const double kFirstDisplayTime = dateTimeToSystemTime(encodeDate(1980, 1, 1));

bool lessNoCase(const QString &a, const QString &b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

/// Tape times are whole milliseconds; a window limit converted from local time
/// carries rounding noise that must not move it across a value.
double toWholeMilliseconds(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

double localToSystemTime(TDateTime local) {
  return toWholeMilliseconds(dateTimeToSystemTime(localToUtc(local)));
}
} // namespace

TLogFile::TLogFile() {
  reset();
}

TLogFile::~TLogFile() {
  try {
    reset();
  } catch (...) {
    // Destructors cannot report; callers who need to know close the tape first.
  }
}

void TLogFile::reset() {
  std::exception_ptr failure;
  try {
    close();
  } catch (...) {
    failure = std::current_exception();
  }
  deleteTemporaryFile();
  channels_.clear();
  title_.clear();
  identifier_.clear();
  fileName_.clear();
  filePath_.clear();
  firstName_.clear();
  size_ = 0;
  userText_.clear();
  loggerText_.clear();
  userTextModified_ = false;
  loggerTextModified_ = false;
  qualifyAtLeast_ = 0;
  qualifySpreadTime_ = 0;
  temporary_ = false;
  start_ = kNoTime;
  end_ = kNoTime;
  if (failure)
    std::rethrow_exception(failure);
}

void TLogFile::setActive(bool active) {
  if (active)
    open();
  else
    close();
}

QString TLogFile::fullName() const {
  return fileName_.isEmpty() ? QString() : filePath_ + fileName_;
}

void TLogFile::open() {
  if (stream_)
    return;
  if (!filePath_.isEmpty() && !QFileInfo(filePath_).isDir())
    return;
  stream_ = std::make_unique<TLogFileStream>(fullName(),
                                             readOnly_ ? TLogFileStream::smRead : TLogFileStream::smUpdate);
  try {
    title_ = stream_->name(2);
    start_ = stream_->startTime();
    end_ = stream_->endTime();
    size_ = stream_->size();
    identifier_ = stream_->infoText(2);
    loadChannels();
    userText_ = stream_->readTextObject(TLogFileStream::otUserText);
    loggerText_ = stream_->readTextObject(TLogFileStream::otLoggerText);
    userTextModified_ = false;
    loggerTextModified_ = false;
  } catch (...) {
    stream_.reset(); // the tape stays closed
    throw;
  }
  qCDebug(lcTape).noquote() << "opened" << fullName() << (readOnly_ ? "for reading" : "for update");
}

void TLogFile::close() {
  if (!stream_)
    return;
  std::unique_ptr<TLogFileStream> stream = std::move(stream_);
  if (stream->writable()) {
    if (userTextModified_)
      stream->writeTextObject(TLogFileStream::otUserText, userText_);
    if (loggerTextModified_)
      stream->writeTextObject(TLogFileStream::otLoggerText, loggerText_);
  }
  userTextModified_ = false;
  loggerTextModified_ = false;
  stream->close(); // a write failure reaches the caller
  stream.reset();
  size_ = QFileInfo(fullName()).size();
  qCDebug(lcTape).noquote() << "closed" << fullName() << size_ << "bytes";
}

void TLogFile::loadChannels() {
  channels_.clear();
  stream_->loadSetup();
  const TLogSetup &setup = stream_->workingSetup();
  for (int number = 1; number <= setup.count(); ++number) {
    const TLogFileChannel *source = setup.channel(number);
    const bool hasData = stream_->hasData(number);
    if (readOnly_ && !hasData)
      continue;
    auto channel = std::make_unique<TFileChannel>();
    channel->number = number;
    channel->hasData = hasData;
    channel->unit = source->unit;
    channel->secondText = source->secondText.trimmed();
    channel->digital = source->digital;
    channel->limits.assign(&source->limits);
    insertChannel(source->name().trimmed(), std::move(channel));
  }
}

int TLogFile::insertChannel(const QString &name, std::unique_ptr<TFileChannel> channel) {
  auto at =
      std::lower_bound(channels_.begin(), channels_.end(), name,
                       [](const auto &entry, const QString &key) { return lessNoCase(entry.first, key); });
  if (at != channels_.end() && QString::compare(at->first, name, Qt::CaseInsensitive) == 0)
    return -1; // a second channel of the same name cannot be told apart
  at = channels_.emplace(at, name, std::move(channel));
  return static_cast<int>(at - channels_.begin());
}

bool TLogFile::isTemporaryFile(const QString &fileName) {
  return QString::compare(QFileInfo(fileName).fileName(), kTemporaryName, Qt::CaseInsensitive) == 0;
}

void TLogFile::deleteTemporaryFile() {
  if (!fileName_.isEmpty() && isTemporaryFile(fileName_))
    QFile::remove(fullName());
}

void TLogFile::setFileName(const QString &value) {
  if (value == fileName_)
    return;
  const bool wasOpen = active();
  close();
  identifier_.clear();
  deleteTemporaryFile();
  const qsizetype slash = value.lastIndexOf('/');
  if (slash >= 0)
    filePath_ = value.left(slash + 1);
  fileName_ = value.mid(slash + 1);
  if (firstName_.isEmpty())
    firstName_ = value;
  if (wasOpen)
    open();
}

void TLogFile::setFileExt(const QString &ext) {
  fileExt_ = ext.startsWith('.') ? ext : QStringLiteral(".") + ext;
}

bool TLogFile::createTape() {
  close();
  setFileName(temporary_ ? QString(kTemporaryName) : title_ + fileExt_);
  if (!filePath_.isEmpty() && !QFileInfo(filePath_).isDir())
    return false;
  TFileExistAction action = feaReplace;
  if (QFileInfo::exists(fullName())) {
    if (!OnFileExist)
      throw EFCreateError(QStringLiteral("Log File already exists!\r\nAction aborted."));
    action = feaAbort;
    OnFileExist(*this, action);
  }
  switch (action) {
  case feaReplace: {
    TLogFileStream created(fullName(), TLogFileStream::smCreate);
    readOnly_ = false;
    created.writeTextObject(TLogFileStream::otLoggerText, loggerText_);
    created.close();
    break;
  }
  case feaAppend:
    break;
  default:
    setFileName(QString());
    return false;
  }
  open();
  return active();
}

QStringList TLogFile::channelNames() const {
  QStringList names;
  names.reserve(channelCount());
  for (const auto &entry : channels_)
    names << entry.first;
  return names;
}

QString TLogFile::channelName(int index) const {
  return index >= 0 && index < channelCount() ? channels_[static_cast<std::size_t>(index)].first : QString();
}

TFileChannel *TLogFile::channel(int index) const {
  return index >= 0 && index < channelCount() ? channels_[static_cast<std::size_t>(index)].second.get()
                                              : nullptr;
}

int TLogFile::indexOf(const QString &name) const {
  const QString key = name.trimmed();
  auto at = std::lower_bound(channels_.begin(), channels_.end(), key,
                             [](const auto &entry, const QString &k) { return lessNoCase(entry.first, k); });
  if (at != channels_.end() && QString::compare(at->first, key, Qt::CaseInsensitive) == 0)
    return static_cast<int>(at - channels_.begin());
  return -1;
}

QString TLogFile::unit(int index) const {
  const TFileChannel *found = channel(index);
  return found ? found->unit : QString();
}

int TLogFile::addChannel(const QString &name) {
  const QString trimmed = name.trimmed();
  if (!stream_ || trimmed.isEmpty() || indexOf(trimmed) >= 0 ||
      stream_->workingSetup().channelNumber(trimmed) > 0)
    return -1;
  auto channel = std::make_unique<TFileChannel>();
  channel->number = stream_->workingSetup().addChannel(trimmed);
  return insertChannel(trimmed, std::move(channel));
}

void TLogFile::addValue(int index, float value, double time) {
  TFileChannel *target = channel(index);
  if (!stream_ || target == nullptr || !stream_->writable())
    return;
  if (target->digital)
    stream_->addDigitalValue(target->number, time, value != 0.0f);
  else
    stream_->addAnalogValue(target->number, time, value);
  target->hasData = true;
}

void TLogFile::saveChannels() {
  if (!stream_)
    return;
  TLogSetup &setup = stream_->workingSetup();
  for (const auto &[name, listed] : channels_) {
    TLogFileChannel *target = setup.channel(listed->number);
    if (target == nullptr)
      continue;
    target->unit = listed->unit;
    target->setName(name);
    target->secondText = listed->secondText;
    target->digital = listed->digital;
    target->limits.assign(&listed->limits);
  }
  stream_->saveSetup();
  size_ = stream_->size();
}

void TLogFile::setInfo(int key, const QString &text) {
  if (!stream_)
    return;
  static constexpr int kSelector[] = {3, 4, 1}; // first part, second part, logger type
  if (key >= 0 && key < 3)
    stream_->setInfoText(kSelector[key], text);
}

QStringList TLogFile::text(int which) const {
  return which == 0 ? loggerText_ : which == 1 ? userText_ : QStringList();
}

void TLogFile::setText(int which, const QStringList &lines) {
  if (which == 0) {
    loggerText_ = lines;
    loggerTextModified_ = true;
  } else if (which == 1) {
    userText_ = lines;
    userTextModified_ = true;
  }
}

TDateTime TLogFile::displayTime(int which) const {
  const double time = which == 0 ? start_ : end_;
  if (time < kFirstDisplayTime)
    return 0;
  return utcToLocal(systemTimeToDateTime(time));
}

bool TLogFile::startReportAll(const QString &channelName) {
  const int index = indexOf(channelName);
  if (!stream_ || index < 0)
    return false;
  stream_->startReportAll(channel(index)->number);
  return true;
}

bool TLogFile::fetchAll(TLargeTimedArray &array, int &count) {
  count = 0;
  if (!stream_)
    throw Exception(QStringLiteral("Report not started!"));
  return stream_->fetchAll(array, count);
}

bool TLogFile::startReport(const QString &channelName, int &bucketOffset, double interval, TDateTime end,
                           TDateTime start) {
  bucketOffset = 0;
  if (!stream_)
    return false;
  if (cluster_ != nullptr && cluster_->count() >= 2 && relative_) {
    start -= timeOffset_;
    end -= timeOffset_;
  }
  const int index = indexOf(channelName);
  if (index < 0)
    return false;
  const double requestedStart = localToSystemTime(start);
  double adjustedStart = requestedStart;
  double adjustedEnd = localToSystemTime(end);
  double seconds = interval * kSecondsPerDay;
  // Intervals picked by the user are whole milliseconds; drop the noise of the day fraction.
  if (std::abs(seconds - toWholeMilliseconds(seconds)) < 1e-6)
    seconds = toWholeMilliseconds(seconds);
  stream_->setQualifyAtLeast(qualifyAtLeast_);
  stream_->setQualifySpreadTime(qualifySpreadTime_);
  stream_->startReport(channel(index)->number, adjustedStart, adjustedEnd, seconds);
  if (seconds > 0)
    bucketOffset = static_cast<int>(std::nearbyint((adjustedStart - requestedStart) / seconds));
  return true;
}

bool TLogFile::fetchReport(TLargeDataArray &array, int &count) {
  count = 0;
  if (!stream_)
    throw Exception(QStringLiteral("Report not started!"));
  return stream_->fetchReport(array, count);
}

void TLogFile::assign(const TLogFile &other) {
  if (&other == this)
    return;
  try {
    close();
    readOnly_ = other.readOnly_;
    setFileName(other.fileName_);
    filePath_ = other.filePath_;
    title_ = other.title_;
    setActive(other.active());
  } catch (...) {
    try {
      close();
    } catch (...) {
    }
    stream_.reset();
  }
}

} // namespace kv
