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
  TOutputs::TStats Outputs;
};

std::vector<TMetricFamily> ServiceMetrics(const TServiceCounters& counters,
                                          const TServiceGauges& gauges,
                                          const std::vector<std::unique_ptr<TRule>>& rules);

}  // namespace korvane
