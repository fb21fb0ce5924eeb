#include "platform/DesignScale.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetricsF>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
/// The design font's metrics at 96 dpi.
constexpr double kDesignLetterWidth = 5.5;
constexpr double kDesignLineHeight = 13.0;
/// Room a title bar takes beside its caption: icon, buttons and padding.
constexpr int kTitleBarExtra = 120;

double letterWidth(const QFont &font) {
  static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  return QFontMetricsF(font).horizontalAdvance(alphabet) / alphabet.size();
}

/// Widens a dialog to its caption once, when it is first shown.
class TCaptionFit : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show) {
      auto *dialog = qobject_cast<QDialog *>(watched);
      if (dialog && dialog->isWindow() && !dialog->property("kvCaptionFitted").toBool()) {
        dialog->setProperty("kvCaptionFitted", true);
        int wanted = captionWidth(*dialog);
        if (const QScreen *screen = dialog->screen())
          wanted = std::min(wanted, screen->availableGeometry().width());
        if (dialog->width() < wanted && dialog->maximumWidth() >= wanted)
          dialog->resize(wanted, dialog->height());
      }
    }
    return false;
  }
};
} // namespace

double designScaleX(const QFont &font) {
  return letterWidth(font) / kDesignLetterWidth;
}

double designScaleY(const QFont &font) {
  return QFontMetricsF(font).height() / kDesignLineHeight;
}

int designWidth(int pixels, const QFont &font) {
  return static_cast<int>(std::lround(pixels * designScaleX(font)));
}

int designHeight(int pixels, const QFont &font) {
  return static_cast<int>(std::lround(pixels * designScaleY(font)));
}

QSize designSize(int width, int height, const QFont &font) {
  return {designWidth(width, font), designHeight(height, font)};
}

int captionWidth(const QWidget &window) {
  QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
  titleFont.setBold(true);
  // The title bar shows the program's name after the caption, as Qt adds it on X11.
  QString caption = window.windowTitle();
  const QString program = QGuiApplication::applicationDisplayName();
  if (!program.isEmpty() && !caption.contains(program))
    caption += QStringLiteral(" \u2014 ") + program;
  return static_cast<int>(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(caption))) + kTitleBarExtra;
}

void installCaptionFit(QApplication &application) {
  application.installEventFilter(new TCaptionFit(&application));
}

} // namespace kv
