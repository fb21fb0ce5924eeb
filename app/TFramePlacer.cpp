#include "app/TFramePlacer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kv {

TFramePlacer::TFramePlacer(QWidget &window) : QObject(&window), window_(window) {
  window_.installEventFilter(this);
}

QRect TFramePlacer::fitted(const QRect &frame) {
  QScreen *screen = frame.isValid() ? QGuiApplication::screenAt(frame.center()) : nullptr;
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  return screen ? fitWindowRect(frame, screen->availableGeometry()) : frame;
}

QMargins TFramePlacer::frameMargins() const {
  if (const QWindow *handle = window_.windowHandle())
    return handle->frameMargins();
  return {};
}

void TFramePlacer::place(const TWindowPlacement &placement) {
  target_ = fitted(placement.rect);
  const QMargins margins = frameMargins();
  // A top-level window's position is its frame's; its size is the client's.
  window_.move(target_.topLeft());
  window_.resize(target_.size().shrunkBy(margins));
  pending_ = margins.isNull();
  if (placement.maximized)
    window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
}

TWindowPlacement TFramePlacer::current() const {
  TWindowPlacement placement;
  placement.maximized = window_.isMaximized();
  placement.rect =
      placement.maximized ? window_.normalGeometry().marginsAdded(frameMargins()) : window_.frameGeometry();
  placement.rect = fitted(placement.rect);
  return placement;
}

bool TFramePlacer::eventFilter(QObject *watched, QEvent *event) {
  if (pending_ && watched == &window_ &&
      (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    const QMargins margins = frameMargins();
    if (!margins.isNull() && !window_.isMaximized()) {
      pending_ = false;
      window_.resize(target_.size().shrunkBy(margins));
      window_.move(target_.topLeft());
    }
  }
  return false;
}

} // namespace kv
