// A pre-encoded SNMP v2c sensor trap and a paced sender of it, for the trap benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::bench {

// The BER bytes of one v2c sensor trap of the device MIB (reading in tenths) whose sensor is
// in `state` ("alarm" or "normal").
std::vector<uint8_t> SensorTrapPacket(const std::string& sensorName, int valueTenths,
                                      const std::string& state = "alarm");

// Sends `count` copies of `packet` to 127.0.0.1:`port`, `rate` per second (0: as fast as
// possible). Returns the seconds the sending took.
double SendTraps(const std::vector<uint8_t>& packet, int port, int count, int rate);

// Sends copies of `packet` to 127.0.0.1:`port` as fast as possible for `duration`. Returns
// how many were sent.
long FloodTraps(const std::vector<uint8_t>& packet, int port, std::chrono::seconds duration);

}  // namespace korvane::bench
