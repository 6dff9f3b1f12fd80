// The chooser shown when the rule list is empty after connecting: three kinds of rule to
// start with, chosen by a click or from the keyboard. Its result is the choice: 0 (closed
// without choosing), 1, 2 or 3. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TBannerForm;
}

namespace korvane {

class TBannerForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr QRgb kBackground = 0xA9D9F5;  // as the main window

  explicit TBannerForm(QWidget* parent);
  ~TBannerForm() override;

  int Choice() const { return choice_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose(int choice);

  std::unique_ptr<Ui::TBannerForm> ui_;
  int choice_ = 0;
};

}  // namespace korvane
