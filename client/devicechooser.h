// The device dialogs as the rule editor sees them: the relay output chooser, the sensor
// chooser and the device list of a device watchdog. The real ones are TWizardForm and
// TDeviceForm; until they are there, a plain address entry stands in.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace korvane {

class TDeviceChooser {
 public:
  struct TOutputChoice {
    std::string Address;
    int Port = 80;
    int OutputId = 151;
    int OutputAction = 0;
    std::string User;
    std::string Password;
  };
  struct TSensorChoice {
    std::string Address;
    int Port = 80;
    int SensorId = 215;
  };

  virtual ~TDeviceChooser() = default;

  // Each shows its dialog modally over `parent` on the values given and, when the user
  // accepts, writes the chosen values back and returns true. GUI thread only.
  virtual bool ChooseOutput(QWidget* parent, TOutputChoice& choice) = 0;
  virtual bool ChooseSensor(QWidget* parent, TSensorChoice& choice) = 0;
  // `devices`: one "address:port" line per polled device, in order, replaced by the ticked
  // entries when the user accepts.
  virtual bool SelectDevices(QWidget* parent, std::vector<std::string>& devices) = 0;
};

}  // namespace korvane
