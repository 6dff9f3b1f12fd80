// What the engine counts for its metrics, from the start of the service. Engine thread only:
// the metrics endpoint gets a copy rendered as text once a tick.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

namespace korvane {

struct TServiceCounters {
  uint64_t TrapsReceived = 0;
  uint64_t TrapsDropped = 0;                                // the queue to the engine was full
  std::array<uint64_t, 8> TrapsRefused{};                   // by velmarapi::TTrapRefusal
  std::unordered_map<int32_t, uint64_t> RuleEvents;         // events by rule ID
  std::map<std::pair<int32_t, bool>, uint64_t> ActionsRun;  // by action type and success
  uint64_t ActionsSkippedBusy = 0;                          // a rule's run limit turned them away
  uint64_t Polls = 0;
  uint64_t PollsSkippedBusy = 0;  // the previous poll had not finished
};

}  // namespace korvane
