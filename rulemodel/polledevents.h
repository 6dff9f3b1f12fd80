// What a poll of a box reads, as the trap events the box sends: one event per sensor and per
// binary input, with the names, values and states its traps would carry, marked as read by a
// poll (ByPoll), so that the rules on those traps can check their alarms against it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ruledata.h"

namespace velmarapi {
struct TValues;
}

namespace korvane {

// The events of the values record that the box at `address` answered with; none for the
// models whose values records mean something else (33, 52).
std::vector<std::unique_ptr<TRuleData>> PolledEvents(const std::string& address,
                                                     const velmarapi::TValues& values);

}  // namespace korvane
