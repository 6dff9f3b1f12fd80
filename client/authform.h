// The device authorisation dialog: user name and password for a device's setup pages.
// Opens with the user "user" and the default device password filled in. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAuthForm;
}

namespace korvane {

class TAuthForm : public QDialog {
  Q_OBJECT

 public:
  // `defaultPassword`: the client's setting for the devices' shipped password.
  TAuthForm(QWidget* parent, const QString& defaultPassword);
  ~TAuthForm() override;

  // Read them after the dialog was accepted.
  QString User() const;
  QString Password() const;

 private:
  std::unique_ptr<Ui::TAuthForm> ui_;
};

}  // namespace korvane
