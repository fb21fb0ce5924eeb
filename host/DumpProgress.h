#pragma once
// What the dump sequence shows while it runs: the phase text, the plug-in's
// status or the channel being received, a percentage and the elapsed time.
// TDumpStatusWnd is the window of the program; command-line tools print it.

#include <QString>

namespace kv {

class IDumpProgress {
public:
  virtual ~IDumpProgress() = default;

  virtual void SetStatus(const QString &text) = 0; ///< the phase (StatusL)
  virtual void SetInfo(const QString &text) = 0;   ///< plug-in status, tape and channel (InfoL)
  virtual void SetPosition(int percent) = 0;       ///< 0..100
  virtual int Position() const = 0;
  /// Elapsed and estimated time from now on; the position goes to 0.
  virtual void StartProgress() = 0;
  virtual void StopProgress() = 0;
  virtual bool ProgressRunning() const = 0;
  /// 2 while the logger is emptied, 1 while values are received.
  virtual void SelectAnimation(int resource) = 0;
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  virtual void Repaint() = 0;
};

/// A progress that shows nothing: it keeps the position and whether it runs,
/// for a dump without a window. Printing progresses build on it.
class TQuietDumpProgress : public IDumpProgress {
public:
  void SetStatus(const QString &) override {}
  void SetInfo(const QString &) override {}
  void SetPosition(int percent) override { position_ = percent; }
  int Position() const override { return position_; }
  void StartProgress() override {
    running_ = true;
    position_ = 0;
  }
  void StopProgress() override { running_ = false; }
  bool ProgressRunning() const override { return running_; }
  void SelectAnimation(int) override {}
  void ShowProgress() override {}
  void HideProgress() override {}
  void Repaint() override {}

private:
  int position_ = 0;
  bool running_ = false;
};

} // namespace kv
