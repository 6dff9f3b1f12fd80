/*
 * Turns decoded device traps into rule events and formats the log line for each. TrapEvent
 * dispatches on the trap's kind to one builder per kind. The binary and sensor builders share
 * DeviceEvent for the device and point fields, then add their value and trap version. TrapLogLine
 * reads those fields back according to the event's Kind.
 */
#include "trapevent.h"

#include <cstdlib>

#include "ruledata.h"

namespace korvane {
namespace {

// What a binary-input and a sensor trap both tell: which box and which of its points.
std::unique_ptr<TRuleData> DeviceEvent(EventKind kind, const std::string& ip,
                                       const std::string& mac, const std::string& device,
                                       const std::string& point, const std::string& status) {
  // The point, whether an input or a sensor name, lands in SensorName for both kinds, so the
  // "name:" part of TrapLogLine reads one field.
  auto event = std::make_unique<TRuleData>(esTrap, kind);
  event->SensorName = point;
  event->DeviceName = device;
  event->IP = ip;
  event->MAC = mac;
  event->State = status;
  return event;
}

}  // namespace

std::unique_ptr<TRuleData> TrapEvent(const velmarapi::TDecodedTrap& trap) {
  switch (trap.Kind) {
    case velmarapi::TTrapKind::Binary:
      return BinaryTrapEvent(trap.Binary);
    case velmarapi::TTrapKind::Sensor:
      return SensorTrapEvent(trap.Sensor);
    case velmarapi::TTrapKind::ColdStart:
      return ColdStartTrapEvent(trap.ColdStart);
    // A trap of no known kind falls through to a null event, which callers must check.
    case velmarapi::TTrapKind::None:
      break;
  }
  return nullptr;
}

std::unique_ptr<TRuleData> BinaryTrapEvent(const velmarapi::TBinaryTrap& trap) {
  auto event =
      DeviceEvent(ekBinaryTrap, trap.Ip, trap.Mac, trap.DeviceName, trap.InputName, trap.State);
  event->Value = trap.Value;
  event->TrapVersion = static_cast<int32_t>(trap.Version);
  return event;
}

std::unique_ptr<TRuleData> SensorTrapEvent(const velmarapi::TSensorTrap& trap) {
  auto event =
      DeviceEvent(ekSensorTrap, trap.Ip, trap.Mac, trap.DeviceName, trap.SensorName, trap.State);
  // Sensor readings arrive as integer tenths: 235 becomes "23.5".
  event->Value = TenthsText(trap.ValueTenths);
  event->Unit = trap.Unit;
  event->TrapVersion = static_cast<int32_t>(trap.Version);
  return event;
}

std::unique_ptr<TRuleData> ColdStartTrapEvent(const velmarapi::TColdStartTrap& trap) {
  auto event = std::make_unique<TRuleData>(esTrap, ekColdStart);
  event->IP = trap.Ip;
  // A cold start names no point and carries no reading, so fixed texts fill State and Value.
  event->State = "alarm";
  event->Value = "start";
  event->TrapVersion = static_cast<int32_t>(trap.Version);
  return event;
}

std::string TenthsText(int valueTenths) {
  // The magnitude is taken as long long so that negating the most negative int cannot overflow.
  // The sign is written separately because -5 / 10 is 0 and would lose it: -5 gives "-" + "0" +
  // "." + "5".
  const long long magnitude = std::llabs(static_cast<long long>(valueTenths));
  return std::string(valueTenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
         std::to_string(magnitude % 10);
}

std::string TrapLogLine(const TRuleData& event) {
  switch (event.Kind) {
    case ekBinaryTrap:
      return "BINARY TRAP received: device: " + event.DeviceName + " (" + event.IP + ", " +
             event.MAC + "), name: " + event.SensorName + ", value: " + event.Value +
             ", status: " + event.State;
    case ekSensorTrap:
      return "SENSOR TRAP received: device: " + event.DeviceName + " (" + event.IP + ", " +
             event.MAC + "), name: " + event.SensorName + ", value: " + event.Value + " " +
             event.Unit + ", status: " + event.State;
    case ekColdStart:
      return "COLDSTART TRAP received: device: " + event.IP;
    // Any other Kind gets a fixed error text instead of a line with empty fields.
    default:
      return "TRules::SnmpProcess error";
  }
}

}  // namespace korvane
