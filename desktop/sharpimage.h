// The programs' SVG images as pixmaps at the screen's pixel density: a pixmap made at the
// image's own size is scaled up, blurred, on a high-density screen. GUI thread only.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QLabel;
class QWidget;

namespace korvane {

// `resource` drawn at `size` (logical pixels) for a screen of `devicePixelRatio`.
QPixmap SharpPixmap(const QString& resource, QSize size, qreal devicePixelRatio);
// Shows `resource` in `label` at the label's designed pixmap size (or `size` when given), for
// the label's screen.
void ShowSharp(QLabel& label, const QString& resource, QSize size = {});

}  // namespace korvane
