#include "plugin/StartTemplates.h"

#include "platform/Cp1252.h"
#include "platform/Format.h"
#include "tape/ByteOrder.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace kv {

namespace {

constexpr std::int32_t kDaySeconds = 86400;

/// A length-prefixed byte text of a field; the length byte is clamped to the field.
QString readShortString(std::span<const std::uint8_t> bytes, std::size_t offset, int maxLength) {
  const int length = std::min<int>(le::getU8(bytes, offset), maxLength);
  le::checkRange(bytes.size(), offset + 1, static_cast<std::size_t>(length));
  return fromCp1252(std::string_view(reinterpret_cast<const char *>(bytes.data() + offset + 1),
                                     static_cast<std::size_t>(length)));
}

void writeShortString(std::span<std::uint8_t> bytes, std::size_t offset, int maxLength, const QString &text) {
  QByteArray raw = toCp1252(text);
  if (raw.size() > maxLength)
    raw.truncate(maxLength);
  le::checkRange(bytes.size(), offset, static_cast<std::size_t>(maxLength) + 1);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), maxLength + 1, std::uint8_t(0));
  bytes[offset] = static_cast<std::uint8_t>(raw.size());
  std::copy(raw.begin(), raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

std::int32_t secondsOfDay(TDateTime value) {
  const double fraction = std::fabs(value - std::trunc(value));
  return static_cast<std::int32_t>(roundHalfEven(fraction * kDaySeconds));
}

} // namespace

// ---------------------------------------------------------------------------
// TTemplate

void TTemplate::SetTitle(const QString &title) {
  title_ = title.left(kTitleLength);
}

void TTemplate::SetInterval(TDateTime days) {
  const double seconds = std::clamp(days * kDaySeconds, -1e9, 1e9);
  intervalSeconds_ = static_cast<std::int32_t>(roundHalfEven(seconds));
}

void TTemplate::SetStartTimeOfDay(TDateTime value) {
  startSeconds_ = secondsOfDay(value) % kDaySeconds;
}

void TTemplate::ReadRecord(std::span<const std::uint8_t> record) {
  le::checkRange(record.size(), 0, kRecordSize);
  title_ = readShortString(record, 0, kTitleLength);
  startMode_ = le::getI32(record, 41);
  if (startMode_ < 0 || startMode_ > 2)
    startMode_ = 0;
  memFullOption_ = le::getI32(record, 45);
  if (memFullOption_ < 0 || memFullOption_ > 1)
    memFullOption_ = 0;
  stopButton_ = le::getU8(record, 49) != 0;
  intervalSeconds_ = std::clamp(le::getI32(record, 50), kMinInterval, kMaxInterval);
  const std::int32_t start = le::getI32(record, 54) % kDaySeconds;
  startSeconds_ = start < 0 ? start + kDaySeconds : start;
}

void TTemplate::WriteRecord(std::span<std::uint8_t> record) const {
  le::checkRange(record.size(), 0, kRecordSize);
  writeShortString(record, 0, kTitleLength, title_);
  le::putI32(record, 41, startMode_);
  le::putI32(record, 45, memFullOption_);
  le::putU8(record, 49, stopButton_ ? 1 : 0);
  le::putI32(record, 50, intervalSeconds_);
  le::putI32(record, 54, startSeconds_);
}

// ---------------------------------------------------------------------------
// TTemplateM3

void TTemplateM3::SetSetName(const QString &name) {
  setName_ = name.left(kSetNameLength);
}

void TTemplateM3::SetLevelCount(int count) {
  levelCount_ = std::clamp(count, 0, kMaxLevels);
}

float TTemplateM3::FirstLevel(int index) const {
  return index >= 0 && index < levelCount_ ? levels_[static_cast<std::size_t>(index)][0] : 0.0f;
}

float TTemplateM3::SecondLevel(int index) const {
  return index >= 0 && index < levelCount_ ? levels_[static_cast<std::size_t>(index)][1] : 0.0f;
}

void TTemplateM3::SetLevels(int index, float first, float second) {
  if (index < 0 || index >= levelCount_)
    return;
  levels_[static_cast<std::size_t>(index)] = {first, second};
}

void TTemplateM3::ReadRecord(std::span<const std::uint8_t> record) {
  TTemplate::ReadRecord(record);
  le::checkRange(record.size(), 0, kRecordSizeM3);
  setName_ = readShortString(record, kRecordSize, kSetNameLength);
  SetLevelCount(le::getU8(record, kRecordSize + 11));
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    levels_[i][0] = le::getF32(record, kRecordSize + 12 + i * 8);
    levels_[i][1] = le::getF32(record, kRecordSize + 12 + i * 8 + 4);
  }
}

void TTemplateM3::WriteRecord(std::span<std::uint8_t> record) const {
  TTemplate::WriteRecord(record);
  le::checkRange(record.size(), 0, kRecordSizeM3);
  writeShortString(record, kRecordSize, kSetNameLength, setName_);
  le::putU8(record, kRecordSize + 11, static_cast<std::uint8_t>(levelCount_));
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    le::putF32(record, kRecordSize + 12 + i * 8, levels_[i][0]);
    le::putF32(record, kRecordSize + 12 + i * 8 + 4, levels_[i][1]);
  }
}

std::unique_ptr<TTemplate> CreateTemplate(TTemplateClass templateClass) {
  if (templateClass == TTemplateClass::M3)
    return std::make_unique<TTemplateM3>();
  return std::make_unique<TTemplate>();
}

// ---------------------------------------------------------------------------
// TTemplateList

int TTemplateList::IndexOf(const QString &description) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Description.compare(description, Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

int TTemplateList::Put(const QString &description, std::unique_ptr<TTemplate> item) {
  // The description as the file keeps it, so that a reload lists the same names.
  QByteArray raw = toCp1252(description);
  raw.truncate(kDescriptionLength);
  const QString kept = fromCp1252(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
  const int existing = IndexOf(kept);
  if (existing >= 0) {
    items_[static_cast<std::size_t>(existing)] = Item{kept, std::move(item)};
    return existing;
  }
  const auto at =
      std::upper_bound(items_.begin(), items_.end(), kept, [](const QString &name, const Item &other) {
        return name.compare(other.Description, Qt::CaseInsensitive) < 0;
      });
  const auto inserted = items_.insert(at, Item{kept, std::move(item)});
  return static_cast<int>(inserted - items_.begin());
}

void TTemplateList::Remove(int index) {
  if (index >= 0 && index < Count())
    items_.erase(items_.begin() + index);
}

void TTemplateList::Load(TTemplateClass templateClass, const QString &fileName) {
  items_.clear();
  QFile file(fileName);
  if (!file.exists() || !file.open(QIODevice::ReadOnly))
    return;
  LoadFrom(templateClass, file);
}

void TTemplateList::LoadFrom(TTemplateClass templateClass, QIODevice &device) {
  // The file is small (a few kilobytes), so it is read whole and parsed from memory.
  const QByteArray data = device.readAll();
  LoadFrom(templateClass,
           std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                         static_cast<std::size_t>(data.size())));
}

void TTemplateList::LoadFrom(TTemplateClass templateClass, std::span<const std::uint8_t> bytes) {
  items_.clear();
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::unique_ptr<TTemplate> item = CreateTemplate(templateClass);
    const std::size_t entrySize = kDescriptionSize + static_cast<std::size_t>(item->RecordSize());
    if (bytes.size() - offset < entrySize)
      break;
    const std::span<const std::uint8_t> entry = bytes.subspan(offset, entrySize);
    const QString description = readShortString(entry, 0, kDescriptionLength);
    item->ReadRecord(entry.subspan(kDescriptionSize));
    Put(description, std::move(item));
    offset += entrySize;
  }
}

QByteArray TTemplateList::ToBytes() const {
  QByteArray data;
  for (const Item &item : items_) {
    const std::size_t entrySize = kDescriptionSize + static_cast<std::size_t>(item.Template->RecordSize());
    std::vector<std::uint8_t> entry(entrySize, 0);
    writeShortString(entry, 0, kDescriptionLength, item.Description);
    item.Template->WriteRecord(std::span<std::uint8_t>(entry).subspan(kDescriptionSize));
    data.append(reinterpret_cast<const char *>(entry.data()), static_cast<qsizetype>(entry.size()));
  }
  return data;
}

bool TTemplateList::Save(const QString &fileName) const {
  // Unbuffered, so that a short write shows in write()'s count and not only
  // in a flush that may report it as success.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return false;
  const QByteArray data = ToBytes();
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

} // namespace kv
