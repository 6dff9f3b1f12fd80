// The wait panel of a device dialog: a panel with a progress bar that keeps moving while the
// dialog waits for a device to answer. GUI thread only.
#pragma once

#include <QTimer>

class QProgressBar;
class QWidget;

namespace korvane {

class TWaitPanel {
 public:
  // `panel` holds `bar`; both belong to the dialog's form and must outlive this object.
  // The panel starts hidden.
  TWaitPanel(QWidget* panel, QProgressBar* bar);
  TWaitPanel(const TWaitPanel&) = delete;
  TWaitPanel& operator=(const TWaitPanel&) = delete;

  // Shows the panel with the bar moving from the start, or hides it.
  void Show(bool shown);
  // Stops the bar where it stands, for a dialog that closes.
  void Stop() { timer_.stop(); }

 private:
  QWidget* panel_;
  QProgressBar* bar_;
  QTimer timer_;
};

}  // namespace korvane
