// Sensor traps of a box as snmptrap sends them, for the tests that raise and clear alarms
// through the service's trap receiver.
#pragma once

#include <filesystem>
#include <string>

#include "snmptool.h"

namespace korvane::testing {

// The arguments of a sensor trap of the box "Rack A" (MAC 00:0a:59:00:00:01) for `sensor`
// in `state` ("alarm" or "normal") with the value 35.5 C.
inline std::string SensorTrap(const std::string& sensor, const std::string& state) {
  const std::string e = "1.3.6.1.4.1.32473";
  return "'' " + e + ".1.2.0.2 " + e + ".1.1.1.0 s 'Rack A' " + e +
         ".1.1.2.0 s 00:0a:59:00:00:01 " + e + ".1.1.6.0 s '" + sensor + "' " + e +
         ".1.1.7.0 i 355 " + e + ".1.1.8.0 s " + state + " " + e + ".1.1.9.0 s C " + e +
         ".1.1.10.0 s 215";
}

// Sends that trap (SNMPv2c) from 127.0.0.1 to `port`; snmptrap keeps its state in `folder`.
// snmptrap's exit status.
inline int SendSensorTrap(const std::string& folder, int port, const std::string& sensor,
                          const std::string& state) {
  std::filesystem::create_directories(folder);
  return RunSnmpTool(folder, "snmptrap", "-v 2c -c public", port, SensorTrap(sensor, state));
}

}  // namespace korvane::testing
