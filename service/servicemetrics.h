// The service's metrics as Prometheus families: the engine's counters, what it reads off its
// parts at the moment (connections, queues, alarms) and the outputs' own figures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "metricfamily.h"
#include "outputs.h"
#include "servicecounters.h"

namespace korvane {

class TRule;

// What the engine reads off its parts when it renders the metrics.
struct TServiceGauges {
  uint64_t Connections = 0;
  uint64_t LoginsRefused = 0;  // since the start
  uint64_t TrapQueue = 0;      // traps waiting for the engine
  uint64_t AlarmsOpen = 0;
  uint64_t AlarmsUnacknowledged = 0;  // open ones without an acknowledgement
  uint64_t ActionsMuted = 0;          // since the start
  // Polls of boxes whose traps went silent or whose alarms are checked, and what they found.
  uint64_t BoxPollsAnswered = 0;
  uint64_t BoxPollsNotAnswered = 0;
  uint64_t TrapPathBroken = 0;  // "trap path broken" raised
  uint64_t BoxUnreachable = 0;  // "box unreachable" raised
  uint64_t RaisedByPoll = 0;
  uint64_t ClearedByPoll = 0;
  TOutputs::TStats Outputs;
};

std::vector<TMetricFamily> ServiceMetrics(const TServiceCounters& counters,
                                          const TServiceGauges& gauges,
                                          const std::vector<std::unique_ptr<TRule>>& rules);

}  // namespace korvane
