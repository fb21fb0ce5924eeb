#pragma once
// The application's style with the tool bar's and menu bar's extension
// icons loaded when first drawn. Every tool bar and menu bar makes an
// extension button at once, and the first picture a process loads makes Qt
// load every image-format plug-in to ask which one reads it; the extension
// buttons only show when a bar is too narrow, so most runs never need them.
// Everything else goes to the base style unchanged.

#include <QProxyStyle>

namespace kv {

class TLazyIconStyle : public QProxyStyle {
  Q_OBJECT
public:
  /// Wraps the application's default style.
  TLazyIconStyle();

  QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                     const QWidget *widget = nullptr) const override;
};

} // namespace kv
