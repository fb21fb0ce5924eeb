#include "tape/TLogFileCluster.h"

#include "platform/Exceptions.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"

#include <QFileInfo>

namespace kv {

namespace {
constexpr int kClusterVersion = 2;
constexpr int kClusterType = 500;
} // namespace

TLogFileCluster::TTapeMissingEvent TLogFileCluster::DefaultTapeMissing;

TLogFileCluster::TLogFileCluster() = default;

TLogFileCluster::~TLogFileCluster() = default;

QString TLogFileCluster::tapeMissingMessage(const QString &path) {
  return QStringLiteral("Cannot find tape \"%1\". Use 'Change tape' (F6) to replase the missing tape.")
      .arg(path);
}

int TLogFileCluster::addTape(const QString &fileName) {
  // A bare name finds a tape of that name; a full path never equals a bare
  // name, so tapes of the same name in different folders stay apart.
  if (!fileName.isEmpty()) {
    for (int i = count() - 1; i >= 0; --i)
      if (QString::compare(tapes_[static_cast<std::size_t>(i)].second->fileName(), fileName,
                           Qt::CaseInsensitive) == 0)
        return i;
  }
  auto tape = std::make_unique<TLogFile>();
  tape->setFileName(fileName);
  tape->setCluster(this);
  if (!fileName.isEmpty()) {
    tape->setActive(true);
    tape->setActive(false);
  } else {
    tape->setTitle(QStringLiteral("%1 %2").arg(kBaseTitle).arg(count() + 1));
  }
  const QString title = tape->title();
  tapes_.emplace_back(title, std::move(tape));
  return count() - 1;
}

void TLogFileCluster::removeTape(TLogFile *tape) {
  const int index = indexOf(tape);
  if (index >= 0)
    tapes_.erase(tapes_.begin() + index);
}

void TLogFileCluster::clear() {
  tapes_.clear();
}

TLogFile *TLogFileCluster::tape(int index) const {
  return index >= 0 && index < count() ? tapes_[static_cast<std::size_t>(index)].second.get() : nullptr;
}

QString TLogFileCluster::title(int index) const {
  return index >= 0 && index < count() ? tapes_[static_cast<std::size_t>(index)].first : QString();
}

int TLogFileCluster::indexOf(const TLogFile *tape) const {
  for (int i = 0; i < count(); ++i)
    if (tapes_[static_cast<std::size_t>(i)].second.get() == tape)
      return i;
  return -1;
}

void TLogFileCluster::read(TLongNameReader &reader) {
  clear();
  const std::int32_t version = reader.readInteger();
  if (reader.readInteger() != kClusterType)
    throw EFileFormatError(QStringLiteral("Wrong type for TLogFileCluster object"));
  reader.readListBegin();
  while (!reader.endOfList()) {
    QString path = reader.readString();
    const double offset = version >= 2 ? reader.readFloat() : 0.0;
    if (OnTapePath)
      OnTapePath(*this, tpLoading, path);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
      tape(addTape(path))->setTimeOffset(offset);
    } else {
      if (OnTapeMissing)
        OnTapeMissing(*this, path);
      else if (DefaultTapeMissing)
        DefaultTapeMissing(*this, path);
      addTape();
    }
  }
  reader.readListEnd();
}

void TLogFileCluster::write(TLongNameWriter &writer) {
  writer.writeInteger(kClusterVersion);
  writer.writeInteger(kClusterType);
  writer.writeListBegin();
  for (const auto &[title, tape] : tapes_) {
    if (blankPaths_) {
      writer.writeString(QString());
      writer.writeFloat(0.0);
      continue;
    }
    QString path = tape->filePath() + tape->fileName();
    if (OnTapePath)
      OnTapePath(*this, tpSaving, path);
    writer.writeString(path);
    writer.writeFloat(tape->timeOffset());
  }
  writer.writeListEnd();
  blankPaths_ = false;
}

} // namespace kv
