#include "data/TLoggedValues.h"

#include "data/TDataSheet.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/ProcessMessages.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"

#include <QFileInfo>
#include <algorithm>

namespace kv {

TLoggedValues::TLoggedValues(TDataSheet *sheet) : TValues(sheet) {}

TLoggedValues::~TLoggedValues() = default;

void TLoggedValues::setDataFile(TLogFile *file) {
  if (file == dataFile_)
    return;
  dataFile_ = file;
  tapeIndex_ = file && file->cluster() ? file->cluster()->indexOf(file) : -1;
}

int TLoggedValues::tapeIndex() const {
  if (!dataFile_)
    return tapeIndex_;
  // Where the tape is now: tapes dropped from the cluster move the others up.
  return dataFile_->cluster() ? dataFile_->cluster()->indexOf(dataFile_) : -1;
}

void TLoggedValues::setLogChannel(const QString &name) {
  logChannel_ = name.left(kMaxChannelName);
  setTitle(sheet() ? sheet()->uniqueTitle(logChannel_, this) : logChannel_);
  if (dataFile_) {
    const int index = dataFile_->indexOf(logChannel_);
    if (TFileChannel *channel = index >= 0 ? dataFile_->channel(index) : nullptr) {
      setValueUnit(channel->unit);
      digital_ = channel->digital;
    }
  }
  // A column still being read from a presentation is not in the sheet yet.
  if (sheet() && sheet()->indexOf(this) >= 0)
    sheet()->notifyColumnChanged(*this, coRenamed);
}

const TLargeDataElement *TLoggedValues::bucket(int row) const {
  const int b = row - rowOffset_;
  if (b < 0 || b >= count_ || static_cast<std::size_t>(b) + 1 >= buckets_.size())
    return nullptr;
  return &buckets_[static_cast<std::size_t>(b) + 1];
}

int TLoggedValues::rowState(int row) const {
  const TLargeDataElement *element = bucket(row);
  if (!element)
    return kNoRow;
  switch (element->Quality) {
  case 1:
    return kValid;
  case 2:
    return kNotQualified;
  default:
    return kNoValue;
  }
}

double TLoggedValues::value(int row) const {
  const TLargeDataElement *element = bucket(row);
  return element ? element->Average : 0.0;
}

double TLoggedValues::rowMin(int row) const {
  const TLargeDataElement *element = bucket(row);
  return element ? element->Minimum : 0.0;
}

double TLoggedValues::rowMax(int row) const {
  const TLargeDataElement *element = bucket(row);
  return element ? element->Maximum : 0.0;
}

double TLoggedValues::rowLast(int row) const {
  const TLargeDataElement *element = bucket(row);
  return element ? element->Last : 0.0;
}

void TLoggedValues::limitRows(int &limit) const {
  if (limit > kMaxRows)
    limit = kMaxRows;
}

void TLoggedValues::extendDataRange(double &start, double &end, double &duration) {
  if (!dataFile_ || !dataFile_->active())
    return;
  const double s = dataFile_->displayTime(0);
  const double e = dataFile_->displayTime(1);
  start = std::min(start, s);
  end = std::max(end, e);
  duration = std::max(duration, e - s);
}

double TLoggedValues::cumulativeSum(int row) const {
  double sum = 0.0;
  double last = 0.0;
  const int lastBucket = std::min(row - rowOffset_, count_ - 1);
  for (int b = 0; b <= lastBucket; ++b) {
    const TLargeDataElement &element = buckets_[static_cast<std::size_t>(b) + 1];
    if (element.Quality == 1) {
      sum += element.Average;
      last = element.Last;
    } else {
      sum += last;
    }
  }
  return sum;
}

void TLoggedValues::computeStatistics() {
  double maximum = -1.0e100;
  double minimum = 1.0e100;
  double sum = 0.0;
  int count = 0;
  // The rows of buckets, in row order; rows before the first bucket have none.
  const int buckets = std::min(count_, static_cast<int>(buckets_.size()) - 1);
  for (int b = 0; b < buckets; ++b) {
    const TLargeDataElement &element = buckets_[static_cast<std::size_t>(b) + 1];
    if (element.Quality != 1)
      continue;
    maximum = std::max(maximum, static_cast<double>(element.Maximum));
    minimum = std::min(minimum, static_cast<double>(element.Minimum));
    sum += element.Average;
    ++count;
  }
  setStatistics(maximum, minimum, sum, count);
}

void TLoggedValues::discardBuckets() {
  buckets_ = TLargeDataArray();
  count_ = 0;
  rowOffset_ = 0;
  loading_ = false;
}

void TLoggedValues::prepareLoad() {
  TValues::prepareLoad();
  if (!dataFile_)
    return;
  const QString fullName = dataFile_->fullName();
  if (!fullName.isEmpty() && QFileInfo::exists(fullName))
    dataFile_->setActive(true);
  const TTimeValues *time = sheet() ? sheet()->timeColumn() : nullptr;
  dataFile_->setRelative(time && time->relative());
}

void TLoggedValues::beginLoad() {
  discardBuckets();
  if (!dataFile_ || !dataFile_->active())
    return;
  if (firstChannel_ && dataFile_->channelCount() > 0)
    setLogChannel(dataFile_->channelName(0));
  const TTimeValues *time = sheet() ? sheet()->timeColumn() : nullptr;
  if (!time)
    return;
  TDateTime start = time->startTime();
  TDateTime end = time->endTime();
  if (time->relative()) {
    // The window counts real time from the tape's start, also across a
    // daylight-saving change.
    const TDateTime tapeStartUtc = localToUtc(dataFile_->displayTime(0));
    start = utcToLocal(tapeStartUtc + time->startTime());
    end = utcToLocal(tapeStartUtc + time->endTime());
  }
  loading_ = dataFile_->startReport(logChannel_, rowOffset_, time->interval(), end, start);
  if (!loading_)
    rowOffset_ = 0;
}

bool TLoggedValues::loadStep() {
  // A fetch reads one record of the tape (about a hundred values); a step
  // takes a batch of them, so that the sheet's steps and message checks do
  // not cost more than the reading.
  constexpr int kFetchesPerStep = 64;
  bool finished = false;
  for (int fetch = 0; loading_ && dataFile_ && fetch < kFetchesPerStep && !finished; ++fetch)
    finished = dataFile_->fetchReport(buckets_, count_);
  if (finished) {
    loading_ = false;
    const int capacity = buckets_.empty() ? 0 : static_cast<int>(buckets_.size()) - 1;
    if (count_ < 0 || count_ > capacity)
      count_ = capacity;
    computeStatistics();
    const int index = dataFile_->indexOf(logChannel_);
    if (TFileChannel *channel = index >= 0 ? dataFile_->channel(index) : nullptr)
      limits().assign(&channel->limits);
  }
  return !loading_;
}

void TLoggedValues::finishLoad() {
  if (dataFile_)
    dataFile_->setActive(false);
  TValues::finishLoad();
}

bool TLoggedValues::load() {
  beginLoad();
  while (!loadStep())
    ProcessMessages();
  return true;
}

void TLoggedValues::readState(TLongNameReader &reader) {
  TValues::readState(reader);
  const QString title = this->title();
  dataFile_ = nullptr;
  reader.readInteger();
  firstChannel_ = reader.readBoolean();
  setLogChannel(reader.readString());
  tapeIndex_ = reader.readInteger();
  setTitle(title);
}

void TLoggedValues::writeState(TLongNameWriter &writer) const {
  TValues::writeState(writer);
  writer.writeInteger(1);
  writer.writeBoolean(firstChannel_);
  writer.writeString(logChannel_);
  writer.writeInteger(tapeIndex());
}

void TLoggedValues::assign(const TValues &other) {
  TValues::assign(other);
  if (const auto *logged = dynamic_cast<const TLoggedValues *>(&other)) {
    firstChannel_ = logged->firstChannel_;
    setLogChannel(logged->logChannel_);
    setDataFile(logged->dataFile_);
    if (!dataFile_)
      tapeIndex_ = logged->tapeIndex_;
    digital_ = logged->digital_;
    setTitle(logged->title());
    discardBuckets();
  }
}

} // namespace kv
