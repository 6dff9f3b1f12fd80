// "Test Relay Output": runs a rule's relay output action on the service as a test, with the
// status and device address the user picks, and shows what the device answered.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TTestForm;
}

namespace korvane {

class TRuleEditorHost;
class TTestData;
class TTestRespData;

// Lives as long as its rule editor, so that the status choice and the address stay between
// tests. A test in flight disables both buttons and keeps the dialog open until the answer
// arrives or the connection is reported lost. GUI thread only.
class TTestForm : public QDialog {
  Q_OBJECT

 public:
  // `host` sends the tests; it must outlive the dialog.
  TTestForm(TRuleEditorHost& host, QWidget* parent = nullptr);
  ~TTestForm() override;

  // Shows the dialog modally for `test` (which must stay alive until this returns). With
  // `addressEditable` the user types the device address that stands in for "%IP%";
  // otherwise `fixedAddress` is shown, greyed.
  void Run(TTestData& test, bool addressEditable, const QString& fixedAddress);

  void ShowRelayTestResult(const TTestRespData& answer);
  // The answer will never come: let the user close the dialog again.
  void ConnectionLost();

  bool Testing() const;

 public slots:
  // Refused while a test runs.
  void done(int result) override;

 private:
  void TestButtonClick();
  void EndTest();

  std::unique_ptr<Ui::TTestForm> ui_;
  TRuleEditorHost& host_;
  TTestData* test_ = nullptr;  // the test of the running Run, else null
};

}  // namespace korvane
