// Answers the modal windows that come up while it lives. A modal window runs its own event
// loop; a timer fires inside it, records what is shown and closes it as the test said, so a
// test never waits on a window that nobody closes.
#pragma once

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace korvane::testing {

struct ShownModal {
  enum TKind { Message, Input, Busy };
  TKind Kind;
  QString Title;
  QString Text;  // the message, or the input dialog's label
};

class ModalAnswers {
 public:
  ModalAnswers() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  // Input dialogs are answered with `text`, or cancelled when it is empty.
  void AnswerInputs(std::optional<QString> text) { input_ = std::move(text); }
  // Message boxes that offer `button` get it pressed; the others their default button.
  void PressInBoxes(QMessageBox::StandardButton button) { button_ = button; }
  // Runs `step` once when `window` is the active modal window. The step runs from an event of
  // its own, so it may open further modal windows, which are answered as usual.
  void When(QWidget* window, std::function<void()> step) { steps_[window] = std::move(step); }

  const std::vector<ShownModal>& Shown() const { return shown_; }
  std::vector<ShownModal> Shown(ShownModal::TKind kind) const {
    std::vector<ShownModal> found;
    for (const ShownModal& modal : shown_) {
      if (modal.Kind == kind) {
        found.push_back(modal);
      }
    }
    return found;
  }

 private:
  void Answer() {
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) {
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
      shown_.push_back({ShownModal::Message, box->windowTitle(), box->text()});
      QAbstractButton* press = box->button(button_);
      if (press == nullptr) {
        press = box->defaultButton();
      }
      press != nullptr ? press->click() : box->reject();
    } else if (auto* input = qobject_cast<QInputDialog*>(window)) {
      shown_.push_back({ShownModal::Input, input->windowTitle(), input->labelText()});
      if (input_ && !input_->isEmpty()) {
        input->setTextValue(*input_);
        input->accept();
      } else {
        input->reject();
      }
    } else if (window->objectName() == QLatin1String("TestSmsBusyBox")) {
      if (busy_ != window) {
        busy_ = window;
        const auto* label = window->findChild<QLabel*>();
        shown_.push_back({ShownModal::Busy, window->windowTitle(),
                          label != nullptr ? label->text() : QString()});
      }
    } else if (auto step = steps_.find(window); step != steps_.end()) {
      QTimer::singleShot(0, window, std::move(step->second));
      steps_.erase(step);
    }
  }

  QTimer timer_;
  std::optional<QString> input_;
  QMessageBox::StandardButton button_ = QMessageBox::NoButton;
  std::map<QWidget*, std::function<void()>> steps_;
  QPointer<QWidget> busy_;
  std::vector<ShownModal> shown_;
};

}  // namespace korvane::testing
