#include "app/RegIcons.h"

#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace kv {

namespace {

struct FileType {
  const char *mimeType;
  const char *pattern;
  QString description;
  const char *icon;  ///< icon name in the hicolor theme
  const char *color; ///< of the drawn icon
};

QString xmlEscaped(const QString &text) {
  return text.toHtmlEscaped();
}

/// A page with a folded corner in the type's colour and a short label.
QByteArray iconSvg(const char *color, const char *label) {
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
             "<path d=\"M12 4h28l12 12v44H12z\" fill=\"#ffffff\" stroke=\"%1\" stroke-width=\"3\"/>"
             "<path d=\"M40 4v12h12\" fill=\"none\" stroke=\"%1\" stroke-width=\"3\"/>"
             "<polyline points=\"16,46 24,34 31,40 39,26 48,32\" fill=\"none\" stroke=\"%1\" "
             "stroke-width=\"3\"/>"
             "<text x=\"32\" y=\"58\" font-family=\"sans-serif\" font-size=\"10\" text-anchor=\"middle\" "
             "fill=\"%1\">%2</text></svg>\n")
      .arg(QLatin1String(color), QLatin1String(label))
      .toUtf8();
}

bool writeWhole(const QString &path, const QByteArray &bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(bytes);
  return file.commit();
}

void runIfPresent(const QString &tool, const QStringList &arguments) {
  const QString path = QStandardPaths::findExecutable(tool);
  if (path.isEmpty())
    return;
  QProcess process;
  process.setProgram(path);
  process.setArguments(arguments);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start();
  process.waitForFinished(30000);
}

/// A path quoted for the Exec key of a desktop entry.
QString desktopQuoted(const QString &path) {
  QString quoted = path;
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\\\\\"));
  quoted.replace(QLatin1Char('"'), QLatin1String("\\\\\""));
  quoted.replace(QLatin1Char('`'), QLatin1String("\\\\`"));
  quoted.replace(QLatin1Char('$'), QLatin1String("\\\\$"));
  quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString dataHome() {
  const QByteArray env = qgetenv("XDG_DATA_HOME");
  if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env)))
    return QDir::cleanPath(QString::fromLocal8Bit(env));
  return QDir::homePath() + QStringLiteral("/.local/share");
}

bool RegisterFileTypes(const QString &programPath) {
  const QString root = dataHome();
  // The test write of the registry: nothing is registered without write access.
  if (!QDir().mkpath(root) || !QFileInfo(root).isWritable())
    return false;
  const QString product = QLatin1String(kProductName);
  const FileType types[] = {
      {kPresentationMimeType, "*.kvp",
       product + QLatin1Char(' ') + Translate(QStringLiteral("Presentation"), 18123),
       "application-x-kvlt-presentation", "#1f5fa8"},
      {kPluginMimeType, "*.kpi", product + QLatin1Char(' ') + Translate(QStringLiteral("Plug-in"), 18124),
       "application-x-kvlt-plugin", "#6a6a6a"},
      {kTapeMimeType, "*.!ld", Translate(QStringLiteral("Measurement Tape"), 18125),
       "application-x-varda-tape", "#b03a2e"},
  };
  const char *labels[] = {"KVP", "KPI", "TAPE"};

  QString package =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
  for (const FileType &type : types) {
    package += QStringLiteral("  <mime-type type=\"%1\">\n"
                              "    <comment>%2</comment>\n"
                              "    <icon name=\"%3\"/>\n"
                              "    <glob pattern=\"%4\"/>\n"
                              "  </mime-type>\n")
                   .arg(QLatin1String(type.mimeType), xmlEscaped(type.description), QLatin1String(type.icon),
                        QLatin1String(type.pattern));
  }
  package += QStringLiteral("</mime-info>\n");
  if (!writeWhole(root + QStringLiteral("/mime/packages/kvlt.xml"), package.toUtf8()))
    return false;

  const QString icons = root + QStringLiteral("/icons/hicolor/scalable/");
  bool ok = writeWhole(icons + QStringLiteral("apps/kvlt.svg"), iconSvg("#1f5fa8", "KV LT"));
  for (int i = 0; i < 3; ++i)
    ok = writeWhole(icons + QStringLiteral("mimetypes/") + QLatin1String(types[i].icon) +
                        QStringLiteral(".svg"),
                    iconSvg(types[i].color, labels[i])) &&
         ok;

  // Presentations and tapes open with the program; plug-ins have no open command.
  const QString entry = QStringLiteral("[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=%1\n"
                                       "Comment=%1 %2\n"
                                       "Exec=%3 %f\n"
                                       "Icon=kvlt\n"
                                       "Terminal=false\n"
                                       "Categories=Science;Education;\n"
                                       "MimeType=%4;%5;\n")
                            .arg(product, QLatin1String(kProductVersion), desktopQuoted(programPath),
                                 QLatin1String(kPresentationMimeType), QLatin1String(kTapeMimeType));
  ok = writeWhole(root + QStringLiteral("/applications/kvlt.desktop"), entry.toUtf8()) && ok;

  runIfPresent(QStringLiteral("update-mime-database"), {root + QStringLiteral("/mime")});
  runIfPresent(QStringLiteral("update-desktop-database"), {root + QStringLiteral("/applications")});
  return ok;
}

} // namespace kv
