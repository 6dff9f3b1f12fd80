// The tray's Acknowledge dialog: an optional comment, and the operator password when the tray
// does not hold it yet for this session. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TTrayAckForm;
}

namespace korvane {

class TTrayAckForm : public QDialog {
  Q_OBJECT

 public:
  // `about` names the alarms; `askPassword`: show the password field.
  TTrayAckForm(QWidget* parent, const QString& about, bool askPassword);
  ~TTrayAckForm() override;

  QString Comment() const;
  QString Password() const;

 private:
  std::unique_ptr<Ui::TTrayAckForm> ui_;
};

}  // namespace korvane
