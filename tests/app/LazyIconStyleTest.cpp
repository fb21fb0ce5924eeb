// The style with lazily loaded extension icons draws what its base style draws.

#include "app/TLazyIconStyle.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

using namespace kv;

TEST(LazyIconStyle, IconsAreTheBaseStylesOnes) {
  TLazyIconStyle style;
  ASSERT_NE(style.baseStyle(), nullptr);
  EXPECT_EQ(style.baseStyle()->name(), QApplication::style()->name());
  for (const QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                             QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_ArrowUp}) {
    SCOPED_TRACE(static_cast<int>(which));
    const QIcon lazy = style.standardIcon(which);
    const QIcon direct = style.baseStyle()->standardIcon(which);
    ASSERT_FALSE(lazy.isNull());
    EXPECT_EQ(lazy.availableSizes(), direct.availableSizes());
    EXPECT_EQ(lazy.actualSize(QSize(16, 16)), direct.actualSize(QSize(16, 16)));
    EXPECT_EQ(lazy.pixmap(QSize(16, 16)).toImage(), direct.pixmap(QSize(16, 16)).toImage());
    EXPECT_EQ(lazy.pixmap(QSize(16, 16), QIcon::Disabled).toImage(),
              direct.pixmap(QSize(16, 16), QIcon::Disabled).toImage());
  }
}

// A tool bar too narrow for its buttons shows the extension button: drawn
// the same under the lazy style as under its base style.
TEST(LazyIconStyle, NarrowToolBarLooksAsUnderTheBaseStyle) {
  const QString name = QApplication::style()->name();
  // The bar's buttons take the application's style as they are made.
  const auto render = [](QStyle *style) {
    QApplication::setStyle(style);
    QToolBar bar;
    for (int i = 0; i < 20; ++i)
      bar.addAction(QStringLiteral("Action %1").arg(i));
    bar.resize(90, 40);
    bar.show();
    QApplication::processEvents();
    const auto *extension = bar.findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(extension && extension->isVisible());
    QImage image(bar.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    bar.render(&image);
    return image;
  };
  const QImage underLazy = render(new TLazyIconStyle);
  EXPECT_EQ(underLazy, render(QStyleFactory::create(name)));
}
