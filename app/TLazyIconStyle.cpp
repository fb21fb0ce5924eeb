#include "app/TLazyIconStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace kv {

namespace {

/// The base style's icon, asked for on first use.
class TLazyIconEngine : public QIconEngine {
public:
  TLazyIconEngine(QStyle *style, QStyle::StandardPixmap which, Qt::LayoutDirection direction)
      : style_(style), which_(which), direction_(direction) {}

  void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    return icon().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
    return icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    return icon().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon().availableSizes(mode, state);
  }
  QIconEngine *clone() const override { return new TLazyIconEngine(*this); }

private:
  const QIcon &icon() {
    if (!loaded_) {
      loaded_ = true;
      QStyleOption option;
      option.direction = direction_;
      if (style_)
        icon_ = style_->standardIcon(which_, &option);
    }
    return icon_;
  }

  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  Qt::LayoutDirection direction_;
  bool loaded_ = false;
  QIcon icon_;
};

} // namespace

// A new instance of the style the application would use (its -style switch
// and QT_STYLE_OVERRIDE included) is the base.
TLazyIconStyle::TLazyIconStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QIcon TLazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option,
                                   const QWidget *widget) const {
  if (standardIcon == SP_ToolBarHorizontalExtensionButton ||
      standardIcon == SP_ToolBarVerticalExtensionButton)
    return QIcon(new TLazyIconEngine(baseStyle(), standardIcon,
                                     option ? option->direction : QGuiApplication::layoutDirection()));
  return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace kv
