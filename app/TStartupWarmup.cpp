#include "app/TStartupWarmup.h"

#include "app/TSvgIconEngine.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace kv {

TStartupWarmup::TStartupWarmup() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error &) {
    // No thread to be had: the main thread loads everything itself, as Qt would.
    fontconfigReady_ = true;
  }
}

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
  // Qt's font list, which it keeps for all threads. Fonts themselves are
  // loaded per thread in Qt, so the main thread loads the ones it uses.
  QFontDatabase::families();
  // The tool bar's pictures, which the first paint shows.
  prerenderToolBarPictures();
}

} // namespace kv
