// Which device types the device dialogs offer, by the device's type code (the number in the
// model code text of its values, or the type code the search reports).
#pragma once

#include <string>

namespace korvane {

// The device watchdog's device list.
bool DeviceListAccepts(int typeCode);
// The chooser, among found devices; sensor-only boxes only when a sensor is chosen.
bool ChooserAccepts(int typeCode, bool sensorMode);
// Boxes that answer but whose documents the chooser cannot use (model code "33" or "52").
bool IsUnsupportedModel(const std::string& modelCode);
// The type code of a model code text; 0 when it is not a number.
int TypeCodeOf(const std::string& modelCode);
// Whether a device's refusal (the library's error number) asks for a user and password.
bool NeedsCredentials(int errorNumber);

}  // namespace korvane
