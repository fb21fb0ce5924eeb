#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kv {

namespace {
QString &programFolderOverride() {
  static QString folder;
  return folder;
}

QString withSlash(QString folder) {
  if (!folder.endsWith('/'))
    folder += '/';
  return folder;
}
} // namespace

QString configHome() {
  QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (home.isEmpty())
    home = QDir::homePath() + "/.config";
  return home;
}

QString appDataFolder() {
  return withSlash(configHome() + "/Varda/KVLT");
}

QString settingsFileName() {
  return appDataFolder() + "settings.ini";
}

QString registryFileName() {
  return configHome() + "/Varda/Kalvor LT/4.0.ini";
}

QString documentsFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty())
    folder = QDir::homePath();
  return withSlash(folder);
}

QString programFolder() {
  if (!programFolderOverride().isEmpty())
    return programFolderOverride();
  QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                : QFileInfo("/proc/self/exe").canonicalPath();
  return withSlash(folder);
}

void setProgramFolder(const QString &folder) {
  programFolderOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

} // namespace kv
