// The event records that device traps become, and the log line of each: the same for the
// service's receiver and for a replay of captured traps.
#pragma once

#include <memory>
#include <string>

#include "trapdecoder.h"

namespace korvane {

class TRuleData;

// The event of a decoded trap (Source trap; Kind binary, sensor or cold start); null for a
// trap of no known kind.
std::unique_ptr<TRuleData> TrapEvent(const velmarapi::TDecodedTrap& trap);
std::unique_ptr<TRuleData> BinaryTrapEvent(const velmarapi::TBinaryTrap& trap);
std::unique_ptr<TRuleData> SensorTrapEvent(const velmarapi::TSensorTrap& trap);
std::unique_ptr<TRuleData> ColdStartTrapEvent(const velmarapi::TColdStartTrap& trap);

// A reading in tenths with one decimal: -25 gives "-2.5", -5 gives "-0.5".
std::string TenthsText(int valueTenths);

// "SENSOR TRAP received: device: ..." as the service logs a trap event.
std::string TrapLogLine(const TRuleData& event);

}  // namespace korvane
