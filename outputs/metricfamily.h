// Numbers the service shows to a Prometheus scrape, as metric families, and their text form
// (Prometheus text exposition format 0.0.4). The engine fills the families on its own thread;
// the text travels to the metrics server's thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct TMetricSample {
  std::vector<std::pair<std::string, std::string>> Labels;  // name, value
  double Value = 0;
};

struct TMetricFamily {
  enum class TType { Counter, Gauge };

  std::string Name;  // [a-zA-Z_:][a-zA-Z0-9_:]*; counters end in _total
  std::string Help;
  TType Type = TType::Counter;
  std::vector<TMetricSample> Samples;

  // A family with one sample without labels.
  static TMetricFamily Single(std::string name, std::string help, TType type, double value);
  TMetricFamily& Add(std::vector<std::pair<std::string, std::string>> labels, double value);
};

// The exposition text of `families`, in their order; label values escaped.
std::string MetricsText(const std::vector<TMetricFamily>& families);

}  // namespace korvane
