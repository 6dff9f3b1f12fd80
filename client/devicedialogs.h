// The device dialogs behind the rule editor's TDeviceChooser: the chooser (one TWizardForm
// for the program's life) for relay outputs and sensors, and a TDeviceForm per device list.
#pragma once

#include <memory>
#include <string>

#include "buildsettings.h"
#include "devicechooser.h"

namespace korvane {

class TWizardForm;

class TDeviceDialogs : public TDeviceChooser {
 public:
  // `devicePassword`: what the authorisation dialog offers first (the client's setting).
  explicit TDeviceDialogs(std::string devicePassword = build::kDefaultDevicePassword);
  ~TDeviceDialogs() override;

  bool ChooseOutput(QWidget* parent, TOutputChoice& choice) override;
  bool ChooseSensor(QWidget* parent, TSensorChoice& choice) override;
  bool SelectDevices(QWidget* parent, std::vector<std::string>& devices) override;

  // The chooser itself, for tests and screenshots.
  TWizardForm& Wizard() { return *wizard_; }

 private:
  bool RunWizard(QWidget* parent);

  std::string devicePassword_;  // offered first when a box asks for a login
  std::unique_ptr<TWizardForm> wizard_;
};

}  // namespace korvane
