#include "data/TIntervalList.h"

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "tape/LongNameFile.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

constexpr std::int32_t kIntervalFileType = fileTypeId("TTIV");
const char *const kIntervalExists = "Interval value already exists!";

} // namespace

std::int32_t TIntervalList::toSeconds(double days) {
  const double seconds = days * 86400.0;
  if (!(std::fabs(seconds) <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
    throw EConvertError(QStringLiteral("Invalid time interval"));
  return static_cast<std::int32_t>(roundHalfEven(seconds));
}

void TIntervalList::checkIndex(int index) const {
  if (index < 0 || index >= count())
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int TIntervalList::add(const QString &name, double days) {
  const std::int32_t length = toSeconds(days);
  if (indexOfSeconds(length) >= 0)
    throw Exception(QLatin1String(kIntervalExists));
  entries_.emplace_back(name, length);
  return count() - 1;
}

void TIntervalList::remove(int index) {
  checkIndex(index);
  entries_.erase(entries_.begin() + index);
}

QString TIntervalList::name(int index) const {
  checkIndex(index);
  return entries_[static_cast<std::size_t>(index)].first;
}

void TIntervalList::setName(int index, const QString &name) {
  checkIndex(index);
  entries_[static_cast<std::size_t>(index)].first = name;
}

std::int32_t TIntervalList::seconds(int index) const {
  checkIndex(index);
  return entries_[static_cast<std::size_t>(index)].second;
}

void TIntervalList::setInterval(int index, double days) {
  checkIndex(index);
  const std::int32_t length = toSeconds(days);
  const int other = indexOfSeconds(length);
  if (other >= 0 && other != index)
    throw Exception(QLatin1String(kIntervalExists));
  entries_[static_cast<std::size_t>(index)].second = length;
}

int TIntervalList::indexOfSeconds(std::int32_t seconds) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].second == seconds)
      return static_cast<int>(i);
  return -1;
}

int TIntervalList::indexOfInterval(double days) const {
  try {
    return indexOfSeconds(toSeconds(days));
  } catch (...) {
    return -1;
  }
}

void TIntervalList::sort() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto &a, const auto &b) { return a.second < b.second; });
}

QString TIntervalList::intervalFileName(const QString &fileName) {
  const int slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
  const int dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? fileName.left(dot) : fileName;
  return stem + QStringLiteral(".sys");
}

void TIntervalList::load(const QString &fileName) {
  clear();
  try {
    TLongNameReader reader(intervalFileName(fileName));
    read(reader);
  } catch (const std::exception &) {
    // The interval file must not stop the program; what was read stays.
  }
}

void TIntervalList::read(TLongNameReader &reader) {
  clear();
  try {
    if (reader.headerValue(hfFileType) != kIntervalFileType)
      throw EFileFormatError(QStringLiteral("Wrong file type"));
    reader.readInteger();
    reader.readListBegin();
    while (!reader.endOfList()) {
      const QString name = reader.readString();
      const std::int32_t length = reader.readInteger();
      // Each length once: a repeated one in a damaged file is dropped.
      if (indexOfSeconds(length) < 0)
        entries_.emplace_back(name, length);
    }
    reader.readListEnd();
  } catch (const std::exception &) {
    // The interval file must not stop the program; what was read stays.
  }
}

void TIntervalList::save(const QString &fileName) {
  sort();
  TLongNameWriter writer(intervalFileName(fileName));
  writer.setHeaderValue(hfFileType, kIntervalFileType);
  writer.setHeaderValue(hfReserved, 0);
  writer.setHeaderValue(hfMajor, 0);
  writer.setHeaderValue(hfMinor, 0);
  writer.setHeaderValue(hfBuild, 0);
  writer.setHeaderDate(nowLocal());
  writer.setHeaderName(QFileInfo(fileName).fileName());
  writer.writeHeader();
  writer.writeInteger(1);
  writer.writeListBegin();
  for (const auto &[name, length] : entries_) {
    writer.writeString(name);
    writer.writeInteger(length);
  }
  writer.writeListEnd();
  writer.close();
}

} // namespace kv
