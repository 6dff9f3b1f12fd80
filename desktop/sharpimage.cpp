#include "sharpimage.h"

#include <QIcon>
#include <QLabel>

namespace korvane {

QPixmap SharpPixmap(const QString& resource, QSize size, qreal devicePixelRatio) {
  return QIcon(resource).pixmap(size, devicePixelRatio);
}

void ShowSharp(QLabel& label, const QString& resource, QSize size) {
  if (!size.isValid()) {
    // The size the form gave it: the image at its own size, in logical pixels.
    const QPixmap designed = label.pixmap();
    size = designed.isNull() ? QIcon(resource).actualSize(QSize(256, 256))
                             : designed.deviceIndependentSize().toSize();
  }
  label.setPixmap(SharpPixmap(resource, size, label.devicePixelRatioF()));
}

}  // namespace korvane
