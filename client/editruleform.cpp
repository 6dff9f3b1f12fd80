/*
 * Edits one rule in a modal dialog: Edit points rule_ at the caller's rule for the length of
 * exec(), FormShow copies the rule's condition and action into the panels of two stacked widgets,
 * and done() writes the controls back through StoreRule only when the dialog is accepted. The
 * loading_ flag makes the change handlers ignore what the code itself puts into the controls,
 * while conditionHasValues_ and actionHasValues_ decide whether switching a type must ask first.
 * The same class, in EscalationAction mode, serves as a nested editor for the action alone. Tests
 * go through host_ to the service, and their answers come back through ShowTestResult, which uses
 * the action type remembered in testedAction_.
 */
#include "editruleform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <optional>
#include <vector>

#include "alarmpanel.h"
#include "alertcondition.h"
#include "controlprotocol.h"
#include "devcondition.h"
#include "devicechooser.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "emailform.h"
#include "executablefilter.h"
#include "global.h"
#include "macromenu.h"
#include "numbertext.h"
#include "outaction.h"
#include "parsedeviceentry.h"
#include "programaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruleeditorhost.h"
#include "smsaction.h"
#include "smsform.h"
#include "soundaction.h"
#include "testdata.h"
#include "testform.h"
#include "testrespdata.h"
#include "trypanel.h"
#include "ui_editruleform.h"
#include "valwdcondition.h"
#include "watchdogtiming.h"

namespace korvane {
namespace {

constexpr int32_t kDefaultPort = 80;
// Fallback for an output id field that does not read as a number, both when opening the chooser
// and when storing.
constexpr int32_t kDefaultOutputId = 151;
// The chooser gets this fallback sensor id, whereas a stored value watchdog gets kStoredSensorId
// for the same unreadable field.
constexpr int32_t kChooserSensorId = 215;
constexpr int32_t kStoredSensorId = 0;
constexpr int kEmailBodyLines = 3;  // of the body shown in the e-mail panel

// Global settings pages of the buttons that open them.
constexpr int kSnmpTrapsPage = 1;
// Passed to host_.ShowGlobalSettings to open that page of the global settings.
constexpr int kRemoteSmsPage = 2;
constexpr int kLocalModemPage = 3;
constexpr int kSmtpPage = 4;

// Put into a device watchdog rule's empty pop-up fields; the %…% tokens are stored exactly as
// written here.
const char* const kWatchdogPopup =
    "toALARM(%NEW_INV_COUNT%): %NEW_INV_LINE%; toNORMAL(%NEW_OK_COUNT%): %NEW_OK_LINE%";

// The preset passed to Edit picks kPresets[preset - 1], so preset 2 gives an alert condition with
// an output action; a preset outside 1 to 3 leaves the rule's types alone.
struct TPreset {
  int32_t Condition;
  int32_t Action;
};
// Presets 1 to 3 of the first-start chooser.
constexpr TPreset kPresets[] = {{ctDevWD, atEmail}, {ctAlert, atOut}, {ctAlert, atSoapSMS}};

// The test event every action test sends: a sensor of a device in alarm.
void FillSampleEvent(TRuleData& event) {
  // Fixed values, so every test message looks the same; the value goes through RealToText, the
  // same text form the number fields show.
  event.Kind = ekTest;
  event.SensorName = "Sensor TEST";
  event.DeviceName = "Tessaro TEST";
  event.IP = "192.168.1.99";
  event.MAC = "AA:BB:CC:DD:EE:FF";
  event.State = "alarm";
  event.Value = RealToText(10.5).toStdString();
  event.Unit = "C";
}

// Edge from its two check boxes: 1 the alarm edge, 2 the normal edge, 3 both, 0 none.
int32_t EdgeOf(const QCheckBox* start, const QCheckBox* stop) {
  // Both boxes ticked give 1 | 2 = 3, only the normal edge gives 2.
  return (start->isChecked() ? 1 : 0) | (stop->isChecked() ? 2 : 0);
}

void ShowEdge(int32_t edge, QCheckBox* start, QCheckBox* stop) {
  // The inverse of EdgeOf: 3 ticks both, and any value other than 1, 2 or 3 (0 included) clears
  // both.
  start->setChecked(edge == 1 || edge == 3);
  stop->setChecked(edge == 2 || edge == 3);
}

// Blanks typed or pasted between the digits of a number or the characters of an address.
QString WithoutBlanks(QString text) {
  // Every whitespace character goes, inner ones included: "12 34" becomes "1234".
  text.removeIf([](QChar c) { return c.isSpace(); });
  return text;
}

QString QText(const std::string& text) {
  return QString::fromStdString(text);
}

std::string StdText(const QString& text) {
  return text.toStdString();
}

}  // namespace

TEditRuleForm::TEditRuleForm(TRuleEditorHost& host, TDeviceChooser& chooser, QWidget* parent,
                             TMode mode)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TEditRuleForm>()),
      host_(host),
      chooser_(chooser),
      macroMenu_(nullptr),
      alarmPanel_(nullptr),
      tryPanel_(nullptr),
      testForm_(nullptr),
      mode_(mode) {
  // The generated controls must exist before anything below refers to them through ui_.
  ui_->setupUi(this);
  alarmPanel_ = new TAlarmPanel(this);
  // Opening an escalation action of the alarm panel runs a nested editor of this class on the
  // draft.
  alarmPanel_->EditAction = [this](TRule& draft) { return EditEscalationAction(draft); };
  // Settings edited there show nowhere in this window, yet Cancel must ask before losing them.
  connect(alarmPanel_, &TAlarmPanel::EscalationActionEdited, this,
          [this] { MarkChanged(alarmPanel_); });
  // Both extra panels go in before the last item of the main layout, so that item stays at the
  // bottom.
  ui_->MainLayout->insertWidget(ui_->MainLayout->count() - 1, alarmPanel_);
  // The draft is the rule as the controls stand, of the types chosen now.
  tryPanel_ = new TTryPanel(
      host_,
      [this](TRule& draft) {
        // The types come from the combo boxes, not from rule_, so a try uses whatever types are
        // chosen at that moment.
        draft.SetConditionType(ui_->ConditionComboBox->currentIndex());
        draft.SetActionType(ui_->ActionComboBox->currentIndex());
        draft.ID = rule_ != nullptr ? rule_->ID : 0;
        // No try runs unless a rule is open; StoreRule reports an unreadable field itself and then
        // stops the try.
        return rule_ != nullptr && StoreRule(draft, false);
      },
      this);
  ui_->MainLayout->insertWidget(ui_->MainLayout->count() - 1, tryPanel_);
  // Grouping each watchdog panel's timing controls lets one set of methods serve both; they must
  // be filled before ConnectWatchdog, whose handlers refer to these members.
  devWD_ = {ui_->DevWDPeriodComboBox, ui_->DevWDDelaySpinEdit, ui_->DevWDDelayUnitComboBox,
            ui_->DevWDRefComboBox, ui_->DevWDRefEdit};
  valWD_ = {ui_->ValWDPeriodComboBox, ui_->ValWDDelaySpinEdit, ui_->ValWDDelayUnitComboBox,
            ui_->ValWDRefComboBox, ui_->ValWDRefEdit};
  macroMenu_ = new TMacroMenu(this);
  // Both pop-up fields get the same macro menu.
  macroMenu_->AttachTo(ui_->EventAlarmMsgEdit);
  macroMenu_->AttachTo(ui_->EventNormalMsgEdit);
  testForm_ = new TTestForm(host_, this);
  ConnectControls();
  // findChildren is recursive and runs once, so the controls of the panels created above are
  // watched too, but widgets created after this point are not.
  WatchForChanges();
  // Whole lines only: a line cut across would look like damaged text.
  ui_->EmailBodyLabel->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // With a line spacing of 16 pixels the label is 16 × 3 = 48 pixels high; removing the maximum
  // size first keeps it from limiting the fixed height.
  ui_->EmailBodyLabel->setFixedHeight(ui_->EmailBodyLabel->fontMetrics().lineSpacing() *
                                      kEmailBodyLines);
  // The escalation editor sizes itself to the parts it keeps, so it skips the full dialog's fixed
  // size.
  if (mode_ == TMode::EscalationAction) {
    ShowOnlyTheAction();
    return;
  }
  // Every panel of a stack counts for its size, so the dialog keeps one size for all types.
  setFixedSize(sizeHint().expandedTo(QSize(662, 628)));
}

void TEditRuleForm::ShowOnlyTheAction() {
  // The repeat check box sits in the action's group but belongs to the watchdog conditions;
  // an escalation runs for an open alarm only, so it never shows the normal pop-up.
  QWidget* const parts[] = {ui_->RuleNameLabel,
                            ui_->NameEdit,
                            ui_->IfLabel,
                            ui_->ConditionGroupBox,
                            ui_->ThenLabel,
                            ui_->TestBitBtn,
                            ui_->PeriodicalCheckBox,
                            ui_->EventNormalMsgLabel,
                            ui_->EventNormalMsgEdit,
                            alarmPanel_,
                            tryPanel_};
  for (QWidget* part : parts) {
    // Hidden widgets keep their values, which StoreRule still reads but, in this mode, writes only
    // into the action and alarm.
    part->hide();
  }
  ui_->ActionGroupBox->setTitle(QStringLiteral("ESCALATION ACTION"));
  // The layout is brought up to date first, so sizeHint leaves out the hidden parts; the width
  // stays at least 662 and the height is what the action needs.
  layout()->activate();
  setFixedSize(sizeHint().expandedTo(QSize(662, 0)));
}

bool TEditRuleForm::EditEscalationAction(TRule& draft) {
  // A modal editor on the stack, parented to this dialog, so it opens over it and is gone when the
  // call returns.
  TEditRuleForm editor(host_, chooser_, this, TMode::EscalationAction);
  editor.SoundFolder = SoundFolder;
  editor.ProgramFolder = ProgramFolder;
  // Preset 0 keeps the draft's own condition and action types; true means the nested editor was
  // accepted and the draft holds its values.
  return editor.Edit(draft, 0);
}

TEditRuleForm::~TEditRuleForm() = default;

void TEditRuleForm::ConnectControls() {
  connect(ui_->OKBitBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->ConditionComboBox, &QComboBox::currentIndexChanged, this,
          &TEditRuleForm::ConditionComboBoxSelect);
  connect(ui_->ActionComboBox, &QComboBox::currentIndexChanged, this,
          &TEditRuleForm::ActionComboBoxSelect);
  ConnectWatchdog(devWD_);
  ConnectWatchdog(valWD_);
  connect(ui_->TestBitBtn, &QPushButton::clicked, this, &TEditRuleForm::TestBitBtnClick);
  // The modem and e-mail settings buttons share one handler, which picks the settings page from
  // the current action type.
  connect(ui_->ModemSettingsButton, &QPushButton::clicked, this,
          &TEditRuleForm::SettingsButtonClick);
  connect(ui_->EmailSettingsButton, &QPushButton::clicked, this,
          &TEditRuleForm::SettingsButtonClick);
  connect(ui_->SMTPSettingsButton, &QPushButton::clicked, this,
          &TEditRuleForm::SMTPSettingsButtonClick);
  connect(ui_->SoundSpeedButton, &QToolButton::clicked, this,
          &TEditRuleForm::SoundSpeedButtonClick);
  connect(ui_->RunSpeedButton, &QToolButton::clicked, this, &TEditRuleForm::RunSpeedButtonClick);
  connect(ui_->OutSpeedButton, &QToolButton::clicked, this, &TEditRuleForm::OutSpeedButtonClick);
  connect(ui_->Button1, &QPushButton::clicked, this, &TEditRuleForm::Button1Click);
  connect(ui_->EditButton, &QPushButton::clicked, this, &TEditRuleForm::AddButtonClick);
  connect(ui_->RemoveButton, &QPushButton::clicked, this, &TEditRuleForm::RemoveButtonClick);
  connect(ui_->DevWDListBox, &QListWidget::itemSelectionChanged, this,
          &TEditRuleForm::DevWDListBoxClick);
  connect(ui_->EditSMSButton, &QPushButton::clicked, this, &TEditRuleForm::EditSMSButtonClick);
  connect(ui_->EditEmailButton, &QPushButton::clicked, this, &TEditRuleForm::EditEmailButtonClick);
}

void TEditRuleForm::ConnectWatchdog(const TWatchdogControls& panel) {
  // The handlers capture panel by reference; it is always devWD_ or valWD_, members that live as
  // long as this dialog.
  connect(panel.Period, &QComboBox::currentIndexChanged, this,
          [this, &panel] { PeriodComboBoxChange(panel); });
  // The spin box reports a typed delay only when the typing is done (Enter, leaving the
  // field), so that typing 120 does not stop at 1.
  connect(panel.Delay, &QSpinBox::valueChanged, this, [this, &panel] { DelayChange(panel); });
  // A new unit is checked just like a new delay value.
  connect(panel.DelayUnit, &QComboBox::currentIndexChanged, this,
          [this, &panel] { DelayChange(panel); });
}

// --- Opening and showing --------------------------------------------------------------------

bool TEditRuleForm::Edit(TRule& rule, int preset) {
  // rule_ is set only while exec() runs; the handlers and late answers check it against nullptr to
  // ignore anything outside that time.
  rule_ = &rule;
  preset_ = preset;
  // The result of a try on a previous rule must not show for this one.
  tryPanel_->Clear();
  FormShow();
  const bool accepted = exec() == QDialog::Accepted;
  rule_ = nullptr;
  return accepted;
}

// Fills every control from rule_ with loading_ set, so no handler takes the filling for the user's
// changes or asks to confirm a type change.
void TEditRuleForm::FormShow() {
  setWindowTitle(mode_ == TMode::EscalationAction ? QStringLiteral("Escalation Action")
                 : rule_->ID != 0                 ? QStringLiteral("Edit Rule")
                                                  : QStringLiteral("New Rule"));
  ui_->NameEdit->setText(QText(rule_->Name));
  loading_ = true;
  if (preset_ >= 1 && preset_ <= 3) {
    const TPreset& preset = kPresets[preset_ - 1];
    // The preset changes the rule itself, before the combo boxes show its types.
    rule_->SetConditionType(preset.Condition);
    rule_->SetActionType(preset.Action);
  }
  // The combo box index is the type code; the currentIndexChanged it may emit is ignored because
  // loading_ is set.
  ui_->ConditionComboBox->setCurrentIndex(rule_->ConditionType);
  ui_->ActionComboBox->setCurrentIndex(rule_->ActionType);
  ShowCondition();
  ShowAction();
  alarmPanel_->Show(rule_->Alarm);
  loading_ = false;
  // Cleared here because MarkChanged does nothing while loading_ is set, and a previous Edit may
  // have left it true.
  changed_ = false;
  // The panels of a rule hold its values, unless those are the type's defaults.
  TRule defaults(nullptr);
  // A rule whose condition and action serialize to the same bytes as a freshly defaulted rule of
  // the same types counts as untouched: for a new alert rule with defaults, switching the
  // condition type asks nothing.
  defaults.SetConditionType(rule_->ConditionType);
  defaults.SetActionType(rule_->ActionType);
  conditionHasValues_ = defaults.Condition().Bytes() != rule_->Condition().Bytes();
  actionHasValues_ = defaults.Action().Bytes() != rule_->Action().Bytes();
  ui_->NameEdit->setFocus();
  ui_->NameEdit->selectAll();
}

void TEditRuleForm::ShowCondition() {
  // Saving and restoring the flag lets this run both inside FormShow, which is already loading,
  // and from a type change, which is not, without clearing the flag too early.
  const bool wasLoading = loading_;
  loading_ = true;
  // The reference address shown in both watchdog panels is the global setting, not a value of the
  // rule.
  const QString refAddr = QText(host_.Global().RefAddr);
  ui_->DevWDRefEdit->setText(refAddr);
  ui_->ValWDRefEdit->setText(refAddr);
  const int32_t type = rule_->ConditionType;
  switch (type) {
    case ctAlert: {
      // The casts require the condition object to be of the class that ConditionType names.
      const auto& alert = static_cast<const TAlertCondition&>(rule_->Condition());
      ui_->RangeComboBox->setCurrentIndex(alert.Range);
      ui_->RangeValueEdit->setText(RealToText(alert.RangeValue));
      ShowEdge(alert.Edge, ui_->StartCheckBox, ui_->StopCheckBox);
      ui_->SensEdit->setText(QText(alert.SensName));
      ui_->DevNameEdit->setText(QText(alert.DevName));
      ui_->MACEdit->setText(QText(alert.MAC));
      ui_->IPEdit->setText(QText(alert.IP));
      break;
    }
    case ctDevWD: {
      const auto& watchdog = static_cast<const TDevWDCondition&>(rule_->Condition());
      ui_->DevWDListBox->clear();
      for (int i = 0; i < watchdog.DevList.Count(); ++i) {
        AddDeviceLine(QText(DeviceLine(watchdog.DevList.IP(i), watchdog.DevList.Port(i))));
      }
      // Clearing the list leaves nothing selected, so nothing can be removed yet.
      ui_->RemoveButton->setEnabled(false);
      ui_->DevWDConnectionCheckBox->setChecked(watchdog.DevError != 0);
      ui_->DevWDSensorCheckBox->setChecked(watchdog.SensError != 0);
      ui_->DevWDRangeCheckBox->setChecked(watchdog.OutOfRange != 0);
      ShowEdge(watchdog.Edge, ui_->DevWDStartCheckBox, ui_->DevWDStopCheckBox);
      ui_->InvokeAllCheckBox->setChecked(watchdog.InvokeAll != 0);
      ShowWatchdogTiming(devWD_);
      break;
    }
    case ctValWD: {
      const auto& watchdog = static_cast<const TValWDCondition&>(rule_->Condition());
      const bool listed = watchdog.DevList.Count() > 0;
      // A rule with no device shows a prompt in the address field and port 80.
      ui_->ValWDIPEdit->setText(listed ? QText(watchdog.DevList.IP(0))
                                       : QStringLiteral("<Enter IP address>"));
      ui_->ValWDPortEdit->setText(QString::number(listed ? watchdog.DevList.Port(0) : 80));
      ui_->ValWDIDEdit->setText(QString::number(watchdog.SensID));
      ui_->ValWDSignComboBox->setCurrentIndex(watchdog.Compare);
      ui_->ValWDValueEdit->setText(RealToText(watchdog.Value));
      ShowEdge(watchdog.Edge, ui_->ValWDStartCheckBox, ui_->ValWDStopCheckBox);
      ShowWatchdogTiming(valWD_);
      break;
    }
    case ctDevice:
      ui_->DevIPEdit->setText(QText(static_cast<const TDevCondition&>(rule_->Condition()).IP));
      break;
    default:
      break;
  }
  // Repeating applies to the watchdog conditions only; for other types the box is unticked and
  // disabled.
  const bool watchdog = type == ctDevWD || type == ctValWD;
  if (!watchdog) {
    ui_->PeriodicalCheckBox->setChecked(false);
  }
  ui_->PeriodicalCheckBox->setEnabled(watchdog);
  // Also called on a switch to the device watchdog, so its empty pop-ups get the default text.
  FillWatchdogPopups();
  // The pages of the condition stack are ordered as the condition type codes.
  ui_->ConditionStack->setCurrentIndex(type);
  loading_ = wasLoading;
}

void TEditRuleForm::ShowWatchdogTiming(const TWatchdogControls& panel) {
  // Both watchdog conditions derive from TPollCondition, which holds the timing.
  const auto& watchdog = static_cast<const TPollCondition&>(rule_->Condition());
  panel.Period->setCurrentIndex(watchdog.Period);
  panel.Delay->setValue(watchdog.DelayValue);
  panel.DelayUnit->setCurrentIndex(watchdog.DelayUnit);
  panel.Reference->setCurrentIndex(watchdog.RefActiv);
  ui_->PeriodicalCheckBox->setChecked(watchdog.Periodical != 0);
  // setCurrentIndex emits nothing when the index is unchanged, so the repeat box's text is
  // refreshed by a direct call; with loading_ set the call keeps the stored delay.
  PeriodComboBoxChange(panel);
}

void TEditRuleForm::ShowAction() {
  const bool wasLoading = loading_;
  loading_ = true;
  const TCustAction& action = rule_->Action();
  // Action types with no fields of their own, such as atNone, show the empty panel.
  QWidget* panel = ui_->NoActionPanel;
  switch (rule_->ActionType) {
    case atOut: {
      const auto& out = static_cast<const TOutAction&>(action);
      ui_->OutIPEdit->setText(QText(out.IP));
      ui_->OutPortEdit->setText(QString::number(out.Port));
      ui_->OutIDEdit->setText(QString::number(out.OutID));
      ui_->OutUserEdit->setText(QText(out.User));
      ui_->OutPassEdit->setText(QText(out.Pass));
      ui_->OutActionComboBox->setCurrentIndex(out.OutValue);
      panel = ui_->OutPanel;
      break;
    }
    case atSound:
      ui_->SoundEdit->setText(QText(static_cast<const TSoundAction&>(action).Sound));
      panel = ui_->SoundPanel;
      break;
    case atRun:
    case atGuiRun: {
      const auto& program = static_cast<const TProgramAction&>(action);
      ui_->CmdEdit->setText(QText(program.Cmd));
      ui_->ParamsEdit->setText(QText(program.Params));
      panel = ui_->RunPanel;
      break;
    }
    case atLocalSMS:
    case atSoapSMS: {
      const auto& sms = static_cast<const TSMSAction&>(action);
      ui_->SMSNumber1Label->setText(QText(sms.Number1));
      ui_->SMSNumber2Label->setText(QText(sms.Number2));
      ui_->SMSNumber3Label->setText(QText(sms.Number3));
      ui_->SMSTextLabel->setText(QText(sms.Text));
      panel = ui_->SMSPanel;
      break;
    }
    case atEmail: {
      const auto& email = static_cast<const TEmailAction&>(action);
      ui_->EmailToLabel->setText(QText(email.To));
      ui_->EmailCcLabel->setText(QText(email.Cc));
      ui_->EmailBccLabel->setText(QText(email.Bcc));
      ui_->EmailSubjLabel->setText(QText(email.Subj));
      ShowEmailBody(QText(email.Body));
      panel = ui_->EmailPanel;
      break;
    }
    default:
      break;
  }
  // The pop-up fields are shared by all action types, so they are filled outside the switch.
  ui_->EventAlarmMsgEdit->setText(QText(action.AlarmPopupMsg));
  ui_->EventNormalMsgEdit->setText(QText(action.NormalPopupMsg));
  ui_->MessageCheck->setChecked(action.PopupEnable != 0);
  FillWatchdogPopups();
  ui_->ActionStack->setCurrentWidget(panel);
  loading_ = wasLoading;
}

void TEditRuleForm::FillWatchdogPopups() {
  if (rule_->ConditionType != ctDevWD) {
    return;
  }
  // Only empty fields are filled, so a typed pop-up text stays.
  for (QLineEdit* popup : {ui_->EventAlarmMsgEdit, ui_->EventNormalMsgEdit}) {
    if (popup->text().isEmpty()) {
      popup->setText(QString::fromLatin1(kWatchdogPopup));
    }
  }
}

// --- Type changes, period and delay ---------------------------------------------------------

bool TEditRuleForm::ConfirmTypeChange(bool panelHasValues, const QString& what) {
  // Asks only when the panel holds the user's values; No is the default button.
  return !panelHasValues ||
         QMessageBox::question(
             this, QStringLiteral("Confirmation"),
             QStringLiteral("Changing the %1 type discards the values of its panel.\n\nChange "
                            "the %1 type?")
                 .arg(what),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TEditRuleForm::ConditionComboBoxSelect(int index) {
  if (loading_ || rule_ == nullptr || index < 0) {
    return;
  }
  if (!ConfirmTypeChange(conditionHasValues_, QStringLiteral("condition"))) {
    // On refusal the combo box goes back to the rule's type under loading_, so this handler does
    // not run a second time for it.
    const bool wasLoading = std::exchange(loading_, true);
    ui_->ConditionComboBox->setCurrentIndex(rule_->ConditionType);
    loading_ = wasLoading;
    return;
  }
  // The rule's condition is replaced by the new type's defaults, which is why the panel no longer
  // holds the user's values.
  rule_->SetConditionType(index);
  ShowCondition();
  conditionHasValues_ = false;
}

void TEditRuleForm::ActionComboBoxSelect(int index) {
  if (loading_ || rule_ == nullptr || index < 0) {
    return;
  }
  if (!ConfirmTypeChange(actionHasValues_, QStringLiteral("action"))) {
    const bool wasLoading = std::exchange(loading_, true);
    ui_->ActionComboBox->setCurrentIndex(rule_->ActionType);
    loading_ = wasLoading;
    return;
  }
  // The pop-up belongs to every action type: what is typed there stays.
  const std::string alarm = StdText(ui_->EventAlarmMsgEdit->text());
  const std::string normal = StdText(ui_->EventNormalMsgEdit->text());
  const int32_t popup = ui_->MessageCheck->isChecked() ? 1 : 0;
  // SetActionType replaces the action with the new type's defaults, so the pop-up values read
  // above are put back into it.
  rule_->SetActionType(index);
  rule_->Action().AlarmPopupMsg = alarm;
  rule_->Action().NormalPopupMsg = normal;
  rule_->Action().PopupEnable = popup;
  ShowAction();
  actionHasValues_ = false;
  // An action that does nothing else is there for its pop-up.
  if (rule_->ActionType == atNone) {
    ui_->MessageCheck->setChecked(true);
  }
}

void TEditRuleForm::MarkChanged(const QWidget* control) {
  // Fills made by the code and signals outside Edit mark nothing.
  if (loading_ || rule_ == nullptr) {
    return;
  }
  changed_ = true;
  // Controls outside both stacks, such as the rule's name, only mark the rule as changed.
  if (ui_->ConditionStack->isAncestorOf(control)) {
    conditionHasValues_ = true;
  } else if (ui_->ActionStack->isAncestorOf(control)) {
    actionHasValues_ = true;
  }
}

void TEditRuleForm::WatchForChanges() {
  // Every control the user can change marks the rule as changed; one inside a type's panel
  // also marks that panel's values as the user's.
  const auto changed = [this](QWidget* control) {
    return [this, control] { MarkChanged(control); };
  };
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    connect(edit, &QLineEdit::textChanged, this, changed(edit));
  }
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    connect(combo, &QComboBox::currentIndexChanged, this, changed(combo));
  }
  for (QCheckBox* check : findChildren<QCheckBox*>()) {
    connect(check, &QCheckBox::toggled, this, changed(check));
  }
  for (QSpinBox* spin : findChildren<QSpinBox*>()) {
    connect(spin, &QSpinBox::valueChanged, this, changed(spin));
  }
  // Items edited in place report through the list's model, not through a widget signal.
  QAbstractItemModel* devices = ui_->DevWDListBox->model();
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(devices, signal, this, changed(ui_->DevWDListBox));
  }
  connect(devices, &QAbstractItemModel::dataChanged, this, changed(ui_->DevWDListBox));
}

void TEditRuleForm::PeriodComboBoxChange(const TWatchdogControls& panel) {
  // The text follows the period shown, for example "Repeat action every " + the period + " until
  // condition is valid".
  ui_->PeriodicalCheckBox->setText(QStringLiteral("Repeat action every ") +
                                   panel.Period->currentText() +
                                   QStringLiteral(" until condition is valid"));
  // A new period chosen by the user resets the delay to that period's default; a loaded period
  // keeps the stored delay.
  if (!loading_) {
    SetDefaultDelay(panel);
  }
}

void TEditRuleForm::SetDefaultDelay(const TWatchdogControls& panel) {
  const TDelay delay = DefaultDelay(panel.Period->currentIndex());
  const bool wasLoading = loading_;
  // Setting the two controls would otherwise run DelayChange and MarkChanged for each of them.
  loading_ = true;  // the delay set here needs no check of its own
  panel.Delay->setValue(delay.Value);
  panel.DelayUnit->setCurrentIndex(delay.Unit);
  loading_ = wasLoading;
}

void TEditRuleForm::DelayChange(const TWatchdogControls& panel) {
  if (loading_) {
    return;
  }
  // A delay that DelayTooShort rejects for the current period is replaced by the period's default
  // rather than refused.
  if (DelayTooShort(panel.Period->currentIndex(),
                    {panel.Delay->value(), panel.DelayUnit->currentIndex()})) {
    SetDefaultDelay(panel);
  }
}

// --- Testing --------------------------------------------------------------------------------

void TEditRuleForm::TestBitBtnClick() {
  // The test runs from the event loop, not inside the click.
  QMetaObject::invokeMethod(this, &TEditRuleForm::RunTest, Qt::QueuedConnection);
}

void TEditRuleForm::RunTest() {
  // A queued test can arrive after the dialog has closed.
  if (rule_ == nullptr) {
    return;
  }
  const int32_t actionType = ui_->ActionComboBox->currentIndex();
  // The test has a rule of its own: rule_ is left untouched, and only the action, alarm and name
  // are read from the controls, never the condition.
  TTestData test(nullptr);
  test.TestRule().SetActionType(actionType);
  if (!StoreRule(test.TestRule(), true)) {
    return;  // the user was told what does not read
  }
  FillSampleEvent(test.TestEvent());
  // Remembered so that the answer, which arrives later, is read by the type that was tested.
  testedAction_ = actionType;

  if (actionType == atOut) {
    const QString address = ui_->OutIPEdit->text();
    // Output tests run through the test form, which is told whether the address contains %IP%.
    testForm_->Run(test, address.contains(QStringLiteral("%IP%")), address);
    return;
  }
  if (actionType == atShutdown &&
      QMessageBox::question(
          this, QStringLiteral("Confirmation"),
          QStringLiteral("Are you sure you want to test shutdown computer just now?"),
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // Every other action type, shutdown included once confirmed, goes to the service as a dcTest.
  if (!host_.SendToService(dcTest, test)) {
    // A test that cannot go would never be answered: the user hears it now.
    ShowResultBox(false, QStringLiteral("The test was not sent: no connection to Korvane "
                                        "Service."));
  }
}

void TEditRuleForm::ShowTestResult(const TTestRespData& result) {
  if (rule_ == nullptr) {
    return;
  }
  // Output answers go to the test form, which shows the relay test's result.
  if (testedAction_ == atOut) {
    testForm_->ShowRelayTestResult(result);
    return;
  }
  // A result of 0 means success; for other values the message refers the user to the log.
  const bool success = result.Result == 0;
  QString text;
  switch (testedAction_) {
    case atRun:
      text = success ? QStringLiteral("Program launched successfully")
                     : QStringLiteral(
                           "Executing program failed!\n\nCheck LOG messages for "
                           "details.");
      break;
    case atLocalSMS:
      text = success ? QStringLiteral(
                           "Testing SMS sent.\n\nThe message was forwarded to "
                           "'Velmar-SMS Send' application to send it.")
                     : QStringLiteral("Sending SMS failed!\n\nCheck LOG messages for details.");
      break;
    case atSoapSMS:
      text = success ? QStringLiteral(
                           "Testing SMS sent.\n\nThe message was forwarded to "
                           "Tessaro to send it.")
                     : QStringLiteral("Sending SMS failed!\n\nCheck LOG messages for details.");
      break;
    case atEmail:
      text = success ? QStringLiteral(
                           "Testing e-mail sent.\n\nThe message was forwarded to "
                           "'mailsend1.15b5' application to send it.")
                     : QStringLiteral(
                           "Sending e-mail message failed!\n\nCheck LOG messages "
                           "for details.");
      break;
    default:
      // Types without a message of their own, such as sound, show no box.
      return;
  }
  // The answer arrives inside a socket event: the box opens from the event loop.
  QMetaObject::invokeMethod(
      this,
      [this, success, text] {
        // The dialog may have closed between the answer and the queued call.
        if (rule_ != nullptr) {
          ShowResultBox(success, text);
        }
      },
      Qt::QueuedConnection);
}

void TEditRuleForm::ShowResultBox(bool success, const QString& text) {
  if (success) {
    QMessageBox::information(this, QStringLiteral("Information"), text);
  } else {
    QMessageBox::critical(this, QStringLiteral("Error"), text);
  }
}

void TEditRuleForm::ShowTryResult(const TTryResult& result) {
  tryPanel_->ShowResult(result);
}

void TEditRuleForm::ConnectionLost() {
  testForm_->ConnectionLost();
  tryPanel_->ConnectionLost();
}

// --- Buttons of the panels ------------------------------------------------------------------

void TEditRuleForm::SettingsButtonClick() {
  // Action types other than the two SMS ways and e-mail have no settings page here.
  switch (ui_->ActionComboBox->currentIndex()) {
    case atLocalSMS:
      host_.ShowGlobalSettings(kLocalModemPage);
      break;
    case atSoapSMS:
      host_.ShowGlobalSettings(kRemoteSmsPage);
      break;
    case atEmail:
      host_.ShowGlobalSettings(kSmtpPage);
      break;
    default:
      break;
  }
}

void TEditRuleForm::SMTPSettingsButtonClick() {
  // This button opens the kSnmpTrapsPage page of the global settings.
  host_.ShowGlobalSettings(kSnmpTrapsPage);
}

void TEditRuleForm::SoundSpeedButtonClick() {
  QFileDialog dialog(this, QStringLiteral("Browse sound"), SoundFolder,
                     // The tray notifier plays WAV files only (QSoundEffect).
                     QStringLiteral("Sound files (*.wav)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The field keeps its text when the dialog is cancelled.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    ui_->SoundEdit->setText(dialog.selectedFiles().constFirst());
  }
}

void TEditRuleForm::RunSpeedButtonClick() {
  // An empty ProgramFolder starts the dialog in the application's folder.
  const QString folder =
      ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder;
  QFileDialog dialog(this, QStringLiteral("Browse program"), folder,
                     QStringLiteral("Executable files and scripts (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // so that the filter applies
  // The filter model is a child of the dialog and is deleted with it.
  dialog.setProxyModel(new TExecutableFilter(&dialog));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    ui_->CmdEdit->setText(dialog.selectedFiles().constFirst());
  }
}

void TEditRuleForm::OutSpeedButtonClick() {
  // The chooser starts from the fields as they stand; unreadable numbers give port 80 and output
  // kDefaultOutputId.
  TDeviceChooser::TOutputChoice choice;
  choice.Address = StdText(ui_->OutIPEdit->text());
  choice.Port = IntOrDefault(ui_->OutPortEdit->text(), kDefaultPort);
  choice.OutputAction = ui_->OutActionComboBox->currentIndex();
  choice.Password = StdText(ui_->OutPassEdit->text());
  choice.User = StdText(ui_->OutUserEdit->text());
  choice.OutputId = IntOrDefault(ui_->OutIDEdit->text(), kDefaultOutputId);
  // The fields change only when the chooser is accepted; the port is validated later, when the
  // rule is stored.
  if (!chooser_.ChooseOutput(this, choice)) {
    return;
  }
  ui_->OutIPEdit->setText(QText(choice.Address));
  ui_->OutPortEdit->setText(QString::number(choice.Port));
  ui_->OutIDEdit->setText(QString::number(choice.OutputId));
  ui_->OutUserEdit->setText(QText(choice.User));
  ui_->OutPassEdit->setText(QText(choice.Password));
  ui_->OutActionComboBox->setCurrentIndex(choice.OutputAction);
}

void TEditRuleForm::Button1Click() {
  // As for outputs, the fields are the starting point and are overwritten only on acceptance.
  TDeviceChooser::TSensorChoice choice;
  choice.Address = StdText(ui_->ValWDIPEdit->text());
  choice.Port = IntOrDefault(ui_->ValWDPortEdit->text(), kDefaultPort);
  choice.SensorId = IntOrDefault(ui_->ValWDIDEdit->text(), kChooserSensorId);
  if (!chooser_.ChooseSensor(this, choice)) {
    return;
  }
  ui_->ValWDIPEdit->setText(QText(choice.Address));
  ui_->ValWDPortEdit->setText(QString::number(choice.Port));
  ui_->ValWDIDEdit->setText(QString::number(choice.SensorId));
}

void TEditRuleForm::AddButtonClick() {
  // The device dialog takes only devices it can reach: a line it could not read would be
  // dropped without a word, so it is corrected first.
  std::vector<TDeviceEntry> entries;
  if (!ReadDeviceList(entries)) {
    return;
  }
  std::vector<std::string> devices;
  for (const TDeviceEntry& entry : entries) {
    devices.push_back(DeviceLine(entry.Address, entry.Port));
  }
  // The chooser edits the list in place, and the list box is rebuilt from what it returns.
  if (!chooser_.SelectDevices(this, devices)) {
    return;
  }
  ui_->DevWDListBox->clear();
  for (const std::string& device : devices) {
    AddDeviceLine(QText(device));
  }
  ui_->RemoveButton->setEnabled(false);
}

void TEditRuleForm::AddDeviceLine(const QString& line) {
  // The list box takes ownership of the new item.
  auto* item = new QListWidgetItem(line, ui_->DevWDListBox);
  item->setFlags(item->flags() | Qt::ItemIsEditable);  // a line can be corrected in place
}

bool TEditRuleForm::ReadDeviceList(std::vector<TDeviceEntry>& entries) {
  // Stops at the first unreadable line, which is then selected; the entries read before it stay in
  // entries but the caller is told to stop. An empty list reads as true with no entries.
  entries.clear();
  for (int i = 0; i < ui_->DevWDListBox->count(); ++i) {
    QListWidgetItem* item = ui_->DevWDListBox->item(i);
    std::string error;
    const std::optional<TDeviceEntry> entry = ParseDeviceEntry(StdText(item->text()), error);
    if (!entry) {
      QMessageBox::critical(this, QStringLiteral("Error"),
                            QStringLiteral("The device '%1' cannot be watched: %2.\n\nCorrect "
                                           "the line (double-click it) or remove it.")
                                .arg(item->text(), QText(error)));
      ui_->DevWDListBox->setCurrentItem(item);
      ui_->DevWDListBox->setFocus();
      return false;
    }
    entries.push_back(*entry);
  }
  return true;
}

bool TEditRuleForm::ReadPort(QLineEdit* field, const QString& what, int32_t& port) {
  // Spaces around the number are ignored: " 8080 " gives 8080, an empty field gives 80, while "0",
  // "70000" and "8o" are refused.
  const QString text = field->text().trimmed();
  bool ok = text.isEmpty();
  const int number = ok ? kDefaultPort : text.toInt(&ok);
  if (!ok || number < 1 || number > 65535) {
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("'%1' is not a valid port.\n\n%2 must be a number from "
                                         "1 to 65535 (80 when left empty).")
                              .arg(field->text(), what));
    // The focus and selection put the wrong text in front of the user to correct.
    field->setFocus();
    field->selectAll();
    return false;
  }
  port = number;
  return true;
}

void TEditRuleForm::RemoveButtonClick() {
  QListWidget* list = ui_->DevWDListBox;
  // With no current row takeItem returns nullptr, and deleting that does nothing.
  delete list->takeItem(list->currentRow());
  // Nothing is selected after a removal, so a second click cannot remove a line by surprise.
  list->setCurrentRow(-1);
  list->clearSelection();
  // Updates the Remove button to the selection now empty.
  DevWDListBoxClick();
}

void TEditRuleForm::DevWDListBoxClick() {
  ui_->RemoveButton->setEnabled(!ui_->DevWDListBox->selectedItems().isEmpty());
}

void TEditRuleForm::EditSMSButtonClick() {
  TSmsForm form(this);
  form.SetFields(
      {{ui_->SMSNumber1Label->text(), ui_->SMSNumber2Label->text(), ui_->SMSNumber3Label->text()},
       ui_->SMSTextLabel->text()});
  if (form.exec() != QDialog::Accepted) {
    return;
  }
  const TSmsForm::TFields typed = form.Fields();
  // The numbers lose their blanks; the message text is kept as typed.
  ui_->SMSNumber1Label->setText(WithoutBlanks(typed.Numbers[0]));
  ui_->SMSNumber2Label->setText(WithoutBlanks(typed.Numbers[1]));
  ui_->SMSNumber3Label->setText(WithoutBlanks(typed.Numbers[2]));
  ui_->SMSTextLabel->setText(typed.Text);
  // The label sits in the SMS panel, so this also marks the action panel's values as the user's.
  MarkChanged(ui_->SMSTextLabel);  // labels have no change signal
}

void TEditRuleForm::ShowEmailBody(const QString& body) {
  // The label keeps its height, room for kEmailBodyLines lines: a longer body shows its
  // first lines, and all of it on hover.
  ui_->EmailBodyLabel->setText(body);
  // The tooltip holds the whole body, whatever the label has room to show.
  ui_->EmailBodyLabel->setToolTip(body);
}

void TEditRuleForm::EditEmailButtonClick() {
  TEmailForm form(this);
  form.SetFields({ui_->EmailToLabel->text(), ui_->EmailCcLabel->text(), ui_->EmailBccLabel->text(),
                  ui_->EmailSubjLabel->text(), ui_->EmailBodyLabel->text()});
  if (form.exec() != QDialog::Accepted) {
    return;
  }
  const TEmailForm::TFields typed = form.Fields();
  // Addresses lose their blanks; the subject and body are kept as typed.
  ui_->EmailToLabel->setText(WithoutBlanks(typed.To));
  ui_->EmailCcLabel->setText(WithoutBlanks(typed.Cc));
  ui_->EmailBccLabel->setText(WithoutBlanks(typed.Bcc));
  ui_->EmailSubjLabel->setText(typed.Subject);
  ShowEmailBody(typed.Body);
  MarkChanged(ui_->EmailBodyLabel);  // labels have no change signal
}

// --- Closing --------------------------------------------------------------------------------

void TEditRuleForm::done(int result) {
  // Every way of closing ends here: OK and Cancel as well as Escape or the window's close button,
  // which reject.
  if (rule_ != nullptr) {
    if (result == QDialog::Accepted) {
      // The escalation action's editor leaves the hidden condition alone.
      if (!StoreRule(*rule_, mode_ == TMode::EscalationAction)) {
        // An unreadable field keeps the dialog open; the user has already been told which one.
        return;
      }
      // Only after the rule has been stored does a changed reference address go to the service.
      SendChangedReference();
    } else if (changed_ &&
               QMessageBox::question(this, QStringLiteral("Confirmation"),
                                     QStringLiteral("Discard the changes to this rule?"),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes) {
      // Cancelling an unchanged rule closes without a question.
      return;
    }
  }
  QDialog::done(result);
}

void TEditRuleForm::SendChangedReference() {
  // Only the two watchdog panels have a reference address field.
  const TWatchdogControls* panel = rule_->ConditionType == ctDevWD   ? &devWD_
                                   : rule_->ConditionType == ctValWD ? &valWD_
                                                                     : nullptr;
  if (panel == nullptr) {
    return;
  }
  const std::string typed = StdText(panel->ReferenceAddress->text());
  // An unchanged address sends nothing.
  if (typed == host_.Global().RefAddr) {
    return;
  }
  // The change goes to the global settings, as a copy of the host's current ones, not into the
  // rule.
  TGlobal changed = host_.Global();
  changed.RefAddr = typed;
  host_.SendToService(dcGlobalSet, changed);
}

bool TEditRuleForm::StoreRule(TRule& rule, bool actionOnly) {
  // The action goes first, then the alarm, then, unless actionOnly, the condition; the first
  // failure stops the rest.
  rule.Name = StdText(ui_->NameEdit->text());
  if (!StoreAction(rule)) {
    return false;
  }
  alarmPanel_->Store(rule.Alarm);
  return actionOnly || StoreCondition(rule);
}

bool TEditRuleForm::StoreAction(TRule& rule) {
  TCustAction& action = rule.Action();
  switch (rule.ActionType) {
    case atOut: {
      auto& out = static_cast<TOutAction&>(action);
      // The port is the only action field that is validated; an unreadable output id becomes
      // kDefaultOutputId.
      if (!ReadPort(ui_->OutPortEdit, QStringLiteral("The relay output's port"), out.Port)) {
        return false;
      }
      out.IP = StdText(ui_->OutIPEdit->text());
      out.OutID = IntOrDefault(ui_->OutIDEdit->text(), kDefaultOutputId);
      out.User = StdText(ui_->OutUserEdit->text());
      out.Pass = StdText(ui_->OutPassEdit->text());
      out.OutValue = ui_->OutActionComboBox->currentIndex();
      break;
    }
    case atSound:
      static_cast<TSoundAction&>(action).Sound = StdText(ui_->SoundEdit->text());
      break;
    case atRun:
    case atGuiRun: {
      auto& program = static_cast<TProgramAction&>(action);
      program.Cmd = StdText(ui_->CmdEdit->text());
      program.Params = StdText(ui_->ParamsEdit->text());
      break;
    }
    case atLocalSMS:
    case atSoapSMS: {
      auto& sms = static_cast<TSMSAction&>(action);
      sms.Number1 = StdText(ui_->SMSNumber1Label->text());
      sms.Number2 = StdText(ui_->SMSNumber2Label->text());
      sms.Number3 = StdText(ui_->SMSNumber3Label->text());
      sms.Text = StdText(ui_->SMSTextLabel->text());
      break;
    }
    case atEmail: {
      auto& email = static_cast<TEmailAction&>(action);
      email.To = StdText(ui_->EmailToLabel->text());
      email.Cc = StdText(ui_->EmailCcLabel->text());
      email.Bcc = StdText(ui_->EmailBccLabel->text());
      email.Subj = StdText(ui_->EmailSubjLabel->text());
      email.Body = StdText(ui_->EmailBodyLabel->text());
      break;
    }
    default:
      break;
  }
  // The pop-up values are stored for every action type.
  action.AlarmPopupMsg = StdText(ui_->EventAlarmMsgEdit->text());
  action.NormalPopupMsg = StdText(ui_->EventNormalMsgEdit->text());
  action.PopupEnable = ui_->MessageCheck->isChecked() ? 1 : 0;
  return true;
}

bool TEditRuleForm::StoreCondition(TRule& rule) {
  switch (rule.ConditionType) {
    case ctAlert: {
      auto& alert = static_cast<TAlertCondition&>(rule.Condition());
      alert.SensName = StdText(ui_->SensEdit->text());
      alert.DevName = StdText(ui_->DevNameEdit->text());
      alert.MAC = StdText(ui_->MACEdit->text());
      alert.IP = StdText(ui_->IPEdit->text());
      alert.Edge = EdgeOf(ui_->StartCheckBox, ui_->StopCheckBox);
      alert.Range = ui_->RangeComboBox->currentIndex();
      // The text fields are written before the limit is read, and the limit decides the result.
      return ReadReal(ui_->RangeValueEdit, QStringLiteral("The value limit"), alert.RangeValue);
    }
    case ctDevWD: {
      auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
      std::vector<TDeviceEntry> entries;
      // One unreadable line stops the storing and leaves the old device list in place.
      if (!ReadDeviceList(entries)) {
        return false;
      }
      watchdog.DevList.Clear();
      for (TDeviceEntry& entry : entries) {
        watchdog.DevList.AddItem(std::move(entry.Address), entry.Port, 0);
      }
      watchdog.DevError = ui_->DevWDConnectionCheckBox->isChecked() ? 1 : 0;
      watchdog.SensError = ui_->DevWDSensorCheckBox->isChecked() ? 1 : 0;
      watchdog.OutOfRange = ui_->DevWDRangeCheckBox->isChecked() ? 1 : 0;
      StoreWatchdogTiming(devWD_, rule);
      watchdog.Edge = EdgeOf(ui_->DevWDStartCheckBox, ui_->DevWDStopCheckBox);
      watchdog.InvokeAll = ui_->InvokeAllCheckBox->isChecked() ? 1 : 0;
      return true;
    }
    case ctValWD: {
      auto& watchdog = static_cast<TValWDCondition&>(rule.Condition());
      int32_t port = kDefaultPort;
      // The port is read before the list is cleared, so a bad port leaves the stored device as it
      // was.
      if (!ReadPort(ui_->ValWDPortEdit, QStringLiteral("The device's port"), port)) {
        return false;
      }
      watchdog.DevList.Clear();
      // The address is stored as typed, with no check.
      watchdog.DevList.AddItem(StdText(ui_->ValWDIPEdit->text()), port, 0);
      // An unreadable sensor id is stored as kStoredSensorId.
      watchdog.SensID = IntOrDefault(ui_->ValWDIDEdit->text(), kStoredSensorId);
      watchdog.Compare = ui_->ValWDSignComboBox->currentIndex();
      if (!ReadReal(ui_->ValWDValueEdit, QStringLiteral("The value to compare with"),
                    watchdog.Value)) {
        return false;
      }
      StoreWatchdogTiming(valWD_, rule);
      watchdog.Edge = EdgeOf(ui_->ValWDStartCheckBox, ui_->ValWDStopCheckBox);
      return true;
    }
    case ctDevice:
      static_cast<TDevCondition&>(rule.Condition()).IP = StdText(ui_->DevIPEdit->text());
      return true;
    default:
      return true;
  }
}

// Shared by both watchdog types through their common TPollCondition; the repeat box is one control
// used by both panels.
void TEditRuleForm::StoreWatchdogTiming(const TWatchdogControls& panel, TRule& rule) const {
  auto& watchdog = static_cast<TPollCondition&>(rule.Condition());
  watchdog.Period = panel.Period->currentIndex();
  watchdog.DelayValue = panel.Delay->value();
  watchdog.DelayUnit = panel.DelayUnit->currentIndex();
  watchdog.RefActiv = panel.Reference->currentIndex();
  watchdog.Periodical = ui_->PeriodicalCheckBox->isChecked() ? 1 : 0;
}

bool TEditRuleForm::ReadReal(QLineEdit* field, const QString& what, double& value) {
  // The error message gives 10.5, in RealToText's form, as an example of a valid number.
  const std::optional<double> number = TextToReal(field->text());
  if (!number) {
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("'%1' is not a valid number.\n\n%2 must be a number "
                                         "such as %3.")
                              .arg(field->text(), what, RealToText(10.5)));
    field->setFocus();
    field->selectAll();
    return false;
  }
  value = *number;
  return true;
}

}  // namespace korvane
