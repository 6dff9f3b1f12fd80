// "Edit SMS": the three target numbers and the text of an SMS action.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>

namespace Ui {
class TSmsForm;
}

namespace korvane {

// The numbers and text go in with SetFields and come out as typed; the rule editor cleans
// them. GUI thread only.
class TSmsForm : public QDialog {
  Q_OBJECT

 public:
  struct TFields {
    std::array<QString, 3> Numbers;
    QString Text;
  };

  explicit TSmsForm(QWidget* parent = nullptr);
  ~TSmsForm() override;

  void SetFields(const TFields& fields);
  TFields Fields() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TSmsForm> ui_;
};

}  // namespace korvane
