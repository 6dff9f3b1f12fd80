/*
 * Holds one simulated device's configuration and derives from it what the device reports: the
 * values and outputs XML documents, sensor states, texts and tenths, and the trap event caused by
 * a change. SensorCondition is the base of every sensor text, state and alarm, and it adds the
 * calibration to the raw value. ApplySetup edits a copy of the configuration from a setup XML
 * document and stores the copy only when every entry passes. Authorized checks HTTP Basic
 * credentials against the configured user.
 */
#include "simdevice.h"

#include <cmath>
#include <cstdio>
#include <pugixml.hpp>
#include <sstream>

#include "base64.h"
#include "numbertext.h"

namespace korvane::sim {
namespace {

// The reading that marks a disconnected sensor; it is reported as it stands, without calibration.
constexpr double kInvalid = -999.9;

std::string OneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

void Add(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(text.c_str());
}

// The fixed utf-8 declaration is written by hand, so pugixml is told to write none; format_raw
// leaves out indentation and newlines.
std::string Write(const pugi::xml_document& doc) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

bool IntOf(const pugi::xml_node& node, const char* name, int& value) {
  const pugi::xml_node child = node.child(name);
  // A missing child fails before conversion, while DoubleOf counts on the empty text of a missing
  // child failing WholeDouble.
  return child && WholeInt(child.text().get(), value);
}

bool DoubleOf(const pugi::xml_node& node, const char* name, double& value) {
  // std::stod accepts "inf" and "nan", so isfinite is what keeps them out of limits and
  // calibration.
  return WholeDouble(node.child(name).text().get(), value) && std::isfinite(value);
}

}  // namespace

TSimDevice::TSimDevice(TSimDeviceConfig config) : config_(std::move(config)) {}

int TSimDevice::SensorCondition(size_t index) const {
  const TSimSensor& s = config_.Sensors[index];
  // The 0.05 margin also counts readings stored near -999.9, such as -999.85, as invalid; the test
  // uses the raw value, before calibration. For in-range cases, Value 25 with Calibration 6 and
  // Max 30 gives 31, condition 2.
  if (s.Value <= kInvalid + 0.05) {
    return 3;
  }
  double value = s.Value + s.Calibration;
  return value < s.Min ? 1 : value > s.Max ? 2 : 0;
}

// Model 70 counts its states from 1 and reports an invalid sensor as 0.
std::string TSimDevice::SensorStateText(size_t index) const {
  int condition = SensorCondition(index);
  if (config_.Model == 70) {
    // Model 70 maps conditions 0, 1, 2, 3 to 1, 2, 3, 0.
    return std::to_string(condition == 3 ? 0 : condition + 1);
  }
  return std::to_string(condition);
}

bool TSimDevice::SensorAlarm(size_t index) const {
  return SensorCondition(index) != 0;
}

bool TSimDevice::InputAlarm(size_t index) const {
  const TSimInput& input = config_.Inputs[index];
  return input.Value == input.AlarmValue;
}

std::string TSimDevice::SensorValueText(size_t index) const {
  const TSimSensor& s = config_.Sensors[index];
  return SensorCondition(index) == 3 ? OneDecimal(kInvalid) : OneDecimal(s.Value + s.Calibration);
}

int TSimDevice::SensorTenths(size_t index) const {
  const TSimSensor& s = config_.Sensors[index];
  double value = SensorCondition(index) == 3 ? kInvalid : s.Value + s.Calibration;
  // 21.5 gives 215, and a disconnected sensor gives -9999 whatever its calibration.
  return static_cast<int>(std::lround(value * 10.0));
}

bool TSimDevice::ManualAllowed(const TSimOutput& output) const {
  // Manual writes are allowed in mode 0, or in a mode above 1 while Mode2 is 0; mode 1 never
  // allows them.
  return output.Mode == 0 || (output.Mode > 1 && output.Mode2 == 0);
}

std::string TSimDevice::ValuesDocument() const {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("Root");
  pugi::xml_node device = root.append_child("Device");
  Add(device, "Model", std::to_string(config_.Model));
  Add(device, "Name", config_.Name);
  Add(device, "Mac", config_.Mac);
  pugi::xml_node global = device.append_child("Global");
  pugi::xml_node access = global.append_child("TrapAccess");
  // Two empty trap access entries and four trap destinations are written whatever the
  // configuration holds.
  for (int i = 0; i < 2; ++i) {
    pugi::xml_node entry = access.append_child("Entry");
    Add(entry, "Address", "0.0.0.0");
    Add(entry, "Mask", "0.0.0.0");
  }
  pugi::xml_node destinations = global.append_child("TrapDest");
  for (int i = 0; i < 4; ++i) {
    bool used = i == 0 && TrapPort > 0;
    pugi::xml_node entry = destinations.append_child("Entry");
    Add(entry, "Address", used ? TrapAddress : "0.0.0.0");
    Add(entry, "Port", std::to_string(used ? TrapPort : 162));
    Add(entry, "Community", config_.Community);
    Add(entry, "Enabled", used ? "1" : "0");
  }
  for (const char* name : {"HttpFilter", "SnmpFilter"}) {
    pugi::xml_node filter = global.append_child(name);
    Add(filter, "Enabled", "0");
    Add(filter, "Address", "0.0.0.0");
    Add(filter, "Mask", "0.0.0.0");
  }
  pugi::xml_node inputs = root.append_child("BinaryIn");
  for (size_t i = 0; i < config_.Inputs.size(); ++i) {
    pugi::xml_node entry = inputs.append_child("Entry");
    // Input IDs count from 1 and output IDs from 151, the same IDs that ApplySetup and the control
    // commands accept; sensors use their configured Id.
    Add(entry, "ID", std::to_string(i + 1));
    Add(entry, "Name", config_.Inputs[i].Name);
    Add(entry, "Value", std::to_string(config_.Inputs[i].Value));
    Add(entry, "State", InputAlarm(i) ? "1" : "0");
  }
  pugi::xml_node outputs = root.append_child("BinaryOut");
  for (size_t i = 0; i < config_.Outputs.size(); ++i) {
    const TSimOutput& o = config_.Outputs[i];
    pugi::xml_node entry = outputs.append_child("Entry");
    Add(entry, "ID", std::to_string(i + 151));
    Add(entry, "Name", o.Name);
    Add(entry, "Value", std::to_string(o.Value));
    Add(entry, "Mode", std::to_string(o.Mode));
    Add(entry, "Mode2", std::to_string(o.Mode2));
    Add(entry, "LocCond", o.LocalCondition);
  }
  pugi::xml_node sensors = root.append_child("Sensors");
  for (size_t i = 0; i < config_.Sensors.size(); ++i) {
    const TSimSensor& s = config_.Sensors[i];
    pugi::xml_node entry = sensors.append_child("Entry");
    Add(entry, "ID", s.Id);
    Add(entry, "Name", s.Name);
    Add(entry, "Value", SensorValueText(i));
    Add(entry, "Unit", s.Unit);
    Add(entry, "State", SensorStateText(i));
    Add(entry, "Min", OneDecimal(s.Min));
    Add(entry, "Max", OneDecimal(s.Max));
  }
  return Write(doc);
}

std::string TSimDevice::OutputsDocument() const {
  pugi::xml_document doc;
  pugi::xml_node outputs = doc.append_child("Root").append_child("BinaryOut");
  for (size_t i = 0; i < config_.Outputs.size(); ++i) {
    const TSimOutput& o = config_.Outputs[i];
    pugi::xml_node entry = outputs.append_child("Entry");
    Add(entry, "ID", std::to_string(i + 151));
    Add(entry, "Value", std::to_string(o.Value));
    Add(entry, "Mode", std::to_string(o.Mode));
    Add(entry, "Mode2", std::to_string(o.Mode2));
  }
  return Write(doc);
}

// Works on a copy so that a refused document changes nothing.
std::string TSimDevice::ApplySetup(std::string_view document) {
  pugi::xml_document doc;
  if (!doc.load_buffer(document.data(), document.size())) {
    return "not XML";
  }
  pugi::xml_node root = doc.child("Root");
  // A Root element without children is refused, so an empty setup never counts as success.
  if (!root || !root.first_child()) {
    return "no Root element";
  }
  TSimDeviceConfig changed = config_;
  for (pugi::xml_node list : root.children()) {
    std::string kind = list.name();
    // An unknown list name rejects the whole document, even after earlier lists have been applied
    // to the copy.
    if (kind != "BinaryOutSet" && kind != "SenSet" && kind != "BinaryInSet") {
      return "unknown list " + kind;
    }
    for (pugi::xml_node entry : list.children("Entry")) {
      int id = 0;
      int idx = 0;
      // Idx is optional. When given, it must be a valid int equal to position + 1; output ID 152,
      // for example, needs Idx 2.
      bool hasIdx = static_cast<bool>(entry.child("Idx"));
      if (hasIdx && !IntOf(entry, "Idx", idx)) {
        return "invalid Idx";
      }
      size_t position = 0;  // 0-based
      if (kind == "SenSet") {
        std::string sid = entry.child("ID").text().get();
        int found = -1;
        // Sensors are found by their text ID; if IDs repeat, the first match wins.
        for (size_t i = 0; i < changed.Sensors.size() && found < 0; ++i) {
          if (changed.Sensors[i].Id == sid) {
            found = static_cast<int>(i);
          }
        }
        if (found < 0) {
          return "unknown sensor ID " + sid;
        }
        position = static_cast<size_t>(found);
      } else {
        int first = kind == "BinaryOutSet" ? 151 : 1;
        size_t count = kind == "BinaryOutSet" ? changed.Outputs.size() : changed.Inputs.size();
        // With two outputs, IDs 151 and 152 pass and 153 gives "unknown ID". id - first cannot go
        // negative, because id < first is tested first.
        if (!IntOf(entry, "ID", id) || id < first || static_cast<size_t>(id - first) >= count) {
          return "unknown ID";
        }
        position = static_cast<size_t>(id - first);
      }
      if (hasIdx && static_cast<size_t>(idx) != position + 1) {
        return "Idx does not match ID";
      }
      bool hasName = static_cast<bool>(entry.child("Name"));
      // A missing Name reads as an empty string, so hasName is what tells an absent Name from an
      // empty one.
      std::string name = entry.child("Name").text().get();
      if (kind == "BinaryOutSet") {
        TSimOutput& o = changed.Outputs[position];
        if (entry.child("Value")) {
          int value = 0;
          if (!IntOf(entry, "Value", value) || (value != 0 && value != 1)) {
            return "invalid output value";
          }
          // A valid value for an output whose mode forbids manual control is accepted but not
          // applied, and no error is returned.
          if (ManualAllowed(o)) {
            o.Value = value;
          }
        }
        if (hasName)
          o.Name = name;
      } else if (kind == "BinaryInSet") {
        if (!hasName)
          return "BinaryInSet needs a Name";
        changed.Inputs[position].Name = name;
      } else {
        TSimSensor& s = changed.Sensors[position];
        bool hasMin = static_cast<bool>(entry.child("Min"));
        bool hasMax = static_cast<bool>(entry.child("Max"));
        if (hasMin != hasMax)
          return "Min and Max go together";
        // Limits come as a pair with Min not above Max; Min equal to Max is allowed.
        if (hasMin) {
          double min = 0, max = 0;
          if (!DoubleOf(entry, "Min", min) || !DoubleOf(entry, "Max", max) || min > max) {
            return "invalid limits";
          }
          s.Min = min;
          s.Max = max;
        }
        // Calib is parsed straight into the copy, so a bad value only touches the copy that is
        // discarded.
        if (entry.child("Calib") && !DoubleOf(entry, "Calib", s.Calibration)) {
          return "invalid calibration";
        }
        if (hasName)
          s.Name = name;
      }
    }
  }
  config_ = std::move(changed);
  return {};
}

bool TSimDevice::Authorized(std::string_view authorization) const {
  // RefuseCredentials overrides everything, even for a device with no user configured.
  if (RefuseCredentials) {
    return false;
  }
  if (config_.User.empty()) {
    return true;
  }
  constexpr std::string_view kBasic = "Basic ";
  // The scheme prefix is case-sensitive and needs exactly one space; the rest must decode to
  // "user:password".
  if (authorization.substr(0, kBasic.size()) != kBasic) {
    return false;
  }
  auto decoded = velmarapi::Base64Decode(authorization.substr(kBasic.size()));
  return decoded && *decoded == config_.User + ":" + config_.Password;
}

std::optional<TTrapEvent> TSimDevice::SetSensor(size_t index, double value) {
  bool before = SensorAlarm(index);
  config_.Sensors[index].Value = value;
  // A trap is reported only when the alarm flag flips. With Max 30, going from 25 to 35 reports
  // and going from 35 to 40 does not; moving between below, above and invalid keeps the flag true
  // and reports nothing.
  if (SensorAlarm(index) == before) {
    return std::nullopt;
  }
  return TTrapEvent{TTrapEvent::Sensor, index};
}

std::optional<TTrapEvent> TSimDevice::SetInput(size_t index, int value) {
  // Inputs report on any change of value, not only on a change of alarm.
  if (config_.Inputs[index].Value == value) {
    return std::nullopt;
  }
  config_.Inputs[index].Value = value;
  return TTrapEvent{TTrapEvent::Binary, index};
}

void TSimDevice::SetOutput(size_t index, int value) {
  // No mode check and no trap here, unlike a setup write.
  config_.Outputs[index].Value = value;
}

int TSimDevice::SensorIndex(const std::string& id) const {
  for (size_t i = 0; i < config_.Sensors.size(); ++i) {
    if (config_.Sensors[i].Id == id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace korvane::sim
