// Helpers for widget tests: waiting with a deadline while the event loop runs, finding
// controls by object name, and acting on modal windows as they come up (a modal window runs
// its own event loop, so the test cannot reach it from the line that opened it).
// GUI thread only; header-only, needs Qt6::Widgets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::testing {

// Runs the event loop until `condition` holds (true) or `limit` passed (false).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The child of `root` named `name`; a test failure (and null) when there is none.
template <class T>
T* Control(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) {
    ADD_FAILURE() << "no control " << name << " in " << root.objectName().toStdString();
  }
  return found;
}

// A message box as it was shown.
struct ShownMessage {
  QMessageBox::Icon icon;
  QString title;
  QString text;
  QMessageBox::StandardButtons buttons;
};

// Watches every window that is shown while it lives. Each dialog or message box that opens
// is recorded (object name, else class name) and then, from inside its own event loop,
// handed to `handler`. When the handler is empty or returns false, a message box is closed
// with its default button (its text is kept in Messages()) and another dialog is rejected.
class ModalWatcher : public QObject {
 public:
  using Handler = std::function<bool(QWidget& window)>;

  explicit ModalWatcher(Handler handler = {}) : handler_(std::move(handler)) {
    qApp->installEventFilter(this);
  }
  ~ModalWatcher() override { qApp->removeEventFilter(this); }

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // The windows shown, in order.
  const QStringList& Shown() const { return shown_; }
  // The texts of the message boxes closed by default.
  const QStringList& Messages() const { return messages_; }
  // The same boxes with their icons, titles and buttons.
  const std::vector<ShownMessage>& MessageBoxes() const { return boxes_; }
  int CountShown(const QString& name) const { return static_cast<int>(shown_.count(name)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* window = static_cast<QWidget*>(watched);
      if (window->isWindow() && qobject_cast<QDialog*>(window) != nullptr) {
        shown_ << (window->objectName().isEmpty()
                       ? QString::fromLatin1(window->metaObject()->className())
                       : window->objectName());
        // The dialog's own loop starts after the show: act from inside it.
        QMetaObject::invokeMethod(
            this, [this, target = QPointer<QWidget>(window)] { Handle(target); },
            Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void Handle(const QPointer<QWidget>& window) {
    if (window == nullptr || !window->isVisible()) {
      return;
    }
    if (handler_ && handler_(*window)) {
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(window.data())) {
      messages_ << box->text();
      boxes_.push_back({box->icon(), box->windowTitle(), box->text(), box->standardButtons()});
      if (box->defaultButton() != nullptr) {
        box->defaultButton()->click();
      } else {
        box->reject();
      }
    } else if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
      dialog->reject();
    }
  }

  Handler handler_;
  QStringList shown_;
  QStringList messages_;
  std::vector<ShownMessage> boxes_;
};

}  // namespace korvane::testing
