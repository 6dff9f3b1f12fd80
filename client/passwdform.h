// The Login dialog: asks for the service password. Created anew for every login, so it
// always opens with an empty field and never shows a password. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TPasswdForm;
}

namespace korvane {

class TPasswdForm : public QDialog {
  Q_OBJECT

 public:
  explicit TPasswdForm(QWidget* parent);
  ~TPasswdForm() override;

  // What was typed; read it after the dialog was accepted.
  QString Password() const;

 private:
  std::unique_ptr<Ui::TPasswdForm> ui_;
};

}  // namespace korvane
