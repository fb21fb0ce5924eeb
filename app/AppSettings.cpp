#include "app/AppSettings.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Version.h"

#include <QDir>
#include <QStringList>

namespace kv {

namespace {
constexpr const char *kGlobal = "Global";
constexpr const char *kPaths = "Paths";
constexpr const char *kDefaultFolder = "Default folder";
constexpr const char *kShowStartscreen = "Show Startscreen";
constexpr const char *kExportOnDump = "Export tape on logger dump";
constexpr const char *kWinPos = "WinPos";
} // namespace

QRect fitWindowRect(const QRect &rect, const QRect &workArea) {
  QRect r = rect;
  if (r.width() <= 0 || r.height() <= 0) {
    r = QRect(0, 0, 800, 600);
    r.moveCenter(workArea.center());
  }
  if (r.width() > workArea.width())
    r.setWidth(workArea.width());
  if (r.height() > workArea.height())
    r.setHeight(workArea.height());
  if (r.left() < workArea.left())
    r.moveLeft(workArea.left());
  else if (r.right() > workArea.right())
    r.moveRight(workArea.right());
  if (r.top() < workArea.top())
    r.moveTop(workArea.top());
  else if (r.bottom() > workArea.bottom())
    r.moveBottom(workArea.bottom());
  return r;
}

TWindowPlacement parseWinPos(const QString &text, const TWindowPlacement &current) {
  TWindowPlacement result = current;
  const QStringList items = text.split(QLatin1Char(','));
  int values[5] = {current.rect.left(), current.rect.top(), current.rect.width(), current.rect.height(),
                   current.maximized ? 2 : 0};
  for (int i = 0; i < 5 && i < items.size(); ++i) {
    bool ok = false;
    const int value = items[i].trimmed().toInt(&ok);
    if (ok)
      values[i] = value;
  }
  result.rect = QRect(values[0], values[1], values[2], values[3]);
  result.maximized = values[4] == 2;
  return result;
}

QString formatWinPos(const TWindowPlacement &placement) {
  return QStringLiteral("%1,%2,%3,%4,%5")
      .arg(placement.rect.left())
      .arg(placement.rect.top())
      .arg(placement.rect.width())
      .arg(placement.rect.height())
      .arg(placement.maximized ? 2 : 0);
}

QString withoutTrailingDelimiter(const QString &folder) {
  QString result = folder;
  while (result.size() > 1 && (result.endsWith(QLatin1Char('/')) || result.endsWith(QLatin1Char('\\'))))
    result.chop(1);
  return result;
}

QString TAppSettings::registryRoot() {
  return QStringLiteral("Software\\%1\\%2\\%3")
      .arg(QLatin1String(kCompanyName), QLatin1String(kProductName), QLatin1String(kProductVersion));
}

void TAppSettings::load() {
  // The settings folder exists from the first start on: plug-ins and the
  // interval list write into it.
  QDir().mkpath(appDataFolder());
  const TIniFile settingsFile(settingsFileName());
  measurementFolder =
      withoutTrailingDelimiter(settingsFile.readString(kPaths, kDefaultFolder, QString()).trimmed());
  folderFixed = !measurementFolder.isEmpty();
  const TIniFile registry(registryFileName());
  showStartScreen = registry.readBool(kGlobal, kShowStartscreen, true);
  exportOnDump = registry.readBool(kGlobal, kExportOnDump, false);
  winPos = registry.readString(kGlobal, kWinPos, QString());
  if (!folderFixed)
    measurementFolder = withoutTrailingDelimiter(registry.readString(kPaths, kDefaultFolder, QString()));
}

void TAppSettings::save() const {
  TIniFile registry(registryFileName());
  // Every write rewrites the file: values that are already stored are left alone.
  const auto store = [&registry](const char *section, const char *key, const QString &value) {
    if (!registry.valueExists(section, key) || registry.readString(section, key, QString()) != value)
      registry.writeString(section, key, value);
  };
  store(kGlobal, kShowStartscreen, showStartScreen ? QStringLiteral("1") : QStringLiteral("0"));
  store(kGlobal, kExportOnDump, exportOnDump ? QStringLiteral("1") : QStringLiteral("0"));
  store(kGlobal, kWinPos, winPos);
  if (!folderFixed)
    store(kPaths, kDefaultFolder, measurementFolder);
}

} // namespace kv
