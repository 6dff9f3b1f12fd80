// "Tessaro/Oberin Authorization": the user name and password for a device that refused the
// chooser's request. The caller reads both after OK.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TAuthForm;
}

namespace korvane {

class TAuthForm : public QDialog {
  Q_OBJECT

 public:
  // Offers the user "user" and `defaultPassword` (the client's default device password).
  TAuthForm(QWidget* parent, const std::string& defaultPassword);
  ~TAuthForm() override;

  std::string User() const;
  std::string Password() const;

 private:
  std::unique_ptr<Ui::TAuthForm> ui_;
};

}  // namespace korvane
