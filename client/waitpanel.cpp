/*
 * Drives a device dialog's wait panel: while the panel is shown, a QTimer raises the bar by kStep
 * every kTickMs and wraps it back to 0 at its maximum.
 */
#include "waitpanel.h"

#include <QProgressBar>
#include <QWidget>

namespace korvane {
namespace {

constexpr int kTickMs = 100;
constexpr int kStep = 10;

}  // namespace

TWaitPanel::TWaitPanel(QWidget* panel, QProgressBar* bar) : panel_(panel), bar_(bar) {
  panel_->hide();
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    // A value at or past the maximum wraps to 0; with a maximum of 100: 90 -> 100 -> 0.
    bar_->setValue(bar_->value() >= bar_->maximum() ? 0 : bar_->value() + kStep);
  });
}

// Showing always restarts the bar from 0.
void TWaitPanel::Show(bool shown) {
  panel_->setVisible(shown);
  if (shown) {
    bar_->setValue(0);
    timer_.start();
  } else {
    timer_.stop();
  }
}

}  // namespace korvane
