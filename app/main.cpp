// kvlt: the Kalvor LT main program.
//
// Switches (with "-" or "/", any letter case): "ns" skips the start screen,
// "regicons" registers the file types with the desktop and ends. Other
// parameters name presentations (.kvp) or tapes (.!ld) to open; when a copy
// already runs for this user they are handed to it and this copy ends.
//
// KVLT_QUIT_AFTER_PAINT=1 ends the program after the main window's first
// paint once the files of the command line are open (start-up measurements).

#include "app/AppSettings.h"
#include "app/RegIcons.h"
#include "app/TLazyIconStyle.h"
#include "app/TMainWnd.h"
#include "app/TSingleInstance.h"
#include "app/TStartupWarmup.h"
#include "app/dialogs/TSplashForm.h"
#include "platform/DesignScale.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Version.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

bool isSwitch(const QString &argument) {
  return argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'));
}

bool hasSwitch(const QStringList &arguments, const char *name) {
  for (const QString &argument : arguments)
    if (isSwitch(argument) && argument.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

/// The parameters that are no switches; names of existing files made absolute,
/// so that a running copy with another working folder finds them. A
/// parameter starting with "/" that names an existing file is a file.
QStringList fileParameters(const QStringList &arguments) {
  QStringList files;
  for (const QString &argument : arguments) {
    const QFileInfo info(argument);
    if (info.isFile())
      files << info.absoluteFilePath();
    else if (!isSwitch(argument))
      files << argument;
  }
  return files;
}

/// Closes the start screen, but not before it has been visible for 3000 ms.
void closeSplash(std::unique_ptr<kv::TSplashForm> &splash) {
  if (!splash)
    return;
  while (splash->shownFor() < kv::TSplashForm::kMinimumShowMs) {
    QApplication::processEvents();
    QThread::msleep(200);
  }
  splash.reset();
}

} // namespace

int main(int argc, char *argv[]) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The font set-up loads on a thread of its own meanwhile; it ends before
  // the application object goes.
  kv::TStartupWarmup warmup;
  QApplication app(argc, argv);
  const auto finishWarmup = qScopeGuard([&warmup] { warmup.finish(); });
  QApplication::setApplicationName(QString::fromLatin1(kv::kInternalName));
  QApplication::setOrganizationName(QString::fromLatin1(kv::kCompanyName));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kv::kProductName));
  // Ties the windows to the desktop entry that "regicons" writes, with its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("kvlt"));
  kv::formatSettings();

  const QStringList arguments = QApplication::arguments().mid(1);
  const QStringList files = fileParameters(arguments);
  const bool registerTypes = hasSwitch(arguments, "regicons");

  // Single instance: a running copy takes the parameters.
  if (!registerTypes && kv::TSingleInstance::sendToRunning(files))
    return 0;

  if (registerTypes) {
    kv::RegisterFileTypes(QFileInfo(QApplication::applicationFilePath()).absoluteFilePath());
    return 0;
  }
  QApplication::setStyle(new kv::TLazyIconStyle);
  kv::installCaptionFit(app);
  warmup.applicationReady();
  kv::TSingleInstance instance;
  instance.listen();

  kv::TAppSettings settings;
  settings.load();

  warmup.waitForFontconfig();
  std::unique_ptr<kv::TSplashForm> splash;
  if (!hasSwitch(arguments, "ns") && settings.showStartScreen) {
    try {
      splash = std::make_unique<kv::TSplashForm>();
      splash->show();
      QApplication::processEvents();
    } catch (const kv::Exception &) {
      splash.reset();
    }
  }

  kv::TMainWnd window(settings, files, [&splash] { closeSplash(splash); });
  instance.OnParameters = [&window](const QStringList &parameters) { window.receiveParameters(parameters); };
  closeSplash(splash);
  window.setQuitAfterPaint(qEnvironmentVariableIntValue("KVLT_QUIT_AFTER_PAINT") == 1);
  window.show();
  return app.exec();
}
