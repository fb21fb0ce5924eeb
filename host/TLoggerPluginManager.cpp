#include "host/TLoggerPluginManager.h"

#include "host/TDumpStatusWnd.h"
#include "host/TKalvorDBForm.h"
#include "host/TLoggerPlugin.h"
#include "host/TPluginManagementDialog.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/VardaMultiLang.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace kv {

namespace {

TLoggerPluginManager *instance = nullptr;

const QString kPluginsSection = QStringLiteral("Plug-ins");
const QString kDefaultPluginKey = QStringLiteral("Default Plug-in");
const QString kSetupSection = QStringLiteral("Setup");
const QString kFilesSection = QStringLiteral("Files");

QString withDelimiter(const QString &folder) {
  return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

/// The file name with its extension changed to ".inf".
QString descriptionName(const QString &libraryName) {
  const qsizetype dot = libraryName.lastIndexOf(QLatin1Char('.'));
  return (dot > 0 ? libraryName.left(dot) : libraryName) + QStringLiteral(".inf");
}

/// Replaces a file: removes the target first, then copies.
void replaceFile(const QString &source, const QString &target) {
  if (QFileInfo(target).isFile())
    QFile::remove(target);
  QFile::copy(source, target);
}

} // namespace

void ShowTapeStored(const QString &tape) {
  MessageDialog(
      Format(Translate(QStringLiteral("The measurement has been stored in the tape \"%s\"."), 18142), {tape}),
      mtInformation, {mbOK});
}

bool IsBareFileName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> PlainRelativeFolder(const QString &folder) {
  QString path = folder.trimmed();
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (path.isEmpty())
    return QString();
  if (path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path[1] == QLatin1Char(':')))
    return std::nullopt;
  QStringList parts = path.split(QLatin1Char('/'));
  if (parts.last().isEmpty())
    parts.removeLast(); // one trailing delimiter
  for (const QString &part : parts)
    if (!IsBareFileName(part))
      return std::nullopt;
  return parts.join(QLatin1Char('/')) + QLatin1Char('/');
}

TLoggerPluginManager::TLoggerPluginManager() {
  instance = this;
}

TLoggerPluginManager::~TLoggerPluginManager() {
  SaveDefaultPlugin();
  activePlugin_ = nullptr;
  plugins_.clear();
  if (instance == this)
    instance = nullptr;
}

TLoggerPluginManager *TLoggerPluginManager::Instance() {
  return instance;
}

void TLoggerPluginManager::DoDuplicateFiles(QString &fileName) {
  if (OnDuplicateFiles)
    OnDuplicateFiles(*this, fileName);
}

void TLoggerPluginManager::DoTapeAvail(const QString &fileName) {
  if (OnTapeAvail)
    OnTapeAvail(*this, fileName);
}

std::unique_ptr<IDumpProgress> TLoggerPluginManager::CreateDumpProgress() {
  if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
    return nullptr;
  auto window = std::make_unique<TDumpStatusWnd>(QApplication::activeWindow());
  return window;
}

void TLoggerPluginManager::SetPluginDir(const QString &folder) {
  pluginDir_ = withDelimiter(folder);
}

void TLoggerPluginManager::LoadPlugins() {
  pluginDir_ = programFolder() + QStringLiteral("Plugins/");
  const QDir folder(pluginDir_);
  if (folder.exists()) {
    const QStringList files = folder.entryList({QStringLiteral("*.kpi")},
                                               QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString &file : files)
      AddPlugin(file);
    const QString saved =
        TIniFile(registryFileName()).readString(kPluginsSection, kDefaultPluginKey, QString());
    TLoggerPlugin *chosen = nullptr;
    for (const auto &plugin : plugins_)
      if (plugin->FileName().compare(saved, Qt::CaseInsensitive) == 0) {
        chosen = plugin.get();
        break;
      }
    if (chosen != nullptr)
      SetActivePlugin(chosen);
    if (activePlugin_ == nullptr && !plugins_.empty())
      SetActivePlugin(plugins_.front().get());
  }
  LoadDatabase();
}

int TLoggerPluginManager::AddPlugin(const QString &fileName) {
  // The next id is the list's count, unless a removal left that id in use.
  std::int32_t id = Count();
  for (const auto &plugin : plugins_)
    id = std::max(id, plugin->Id() + 1);
  plugins_.push_back(std::make_unique<TLoggerPlugin>(this, id, fileName));
  TLoggerPlugin &plugin = *plugins_.back();
  try {
    plugin.Load();
  } catch (...) {
  }
  try {
    plugin.Unload();
  } catch (...) {
  }
  return Count() - 1;
}

TLoggerPlugin *TLoggerPluginManager::Plugins(int index) const {
  return index >= 0 && index < Count() ? plugins_[static_cast<std::size_t>(index)].get() : nullptr;
}

TLoggerPlugin *TLoggerPluginManager::FindById(std::int32_t id) const {
  for (const auto &plugin : plugins_)
    if (plugin->Id() == id)
      return plugin.get();
  return nullptr;
}

bool TLoggerPluginManager::Busy() const {
  if (dumpRunning_)
    return true;
  return std::any_of(plugins_.begin(), plugins_.end(), [](const auto &plugin) { return plugin->InCall(); });
}

bool TLoggerPluginManager::SetActivePlugin(TLoggerPlugin *plugin) {
  if (Busy())
    return false;
  if (activePlugin_ != nullptr)
    activePlugin_->SetActive(false);
  activePlugin_ = plugin;
  if (plugin == nullptr)
    return true;
  try {
    plugin->SetActive(true);
  } catch (const Exception &error) {
    // A plug-in that cannot be bound is not made active.
    plugin->SetActive(false);
    activePlugin_ = nullptr;
    ShowPluginError(error.message());
    return false;
  }
  return true;
}

std::vector<std::pair<QString, TLoggerPlugin *>> TLoggerPluginManager::GetPluginNames() const {
  std::vector<std::pair<QString, TLoggerPlugin *>> names;
  for (const auto &plugin : plugins_)
    names.emplace_back(plugin->Name(), plugin.get());
  return names;
}

void TLoggerPluginManager::DispatchMessage(std::int32_t id, std::int32_t message, std::int32_t param) {
  if (TLoggerPlugin *plugin = FindById(id))
    plugin->HandleMessage(message, param);
}

bool TLoggerPluginManager::InstallPlugin(const QString &infFile) {
  const TIniFile description(infFile);
  const QStringList files = description.readSection(kFilesSection);
  const QString library =
      description.readString(kSetupSection, QStringLiteral("Plugin"), QString()).trimmed();
  const std::optional<QString> destination =
      PlainRelativeFolder(description.readString(kSetupSection, QStringLiteral("Destination"), QString()));
  const QString source = withDelimiter(QFileInfo(infFile).absolutePath());
  // A description may name files only beside itself and folders only below the plug-in folder.
  const bool plain =
      IsBareFileName(library) && destination.has_value() &&
      std::all_of(files.begin(), files.end(), [](const QString &file) { return IsBareFileName(file); });
  if (!plain) {
    ShowPluginError(Format(QStringLiteral("The plug-in description \"%s\" names a file outside its folder."),
                           {QFileInfo(infFile).fileName()}));
    return false;
  }
  if (!QFileInfo(source + library).isFile())
    return false;
  if (Busy())
    return false;
  if (pluginDir_.isEmpty())
    pluginDir_ = programFolder() + QStringLiteral("Plugins/");
  QDir().mkpath(pluginDir_);
  replaceFile(source + library, pluginDir_ + library);
  if (!files.isEmpty()) {
    const QString target = pluginDir_ + *destination;
    QDir().mkpath(target);
    for (const QString &file : files)
      replaceFile(source + file, target + file);
  }
  replaceFile(infFile, pluginDir_ + descriptionName(library));
  AddPlugin(library);
  if (Count() == 1)
    SetActivePlugin(plugins_.front().get());
  return true;
}

bool TLoggerPluginManager::RemovePlugin(TLoggerPlugin *plugin) {
  if (plugin == nullptr || Busy())
    return false;
  if (plugin == activePlugin_)
    SetActivePlugin(nullptr);
  const QString library = plugin->FileName();
  DeletePlugin(plugin);
  if (!IsBareFileName(library))
    return true;
  const QString descriptionFile = pluginDir_ + descriptionName(library);
  const TIniFile description(descriptionFile);
  if (QFileInfo(pluginDir_ + library).isFile())
    QFile::remove(pluginDir_ + library);
  const QStringList files = description.readSection(kFilesSection);
  QDir().mkpath(pluginDir_);
  if (!files.isEmpty()) {
    const std::optional<QString> destination =
        PlainRelativeFolder(description.readString(kSetupSection, QStringLiteral("Destination"), QString()));
    if (!destination)
      return true; // a description that points elsewhere deletes nothing
    const QString folder = pluginDir_ + *destination;
    if (!QFileInfo(folder).isDir())
      return true;
    for (const QString &file : files)
      if (IsBareFileName(file) && QFileInfo(folder + file).isFile())
        QFile::remove(folder + file);
    QDir().rmdir(folder);
  }
  QFile::remove(descriptionFile);
  return true;
}

bool TLoggerPluginManager::DeletePlugin(TLoggerPlugin *plugin) {
  auto found =
      std::find_if(plugins_.begin(), plugins_.end(), [plugin](const auto &p) { return p.get() == plugin; });
  if (found == plugins_.end())
    return true;
  if ((*found)->InCall())
    return false;
  if (activePlugin_ == plugin)
    activePlugin_ = nullptr;
  plugins_.erase(found);
  return true;
}

QString TLoggerPluginManager::UniqueFileName(const QString &filePath) {
  const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
  qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash)
    dot = filePath.size();
  const QString stem = filePath.left(dot);
  const QString extension = filePath.mid(dot);
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + extension;
    if (!QFileInfo::exists(candidate))
      return candidate;
  }
}

void TLoggerPluginManager::ShowPluginManager(QWidget *parent) {
  TPluginManagementDialog dialog(*this, parent);
  dialog.exec();
}

void TLoggerPluginManager::ShowStartedLoggers(QWidget *parent) {
  {
    TKalvorDBForm dialog(database_, parent);
    dialog.exec();
  }
  SaveDatabase();
}

QString TLoggerPluginManager::HostDocFolder() const {
  QString folder = docFolder_;
  if (folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}

void TLoggerPluginManager::SetHostDocFolder(const QString &folder) {
  docFolder_ = withDelimiter(folder);
  HostInfo.HostDocFolder = docFolder_;
  if (databaseFolder_ != docFolder_)
    LoadDatabase();
}

void TLoggerPluginManager::LoadDatabase() {
  databaseFolder_ = DocFolder();
  databaseLoadFailed_ = false;
  database_.clear();
  if (databaseFolder_.isEmpty())
    return;
  try {
    database_.load(databaseFolder_ + QLatin1String(TKVDatabase::kFileName));
  } catch (const std::exception &) {
    // The list stays empty; the unreadable file is kept as it is.
    database_.clear();
    databaseLoadFailed_ = true;
  }
}

void TLoggerPluginManager::SaveDatabase() {
  if (databaseLoadFailed_ || databaseFolder_.isEmpty() || databaseFolder_ != DocFolder())
    return;
  try {
    database_.save(databaseFolder_ + QLatin1String(TKVDatabase::kFileName));
  } catch (const Exception &error) {
    ShowPluginError(error.message());
  }
}

void TLoggerPluginManager::SaveDefaultPlugin() {
  if (!rememberDefault_)
    return;
  try {
    TIniFile(registryFileName())
        .writeString(kPluginsSection, kDefaultPluginKey,
                     activePlugin_ ? activePlugin_->FileName() : QString());
  } catch (const std::exception &) {
    // Nothing to tell at shutdown.
  }
}

} // namespace kv
