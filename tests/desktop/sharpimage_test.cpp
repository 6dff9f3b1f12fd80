// The programs' images drawn for the screen's pixel density, not scaled up from their own size.
#include "sharpimage.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

TEST(SharpImage, HasThePixelsOfTheScreen) {
  for (const qreal ratio : {1.0, 2.0}) {
    // The logo is wider than high: it fills the width, keeping its shape.
    const QPixmap logo = SharpPixmap(QStringLiteral(":/APP_LOGO0"), QSize(96, 96), ratio);
    EXPECT_EQ(logo.width(), static_cast<int>(96 * ratio)) << ratio;
    EXPECT_EQ(logo.devicePixelRatio(), ratio);
    EXPECT_EQ(logo.deviceIndependentSize().width(), 96);
  }
  QLabel label;
  ShowSharp(label, QStringLiteral(":/APP_LOGO0"), QSize(48, 48));
  EXPECT_EQ(label.pixmap().deviceIndependentSize().width(), 48);
}

}  // namespace
}  // namespace korvane::testing
