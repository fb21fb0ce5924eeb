#include "data/Constants.h"

#include "tape/LongNameFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

constexpr std::int32_t kConstantsFileType = fileTypeId("CNST");
const char *const kGlobalFileName = "constant.sys";

/// The stored 80-bit value as the list's 32-bit float; values beyond the
/// float range become infinities (a plain conversion would be undefined).
float toFloat(double value) {
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

int compareNames(const QString &a, const QString &b) {
  return QString::compare(a, b, Qt::CaseInsensitive);
}

void checkFileType(const TLongNameReader &reader) {
  if (reader.headerValue(hfFileType) != kConstantsFileType)
    throw EFileFormatError(QStringLiteral("Wrong file type for Constants!"));
}

} // namespace

/// Collects change notices of one operation into a single OnChange.
class ConstantUpdateScope {
public:
  explicit ConstantUpdateScope(int &depth, bool &pending, const std::function<void()> &fire)
      : depth_(depth), pending_(pending), fire_(fire) {
    ++depth_;
  }
  ~ConstantUpdateScope() {
    if (--depth_ == 0 && pending_) {
      pending_ = false;
      fire_();
    }
  }

private:
  int &depth_;
  bool &pending_;
  const std::function<void()> &fire_;
};

// ---- TConstant ----

void TConstant::setName(const QString &name) {
  if (owner_)
    owner_->rename(this, name);
  else
    name_ = name.trimmed();
}

void TConstant::setUnit(const QString &unit) {
  unit_ = unit.trimmed();
  if (owner_)
    owner_->changed();
}

void TConstant::setValue(float value) {
  value_ = value;
  if (owner_)
    owner_->changed();
}

// ---- TConstantList ----

TConstantList::TConstantList() = default;
TConstantList::~TConstantList() = default;

QString TConstantList::name(int index) const {
  const TConstant *c = constant(index);
  return c ? c->name_ : QString();
}

TConstant *TConstantList::constant(int index) const {
  if (index < 0 || index >= count())
    return nullptr;
  return constants_[index].get();
}

int TConstantList::indexOf(const QString &name) const {
  const QString wanted = name.trimmed();
  for (int i = 0; i < count(); ++i)
    if (compareNames(constants_[i]->name_, wanted) == 0)
      return i;
  return -1;
}

TConstant *TConstantList::find(const QString &name) const {
  return constant(indexOf(name));
}

TConstant *TConstantList::findById(int id) const {
  for (const auto &c : constants_)
    if (c->id_ == id)
      return c.get();
  return nullptr;
}

QStringList TConstantList::names() const {
  QStringList result;
  for (const auto &c : constants_)
    result.append(c->name_);
  return result;
}

int TConstantList::insertPosition(const QString &name) const {
  if (!sorted_)
    return count();
  const auto it = std::upper_bound(
      constants_.begin(), constants_.end(), name,
      [](const QString &n, const std::unique_ptr<TConstant> &c) { return compareNames(n, c->name_) < 0; });
  return static_cast<int>(it - constants_.begin());
}

int TConstantList::indexOfConstant(const TConstant *constant) const {
  for (int i = 0; i < count(); ++i)
    if (constants_[i].get() == constant)
      return i;
  return -1;
}

int TConstantList::add(const QString &name, const QString &unit, float value) {
  const QString trimmed = name.trimmed();
  ++idCounter_;
  const int listed = indexOf(trimmed);
  if (listed >= 0) {
    TConstant *c = constants_[listed].get();
    c->unit_ = unit.trimmed();
    c->value_ = value;
    changed();
    return listed;
  }
  const int position = insertPosition(trimmed);
  constants_.insert(constants_.begin() + position, std::unique_ptr<TConstant>(new TConstant(
                                                       this, trimmed, unit.trimmed(), value, idCounter_)));
  changed();
  return position;
}

void TConstantList::remove(int index) {
  if (index < 0 || index >= count())
    return;
  constants_.erase(constants_.begin() + index);
  changed();
}

void TConstantList::clear() {
  // The id counter goes on, so that a handle of a freed constant never names a new one.
  if (constants_.empty())
    return;
  constants_.clear();
  changed();
}

void TConstantList::setSorted(bool sorted) {
  if (sorted == sorted_)
    return;
  sorted_ = sorted;
  if (sorted_) {
    std::stable_sort(constants_.begin(), constants_.end(),
                     [](const std::unique_ptr<TConstant> &a, const std::unique_ptr<TConstant> &b) {
                       return compareNames(a->name_, b->name_) < 0;
                     });
    changed();
  }
}

void TConstantList::rename(TConstant *constant, const QString &name) {
  const QString trimmed = name.trimmed();
  const int other = indexOf(trimmed);
  const int index = indexOfConstant(constant);
  if (other >= 0 && other != index)
    throw EConstantError(QStringLiteral("A constant named \"%1\" already exists.").arg(trimmed));
  if (index < 0) {
    constant->name_ = trimmed;
    return;
  }
  if (sorted_) {
    std::unique_ptr<TConstant> taken = std::move(constants_[index]);
    constants_.erase(constants_.begin() + index);
    taken->name_ = trimmed;
    constants_.insert(constants_.begin() + insertPosition(trimmed), std::move(taken));
  } else {
    constant->name_ = trimmed;
  }
  changed();
}

void TConstantList::changed() {
  if (updateDepth_ > 0) {
    changePending_ = true;
    return;
  }
  if (OnChange)
    OnChange(*this);
}

QString TConstantList::fileName() const {
  QString folder = folder_;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder + QLatin1String(kGlobalFileName);
}

void TConstantList::setFolder(const QString &folder) {
  if (folder == folder_)
    return;
  folder_ = folder;
  fileStamp_ = FileStamp();
  watchFile();
  load();
}

TConstantList::FileStamp TConstantList::stampOf(const QString &fileName) {
  const QFileInfo info(fileName);
  if (!info.exists())
    return {-1, -1};
  return {info.lastModified().toMSecsSinceEpoch(), info.size()};
}

std::vector<TConstantList::Entry> TConstantList::readEntries(TLongNameReader &reader) {
  std::vector<Entry> entries;
  reader.readInteger(); // format version
  reader.readListBegin();
  while (!reader.endOfList()) {
    Entry entry;
    entry.name = reader.readString().trimmed();
    entry.unit = reader.readString();
    entry.value = toFloat(reader.readFloat());
    entries.push_back(std::move(entry));
  }
  reader.readListEnd();
  return entries;
}

void TConstantList::applyEntries(const std::vector<Entry> &entries, int mode) {
  if (mode & crmSkip)
    return;
  const std::function<void()> fire = [this] { changed(); };
  ConstantUpdateScope scope(updateDepth_, changePending_, fire);
  for (const Entry &entry : entries) {
    TConstant *listed = find(entry.name);
    if (!listed) {
      if (mode & crmAddNew)
        add(entry.name, entry.unit, entry.value);
      continue;
    }
    if (!(mode & crmUpdate))
      continue;
    bool allow = true;
    const double difference =
        std::fabs(static_cast<double>(listed->value_) - static_cast<double>(entry.value));
    if (!(difference <= 1.0e-10) && OnModifyConstant)
      OnModifyConstant(*this, listed->name_, listed->unit_, listed->value_, entry.value, allow);
    // The handler may have changed the list; look the name up again.
    if (allow && (listed = find(entry.name)) != nullptr && !(listed->value_ == entry.value))
      listed->setValue(entry.value);
  }
}

void TConstantList::readContent(TLongNameReader &reader, int mode) {
  // The whole list is read before anything changes, so a damaged stream
  // leaves the constants as they were.
  applyEntries(readEntries(reader), mode);
}

void TConstantList::writeContent(TLongNameWriter &writer, const QStringList *selection) const {
  writer.writeInteger(1);
  writer.writeListBegin();
  for (const auto &c : constants_) {
    if (selection && !selection->contains(c->name_, Qt::CaseInsensitive))
      continue;
    writer.writeString(c->name_);
    writer.writeString(c->unit_);
    writer.writeFloat(c->value_);
  }
  writer.writeListEnd();
}

void TConstantList::load() {
  const QString file = fileName();
  if (!QFileInfo::exists(file))
    return;
  fileStamp_ = stampOf(file);
  TLongNameReader reader(file);
  checkFileType(reader);
  const std::vector<Entry> entries = readEntries(reader);
  const std::function<void()> fire = [this] { changed(); };
  ConstantUpdateScope scope(updateDepth_, changePending_, fire);
  clear();
  applyEntries(entries, crmAddNew);
}

void TConstantList::refresh() {
  const QString file = fileName();
  const FileStamp stamp = stampOf(file);
  if (stamp == fileStamp_)
    return;
  fileStamp_ = stamp;
  if (stamp.size < 0)
    return;
  try {
    TLongNameReader reader(file);
    if (reader.headerValue(hfFileType) != kConstantsFileType)
      return;
    applyEntries(readEntries(reader), crmAddNew | crmUpdate);
  } catch (const Exception &) {
    // A file another program is still writing: its next change brings us back.
  }
}

void TConstantList::importFile(const QString &fileName, bool replace) {
  TLongNameReader reader(fileName);
  checkFileType(reader);
  const std::vector<Entry> entries = readEntries(reader);
  const std::function<void()> fire = [this] { changed(); };
  ConstantUpdateScope scope(updateDepth_, changePending_, fire);
  if (replace) {
    clear();
    applyEntries(entries, crmAddNew);
  } else {
    applyEntries(entries, crmUpdate);
  }
}

void TConstantList::save() {
  const QString file = fileName();
  const QString folder = QFileInfo(file).absolutePath();
  QDir().mkpath(folder);
  {
    TLongNameWriter writer(file);
    writer.setHeaderValue(hfFileType, kConstantsFileType);
    writer.setHeaderName(QLatin1String(kGlobalFileName));
    writer.writeHeader();
    writeContent(writer);
    writer.close();
  }
  // Our own write is no change from outside.
  fileStamp_ = stampOf(file);
  watchFile();
}

void TConstantList::exportGroup(const QString &groupName, const QString &fileName,
                                const QStringList &selection) const {
  if (selection.isEmpty())
    return;
  TLongNameWriter writer(fileName);
  writer.setHeaderValue(hfFileType, kConstantsFileType);
  writer.setHeaderName(groupName);
  writer.writeHeader();
  writeContent(writer, &selection);
  writer.close();
}

void TConstantList::setAutoRefresh(bool on) {
  if (!on) {
    watcher_.reset();
    return;
  }
  if (!watcher_) {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    // The folder is watched too: programs that replace the file by renaming
    // another one over it, and the first creation, show only there.
    const auto onChange = [this] {
      watchFile();
      refresh();
    };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, watcher_.get(), onChange);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, watcher_.get(), onChange);
  }
  watchFile();
}

void TConstantList::watchFile() {
  if (!watcher_)
    return;
  const QString file = QFileInfo(fileName()).absoluteFilePath();
  const QString folder = QFileInfo(file).absolutePath();
  const QStringList directories = watcher_->directories();
  if (directories != QStringList(folder)) {
    if (!directories.isEmpty())
      watcher_->removePaths(directories);
    if (QFileInfo(folder).isDir())
      watcher_->addPath(folder);
  }
  // The file is watched afresh each time: after a replacement the old watch
  // may still sit on the replaced file.
  const QStringList files = watcher_->files();
  if (!files.isEmpty())
    watcher_->removePaths(files);
  if (QFileInfo::exists(file))
    watcher_->addPath(file);
}

} // namespace kv
