// "Edit E-mail": recipients, subject and body of an e-mail action.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TEmailForm;
}

namespace korvane {

// The fields go in with SetFields and come out as typed; the rule editor cleans the
// addresses. GUI thread only.
class TEmailForm : public QDialog {
  Q_OBJECT

 public:
  struct TFields {
    QString To;
    QString Cc;
    QString Bcc;
    QString Subject;
    QString Body;
  };

  explicit TEmailForm(QWidget* parent = nullptr);
  ~TEmailForm() override;

  void SetFields(const TFields& fields);
  TFields Fields() const;

 private:
  std::unique_ptr<Ui::TEmailForm> ui_;
};

}  // namespace korvane
