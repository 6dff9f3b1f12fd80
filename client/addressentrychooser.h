// Plain address entry in place of the device dialogs: the user types "address:port" for the
// relay output or sensor, or one such line per device for a device watchdog. Output and
// sensor IDs, user and password stay as the rule editor shows them.
#pragma once

#include "devicechooser.h"

namespace korvane {

// GUI thread only.
class TAddressEntryChooser : public TDeviceChooser {
 public:
  bool ChooseOutput(QWidget* parent, TOutputChoice& choice) override;
  bool ChooseSensor(QWidget* parent, TSensorChoice& choice) override;
  bool SelectDevices(QWidget* parent, std::vector<std::string>& devices) override;
};

}  // namespace korvane
