// The wait dialog: a text and a bar that keeps moving while the client waits for the
// service. The user cannot close it; only its owner can (AllowClose, then close). It frees
// itself when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QTimer>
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
  // From now on a close request is honoured.
  void AllowClose() { mayClose_ = true; }
  // Escape and the window's close button end here: refused until AllowClose.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Tick();

  std::unique_ptr<Ui::TWaitForm> ui_;
  QTimer timer_;
  bool mayClose_ = false;
  int position_ = 0;
};

}  // namespace korvane
