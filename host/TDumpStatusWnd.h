#pragma once
// The progress window of a dump: phase, plug-in status, elapsed and
// estimated time, and a progress bar. Non-modal; it offers no cancel.

#include "host/DumpProgress.h"
#include "platform/DateTime.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QTimer;

namespace kv {

/// The small busy animation: resource 2 while the logger is emptied, 1 while values arrive.
class TDumpAnimation : public QWidget {
  Q_OBJECT
public:
  explicit TDumpAnimation(QWidget *parent = nullptr);
  void setResource(int resource);
  int resource() const { return resource_; }
  void setActive(bool active);
  bool active() const { return active_; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QTimer *timer_;
  int resource_ = 2;
  int frame_ = 0;
  bool active_ = false;
};

class TDumpStatusWnd : public QDialog, public IDumpProgress {
  Q_OBJECT
public:
  explicit TDumpStatusWnd(QWidget *parent = nullptr);

  void SetStatus(const QString &text) override;
  void SetInfo(const QString &text) override;
  void SetPosition(int percent) override;
  int Position() const override;
  void StartProgress() override;
  void StopProgress() override;
  bool ProgressRunning() const override;
  void SelectAnimation(int resource) override;
  void ShowProgress() override;
  void HideProgress() override;
  void Repaint() override;

  /// One refresh of the elapsed and estimated time (every 400 ms while running).
  void UpdateTimerTimer();

  TDumpAnimation *Animate;
  QLabel *StatusL;
  QLabel *InfoL;
  QLabel *ProgressLabel;
  QProgressBar *Progressbar;
  QTimer *UpdateTimer;

protected:
  void hideEvent(QHideEvent *event) override;

private:
  TDateTime startTime_ = 0;
  TDateTime estimate_ = 0;
  /// Something shown changed since the last Repaint.
  bool changed_ = true;
  /// Since the progress bar was last painted by SetPosition.
  QElapsedTimer barPainted_;
};

} // namespace kv
