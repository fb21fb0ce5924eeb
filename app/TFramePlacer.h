#pragma once
// Places a top-level window by its frame, title bar included, as "WinPos"
// keeps it. The window manager's frame is known only once the window is
// mapped, so the client size is corrected when the margins first show up;
// the frame always ends up inside the work area of a screen.

#include "app/AppSettings.h"

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace kv {

class TFramePlacer : public QObject {
public:
  explicit TFramePlacer(QWidget &window);

  /// Puts the frame at the placement's rectangle, fitted into the work area of
  /// the screen that holds its centre (else the primary screen), and maximises
  /// the window when asked.
  void place(const TWindowPlacement &placement);
  /// The frame's place and state now, fitted into its screen's work area; for a
  /// maximised window, the frame of its normal size.
  TWindowPlacement current() const;
  /// The frame around the client area (empty until the window manager told it).
  QMargins frameMargins() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  static QRect fitted(const QRect &frame);

  QWidget &window_;
  QRect target_;
  bool pending_ = false; ///< the client size still waits for the frame's margins
};

} // namespace kv
