// The About box: product, version, build time and the maker's web address, which opens in
// the browser when clicked. Frees itself when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutForm;
}

namespace korvane {

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent);
  ~TAboutForm() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TAboutForm> ui_;
};

}  // namespace korvane
