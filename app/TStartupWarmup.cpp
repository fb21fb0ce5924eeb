#include "app/TStartupWarmup.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QString>

#include <fontconfig/fontconfig.h>

namespace kv {

TStartupWarmup::TStartupWarmup() : thread_([this] { run(); }) {}

TStartupWarmup::~TStartupWarmup() {
  finish();
}

void TStartupWarmup::applicationReady() {
  {
    const std::lock_guard lock(mutex_);
    applicationReady_ = true;
  }
  changed_.notify_all();
}

void TStartupWarmup::waitForFontconfig() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return fontconfigReady_; });
}

void TStartupWarmup::finish() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void TStartupWarmup::run() {
  // The fontconfig set-up becomes the process's current configuration; Qt
  // takes it over instead of parsing the files again.
  FcInit();
  {
    std::unique_lock lock(mutex_);
    fontconfigReady_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return applicationReady_ || finishing_; });
    if (!applicationReady_)
      return;
  }
  // Qt's font list, and the fallback families of the application font,
  // which Qt keeps for all threads.
  QFontDatabase::families();
  QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Graph View"));
  // The graph's texts ask for Arial, which fontconfig maps to a substitute.
  QFont graphFont(QStringLiteral("Arial"));
  graphFont.setStyleHint(QFont::SansSerif);
  QFontMetrics(graphFont).horizontalAdvance(QStringLiteral("0123456789"));
  // The style's first icon asks every image-format plug-in whether it reads
  // the picture; loading them is what costs.
  QImageReader::supportedImageFormats();
}

} // namespace kv
