// Reads and closes the message boxes that come up while the catcher lives.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <vector>

namespace korvane::testing {

struct ShownMessage {
  QMessageBox::Icon icon;
  QString text;
};

// A modal box runs its own event loop; the timer fires inside it, records the box and
// closes it, so a test never waits on a box that nobody closes.
class MessageCatcher {
 public:
  MessageCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { CatchModalBox(); });
    timer_.start(5);
  }

  const std::vector<ShownMessage>& Shown() const { return shown_; }

 private:
  void CatchModalBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      return;
    }
    shown_.push_back({box->icon(), box->text()});
    box->done(0);
  }

  QTimer timer_;
  std::vector<ShownMessage> shown_;
};

}  // namespace korvane::testing
