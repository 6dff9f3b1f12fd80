// The rule editor: one rule's name, condition (IF) and action (THEN) in a modal dialog. It
// can test the action on the service, edit the texts of SMS and e-mail actions in dialogs of
// their own, insert text macros, choose devices, and open the global settings at the page
// that belongs to the chosen action.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "parsedeviceentry.h"
#include "ruleeditor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace Ui {
class TEditRuleForm;
}

namespace korvane {

class TAlarmPanel;
class TDeviceChooser;
class TMacroMenu;
class TRuleEditorHost;
class TTestForm;
class TTryPanel;

// Works on the rule given to Edit: a type change replaces the rule's condition or action at
// once; every other value stays in the controls until closing copies them into the rule.
// Talks to the service only through the host. GUI thread only.
class TEditRuleForm : public QDialog, public TRuleEditor {
  Q_OBJECT

 public:
  enum class TMode {
    Rule,  // the whole rule
    // Only the action and its pop-up, for the escalation action of the rule being edited:
    // the name, condition, alarm and try panels and the test are hidden. The test is left
    // out because the service's answer goes to the editor of the whole rule.
    EscalationAction,
  };

  // `host` and `chooser` must outlive the editor.
  TEditRuleForm(TRuleEditorHost& host, TDeviceChooser& chooser, QWidget* parent = nullptr,
                TMode mode = TMode::Rule);
  ~TEditRuleForm() override;

  bool Edit(TRule& rule, int preset) override;
  void ShowTestResult(const TTestRespData& result) override;
  void ShowTryResult(const TTryResult& result) override;
  void ConnectionLost() override;

  // Where the browse buttons start; tests point them at folders of their own.
  QString SoundFolder = QStringLiteral("/usr/share/sounds");
  QString ProgramFolder;  // empty: the client program's own folder

 public slots:
  // Closing, with OK or Cancel alike, first copies the controls into the rule; a number
  // that does not read keeps the editor open. OK also sends a changed reference address.
  void done(int result) override;

 private:
  // The controls that both watchdog panels have, each panel its own.
  struct TWatchdogControls {
    QComboBox* Period;
    QSpinBox* Delay;
    QComboBox* DelayUnit;
    QComboBox* Reference;
    QLineEdit* ReferenceAddress;
  };

  void ConnectControls();
  // Hides what the escalation action's editor does not edit.
  void ShowOnlyTheAction();
  // Opens an editor of the escalation action on `draft`; true when the user chose OK.
  bool EditEscalationAction(TRule& draft);
  void WatchForChanges();
  void MarkChanged(const QWidget* control);
  // Asks before a type change discards the values of a panel that holds some; false: keep.
  bool ConfirmTypeChange(bool panelHasValues, const QString& what);
  void ShowEmailBody(const QString& body);
  void ConnectWatchdog(const TWatchdogControls& panel);

  void FormShow();
  void ShowCondition();
  void ShowAction();
  void ShowWatchdogTiming(const TWatchdogControls& panel);
  void FillWatchdogPopups();

  void ConditionComboBoxSelect(int index);
  void ActionComboBoxSelect(int index);
  void PeriodComboBoxChange(const TWatchdogControls& panel);
  void SetDefaultDelay(const TWatchdogControls& panel);
  void DelayChange(const TWatchdogControls& panel);

  void TestBitBtnClick();
  void RunTest();
  void ShowResultBox(bool success, const QString& text);

  void SettingsButtonClick();
  void SMTPSettingsButtonClick();
  void SoundSpeedButtonClick();
  void RunSpeedButtonClick();
  void OutSpeedButtonClick();
  void Button1Click();
  void AddButtonClick();
  void RemoveButtonClick();
  void DevWDListBoxClick();
  void EditSMSButtonClick();
  void EditEmailButtonClick();

  // Copies the controls into `rule`: its name, action and pop-up settings, and unless
  // `actionOnly` its condition. False, with the reason shown, when a number does not read.
  bool StoreRule(TRule& rule, bool actionOnly);
  bool StoreAction(TRule& rule);
  bool StoreCondition(TRule& rule);
  void StoreWatchdogTiming(const TWatchdogControls& panel, TRule& rule) const;
  // Reads the number in `field` into `value`; false after telling the user what is wrong
  // and putting the caret there.
  bool ReadReal(QLineEdit* field, const QString& what, double& value);
  // Reads a port (empty: 80) from `field`; false after telling the user, as ReadReal.
  bool ReadPort(QLineEdit* field, const QString& what, int32_t& port);
  // The device watchdog's list; false after pointing the user at a line that does not read.
  bool ReadDeviceList(std::vector<TDeviceEntry>& entries);
  void AddDeviceLine(const QString& line);
  // Sends the global settings with the reference address of the current watchdog panel when
  // the user changed it.
  void SendChangedReference();

  std::unique_ptr<Ui::TEditRuleForm> ui_;
  TRuleEditorHost& host_;
  TDeviceChooser& chooser_;
  TMacroMenu* macroMenu_;    // owned by the form
  TAlarmPanel* alarmPanel_;  // owned by the form
  TTryPanel* tryPanel_;      // owned by the form
  TTestForm* testForm_;      // owned by the form, lives as long as the editor
  TWatchdogControls devWD_;
  TWatchdogControls valWD_;

  const TMode mode_;
  TRule* rule_ = nullptr;      // the rule of the running Edit, else null
  int preset_ = 0;             // 0 none; 1 device watchdog + e-mail; 2 alert + relay; 3 alert + SMS
  bool loading_ = false;       // set while controls are filled, so handlers apply no defaults
  int32_t testedAction_ = -1;  // action type of the last test sent; its answer is for it
  bool changed_ = false;       // the user changed something since the editor opened
  bool conditionHasValues_ = false;  // the condition panel holds values worth asking about
  bool actionHasValues_ = false;
};

}  // namespace korvane
