// The wait dialog: a text and a bar that keeps moving while the client waits for the
// service. Its owner closes it when the wait is over; the user may close it earlier (the
// waiting goes on behind it), and it closes by itself after its time-out, so that it never
// holds the client. It frees itself when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <memory>

namespace Ui {
class TWaitForm;
}

namespace korvane {

class TWaitForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 10;

  explicit TWaitForm(QWidget* parent);
  ~TWaitForm() override;

  void SetText(const QString& text);
  QString Text() const;
  // Closes the dialog after `timeout` from now.
  void SetTimeout(std::chrono::milliseconds timeout);

 private:
  void Tick();

  std::unique_ptr<Ui::TWaitForm> ui_;
  QTimer timer_;
  QTimer timeout_;
  int position_ = 0;
};

}  // namespace korvane
