/*
 * Implements the device chooser with a single wizard, kept for the object's life, for outputs and
 * sensors, and a new device form for each device-list selection. Each call fills the dialog from
 * the given choice, runs it modally and copies the results back only after OK, leaving the choice
 * untouched on cancel.
 */
#include "devicedialogs.h"

#include "deviceaddress.h"
#include "deviceform.h"
#include "wizardform.h"

namespace korvane {

TDeviceDialogs::TDeviceDialogs(std::string devicePassword)
    : devicePassword_(devicePassword),
      wizard_(std::make_unique<TWizardForm>(nullptr, std::move(devicePassword))) {}

TDeviceDialogs::~TDeviceDialogs() = default;

bool TDeviceDialogs::RunWizard(QWidget* parent) {
  if (parent != nullptr) {
    wizard_->adjustSize();
    // Centres the sized wizard over the parent's frame.
    wizard_->move(parent->frameGeometry().center() - wizard_->rect().center());
  }
  return wizard_->exec() == QDialog::Accepted;
}

bool TDeviceDialogs::ChooseOutput(QWidget* parent, TOutputChoice& choice) {
  wizard_->PrepareOutputChoice(choice.Address, choice.Port, choice.OutputAction, choice.Password,
                               choice.User, choice.OutputId);
  if (!RunWizard(parent)) {
    return false;
  }
  choice.Address = wizard_->Address();
  choice.Port = wizard_->Port();
  choice.OutputId = wizard_->Id();
  choice.User = wizard_->User();
  choice.Password = wizard_->Password();
  choice.OutputAction = wizard_->ChosenOutputAction();
  return true;
}

bool TDeviceDialogs::ChooseSensor(QWidget* parent, TSensorChoice& choice) {
  wizard_->PrepareSensorChoice(choice.Address, choice.Port, {}, {}, choice.SensorId);
  if (!RunWizard(parent)) {
    return false;
  }
  choice.Address = wizard_->Address();
  choice.Port = wizard_->Port();
  choice.SensorId = wizard_->Id();
  return true;
}

bool TDeviceDialogs::SelectDevices(QWidget* parent, std::vector<std::string>& devices) {
  TDeviceForm form(parent, devicePassword_);
  for (const std::string& line : devices) {
    TDeviceAddress address;
    std::string error;
    // Lines that do not parse are never shown, so they drop out of the list after OK.
    if (TDeviceAddress::Parse(line, false, address, error)) {
      form.AddDevice({{}, address.Host, address.Port, false}, true);
    }
  }
  if (form.exec() != QDialog::Accepted) {
    return false;
  }
  devices.clear();
  for (const TDeviceObject& device : form.TickedDevices()) {
    devices.push_back(device.Address + ":" + std::to_string(device.Port));
  }
  return true;
}

}  // namespace korvane
