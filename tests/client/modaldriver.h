// Answers the modal windows that the device dialogs open while a test drives them: message
// boxes are recorded and closed with their default button; any other modal dialog (the
// authorisation dialog) is passed to the test's handler. The dialog under test itself is
// left alone.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace korvane::testing {

struct TShownBox {
  QMessageBox::Icon Icon;
  QString Title;
  QString Text;
};

class TModalDriver {
 public:
  explicit TModalDriver(const QWidget* underTest) : underTest_(underTest) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }

  // Called with every other modal dialog once; it must close it.
  std::function<void(QWidget*)> OnDialog;
  const std::vector<TShownBox>& Boxes() const { return boxes_; }

 private:
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == underTest_ || !modal->isVisible()) {
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxes_.push_back({box->icon(), box->windowTitle(), box->text()});
      box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click()
                                              : box->reject();
    } else if (OnDialog) {
      OnDialog(modal);
    }
  }

  const QWidget* underTest_;
  QTimer timer_;
  std::vector<TShownBox> boxes_;
};

}  // namespace korvane::testing
