#pragma once
// Start-up work moved off the main thread. Before the first window can paint
// text, the process must read the fontconfig set-up (dozens of XML files)
// and build Qt's font list. Both land in process-wide caches that are safe
// to fill from any thread, so a thread of its own does it while the main
// thread creates the application object and builds the window; the main
// thread then finds them ready (or waits on Qt's own lock for the rest).
// The tool bar's pictures are rendered there as well.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv {

class TStartupWarmup {
public:
  /// Starts the thread: the fontconfig set-up needs no application object.
  TStartupWarmup();
  /// Joins the thread (see finish).
  ~TStartupWarmup();
  TStartupWarmup(const TStartupWarmup &) = delete;
  TStartupWarmup &operator=(const TStartupWarmup &) = delete;

  /// The QGuiApplication exists: Qt's font list follows.
  void applicationReady();
  /// Waits until the fontconfig set-up is read; call before the first text
  /// is measured, or the main thread would read the same files meanwhile.
  void waitForFontconfig();
  /// Waits for the thread; it must end before the application object goes.
  /// Without applicationReady the thread ends after the fontconfig part.
  void finish();

private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool fontconfigReady_ = false;
  bool applicationReady_ = false;
  bool finishing_ = false;
  std::thread thread_;
};

} // namespace kv
