#include "tape/TKVDatabase.h"

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"

#include <QFileInfo>
#include <algorithm>

namespace kv {

namespace {
constexpr std::int32_t kFileType = fileTypeId("KVDB");
constexpr std::int32_t kContentVersion = 1;

QString cut(const QString &text, int length) {
  return text.size() > length ? text.left(length) : text;
}
} // namespace

TKVDBItem *TKVDatabase::add() {
  auto item = std::make_unique<TKVDBItem>();
  item->Started = nowLocal();
  items_.push_back(std::move(item));
  return items_.back().get();
}

void TKVDatabase::remove(const TKVDBItem *item) {
  auto found =
      std::find_if(items_.begin(), items_.end(), [item](const auto &own) { return own.get() == item; });
  if (found != items_.end())
    items_.erase(found);
}

TKVDBItem *TKVDatabase::item(int index) const {
  if (index < 0 || index >= count())
    return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

TKVDBItem *TKVDatabase::find(const QString &loggerType, const QString &name, bool anyTitle,
                             const QString &title, const QString &serialNumber,
                             const QString &article) const {
  for (const auto &item : items_) {
    if (item->LoggerType == loggerType && item->Name == name && item->Article == article &&
        item->SerialNumber == serialNumber &&
        (anyTitle || QString::compare(item->Title, title, Qt::CaseInsensitive) == 0))
      return item.get();
  }
  return nullptr;
}

void TKVDatabase::load(const QString &fileName) {
  clear();
  if (!QFileInfo(fileName).isFile())
    return;
  TLongNameReader reader(fileName);
  if (reader.headerValue(hfFileType) != kFileType)
    throw EFileFormatError(QStringLiteral("This file is corrupt!\r\n\"%1\"").arg(fileName));
  reader.readInteger(); // content version
  reader.readListBegin();
  while (!reader.endOfList()) {
    auto item = std::make_unique<TKVDBItem>();
    constexpr int kText = TKVDBItem::kMaxTextLength;
    item->Started = reader.readDate();
    item->Article = cut(reader.readString(), kText);
    item->Name = cut(reader.readString(), kText);
    item->Title = cut(reader.readString(), kText);
    item->LoggerType = cut(reader.readString(), TKVDBItem::kMaxLoggerTypeLength);
    item->SerialNumber = cut(reader.readString(), kText);
    item->StartTime = reader.readDate();
    item->StopTime = reader.readDate();
    item->Interval = reader.readDate();
    item->StartButton = reader.readBoolean();
    item->StopButton = reader.readBoolean();
    item->HostPart = cut(reader.readString(), kText);
    items_.push_back(std::move(item));
  }
  reader.readListEnd();
}

void TKVDatabase::save(const QString &fileName) const {
  TLongNameWriter writer(fileName);
  writer.setHeaderValue(hfFileType, kFileType);
  writer.setHeaderValue(hfReserved, 0);
  writer.setHeaderName(QString());
  // Version 1.0.1: set before the date, so that the date is stored the way older versions expect.
  writer.setHeaderValue(hfMajor, 1);
  writer.setHeaderValue(hfMinor, 0);
  writer.setHeaderValue(hfBuild, 1);
  writer.setHeaderDate(nowLocal());
  writer.writeHeader();
  writer.writeInteger(kContentVersion);
  writer.writeListBegin();
  constexpr int kText = TKVDBItem::kMaxTextLength;
  for (const auto &item : items_) {
    writer.writeDate(item->Started);
    writer.writeString(cut(item->Article, kText));
    writer.writeString(cut(item->Name, kText));
    writer.writeString(cut(item->Title, kText));
    writer.writeString(cut(item->LoggerType, TKVDBItem::kMaxLoggerTypeLength));
    writer.writeString(cut(item->SerialNumber, kText));
    writer.writeDate(item->StartTime);
    writer.writeDate(item->StopTime);
    writer.writeDate(item->Interval);
    writer.writeBoolean(item->StartButton);
    writer.writeBoolean(item->StopButton);
    writer.writeString(cut(item->HostPart, kText));
  }
  writer.writeListEnd();
  writer.close();
}

} // namespace kv
