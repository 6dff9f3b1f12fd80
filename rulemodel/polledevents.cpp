#include "polledevents.h"

#include "velmarapi.h"

namespace korvane {
namespace {

std::unique_ptr<TRuleData> Event(EventKind kind, const std::string& address,
                                 const velmarapi::TValues& values, const std::string& name) {
  auto event = std::make_unique<TRuleData>(esTrap, kind);
  event->IP = address;
  event->MAC = values.Mac;
  event->DeviceName = values.Name;
  event->SensorName = name;
  event->ByPoll = true;
  return event;
}

}  // namespace

std::vector<std::unique_ptr<TRuleData>> PolledEvents(const std::string& address,
                                                     const velmarapi::TValues& values) {
  std::vector<std::unique_ptr<TRuleData>> events;
  if (values.ModelCode == "33" || values.ModelCode == "52") {
    return events;
  }
  // A sensor in range reads state "0", on model 70 "1"; anything else (below, above,
  // disconnected) is what its trap reports as "alarm".
  const std::string inRange = values.ModelCode == "70" ? "1" : "0";
  for (const velmarapi::TSensor& sensor : values.Sensors) {
    auto event = Event(ekSensorTrap, address, values, sensor.Name);
    event->Value = sensor.Value;
    event->Unit = sensor.Unit;
    event->State = sensor.State == inRange ? "normal" : "alarm";
    events.push_back(std::move(event));
  }
  // An input's trap says "on" or "off" for its value and "alarm" or "normal" for its state.
  for (const velmarapi::TBinaryInput& input : values.Inputs) {
    auto event = Event(ekBinaryTrap, address, values, input.Name);
    event->Value = input.Value == "1" ? "on" : "off";
    event->State = input.State == "0" ? "normal" : "alarm";
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace korvane
