// The service's outputs to other systems: the MQTT publisher, the webhooks and the metrics
// endpoint, configured from the global settings. Each works on threads of its own behind a
// bounded queue; the engine only hands documents over and never waits for a peer. Owned by
// the engine; engine thread only, except the log function, which the outputs' threads call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "metricfamily.h"

namespace korvane {

class TAlarm;
class TGlobal;
class TMetricsServer;
class TMqttPublisher;
class TRuleData;
class TWebhookSender;

class TOutputs {
 public:
  using TLog = std::function<void(std::string line)>;

  struct TStats {
    uint64_t Published = 0;
    uint64_t PublishDropped = 0;
    uint64_t PublishQueued = 0;
    bool BrokerConnected = false;
    uint64_t WebhooksDelivered = 0;
    uint64_t WebhooksFailed = 0;
    uint64_t WebhooksDropped = 0;
  };

  // `log` must be thread-safe.
  explicit TOutputs(TLog log);
  ~TOutputs();
  TOutputs(const TOutputs&) = delete;
  TOutputs& operator=(const TOutputs&) = delete;

  // Starts, stops or restarts each output whose settings changed. Outputs that are replaced
  // finish on a thread of their own, so the engine does not wait for them.
  void Apply(const TGlobal& global);

  // An action of rule `ruleId` ran for `event`.
  void PublishEvent(int32_t ruleId, const TRuleData& event);
  // `alarm` changed at `unixSeconds`: a `transition` goes out as a document like an event;
  // every change renews the alarm's retained topic (emptied once it is no longer open).
  void PublishAlarm(const TAlarm& alarm, bool transition, double unixSeconds);
  // The metrics the next scrape shows.
  void UpdateMetrics(const std::vector<TMetricFamily>& families);

  bool MetricsOn() const { return metrics_ != nullptr; }
  int MetricsPort() const;
  const std::string& TopicPrefix() const { return topicPrefix_; }
  TStats Stats() const;

  // korvane/<host name>, the prefix when the settings name none.
  static std::string DefaultTopicPrefix();

 private:
  struct TSettings;
  void Retire(std::shared_ptr<void> output);
  void Publish(const std::string& topic, const std::string& document, bool retain);

  TLog log_;
  std::unique_ptr<TSettings> applied_;
  std::string topicPrefix_;
  std::unique_ptr<TMqttPublisher> mqtt_;
  std::vector<std::unique_ptr<TWebhookSender>> webhooks_;
  std::unique_ptr<TMetricsServer> metrics_;
  // Outputs being shut down after a change of settings; joined at the end.
  std::vector<std::thread> retiring_;
};

}  // namespace korvane
