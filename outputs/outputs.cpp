/*
 * Keeps the running outputs in line with the global settings and fans documents out to them. Apply
 * builds a TSettings snapshot, compares it with the one last applied and rebuilds only the outputs
 * whose settings differ. Replaced publishers and senders go to Retire, where a thread of their own
 * runs their destructors, so the engine does not wait while they drain. Events and alarm
 * transitions go to MQTT and to every webhook. Retained alarm state goes only to MQTT, and metrics
 * only to the metrics server.
 */
#include "outputs.h"

#include <unistd.h>

#include <array>
#include <sstream>
#include <utility>

#include "alarm.h"
#include "eventdocument.h"
#include "global.h"
#include "metricsserver.h"
#include "mqttpublisher.h"
#include "ruledata.h"
#include "webhooksender.h"

namespace korvane {

// The settings the running outputs were started with.
struct TOutputs::TSettings {
  TMqttOptions Mqtt;
  std::string WebhookUrls;
  std::string WebhookSecret;
  std::string MetricsAddress;

  // Only the first six TMqttOptions fields are named, so QueueLimit and ReconnectDelayMaxSeconds
  // keep their defaults; SameMqtt compares the same six fields.
  explicit TSettings(const TGlobal& global)
      : Mqtt{global.MqttUrl,
             global.MqttClientId,
             global.MqttUser,
             global.MqttPassword,
             global.MqttCaFile,
             global.MqttTopicPrefix.empty() ? DefaultTopicPrefix() : global.MqttTopicPrefix},
        WebhookUrls(global.WebhookUrls),
        WebhookSecret(global.WebhookSecret),
        MetricsAddress(global.MetricsAddress) {}

  bool SameMqtt(const TSettings& other) const {
    return Mqtt.Url == other.Mqtt.Url && Mqtt.ClientId == other.Mqtt.ClientId &&
           Mqtt.User == other.Mqtt.User && Mqtt.Password == other.Mqtt.Password &&
           Mqtt.CaFile == other.Mqtt.CaFile && Mqtt.TopicPrefix == other.Mqtt.TopicPrefix;
  }
  bool SameWebhooks(const TSettings& other) const {
    return WebhookUrls == other.WebhookUrls && WebhookSecret == other.WebhookSecret;
  }
};

TOutputs::TOutputs(TLog log) : log_(std::move(log)) {}

// The live outputs stop in their own destructors first. The retirement threads must then be
// joined, since destroying a joinable std::thread calls std::terminate.
TOutputs::~TOutputs() {
  mqtt_.reset();
  webhooks_.clear();
  metrics_.reset();
  for (std::thread& retiring : retiring_) {
    retiring.join();
  }
}

std::string TOutputs::DefaultTopicPrefix() {
  std::array<char, 256> host{};
  // Passing size - 1 into a zeroed array leaves a NUL at the end even if gethostname truncates the
  // name without one.
  if (gethostname(host.data(), host.size() - 1) != 0 || host[0] == '\0') {
    return "korvane/localhost";
  }
  return "korvane/" + TopicLevel(host.data());
}

// shared_ptr<void> still runs the right destructor for any output. The lambda holds the last
// reference, so the output's stop and joins happen on the new thread. A null output starts no
// thread. The threads are collected only in ~TOutputs.
void TOutputs::Retire(std::shared_ptr<void> output) {
  if (output) {
    retiring_.emplace_back([finished = std::move(output)]() mutable { finished.reset(); });
  }
}

void TOutputs::Apply(const TGlobal& global) {
  auto wanted = std::make_unique<TSettings>(global);
  const TSettings* applied = applied_.get();

  // On the first Apply, applied is null and every configured output is started. topicPrefix_
  // changes even when no broker is set.
  if (applied == nullptr || !wanted->SameMqtt(*applied)) {
    Retire(std::shared_ptr<TMqttPublisher>(std::move(mqtt_)));
    topicPrefix_ = wanted->Mqtt.TopicPrefix;
    if (!wanted->Mqtt.Url.empty()) {
      auto publisher = std::make_unique<TMqttPublisher>(wanted->Mqtt, log_);
      std::string error;
      if (publisher->Start(error)) {
        mqtt_ = std::move(publisher);
      } else {
        // A publisher that failed to start is destroyed here and mqtt_ stays empty; events then go
        // only to the webhooks.
        log_("MQTT: " + error);
      }
    }
  }

  if (applied == nullptr || !wanted->SameWebhooks(*applied)) {
    for (auto& webhook : webhooks_) {
      Retire(std::shared_ptr<TWebhookSender>(std::move(webhook)));
    }
    webhooks_.clear();
    std::istringstream urls(wanted->WebhookUrls);
    for (std::string url; urls >> url;) {
      TWebhookOptions options;
      options.Url = url;
      options.Secret = wanted->WebhookSecret;
      auto sender = std::make_unique<TWebhookSender>(std::move(options), log_);
      std::string error;
      if (sender->Start(error)) {
        webhooks_.push_back(std::move(sender));
      } else {
        log_("Webhook: " + error);
      }
    }
  }

  if (applied == nullptr || wanted->MetricsAddress != applied->MetricsAddress) {
    // Unlike the other outputs, this one is stopped synchronously.
    metrics_.reset();  // frees the port before the new endpoint binds it
    if (!wanted->MetricsAddress.empty()) {
      auto server = std::make_unique<TMetricsServer>();
      std::string error;
      if (server->Start(wanted->MetricsAddress, error)) {
        log_("Metrics: serving http://" + wanted->MetricsAddress + "/metrics");
        metrics_ = std::move(server);
      } else {
        log_("Metrics: " + error);
      }
    }
  }
  // Stored even when an output failed to start, so the same settings are not tried again until
  // they change.
  applied_ = std::move(wanted);
}

void TOutputs::Publish(const std::string& topic, const std::string& document, bool retain) {
  if (mqtt_) {
    mqtt_->Publish(topic, document, retain);
  }
  for (auto& webhook : webhooks_) {
    webhook->Post(document);
  }
}

void TOutputs::PublishEvent(int32_t ruleId, const TRuleData& event) {
  // Building the document is skipped when no output would take it.
  if (!mqtt_ && webhooks_.empty()) {
    return;
  }
  Publish(EventTopic(topicPrefix_, event), EventDocument(ruleId, event), false);
}

void TOutputs::PublishAlarm(const TAlarm& alarm, bool transition, double unixSeconds) {
  if (transition) {
    const std::string document = AlarmDocument(alarm, unixSeconds);
    Publish(AlarmEventTopic(topicPrefix_, alarm), document, false);
  }
  if (mqtt_) {
    // A closed or removed alarm gets an empty retained payload, which clears its retained message
    // at the broker.
    const bool open = alarm.IsOpen() && alarm.Transition != alRemoved;
    mqtt_->Publish(AlarmTopic(topicPrefix_, alarm), open ? alarm.Json() : std::string(), true);
  }
}

void TOutputs::UpdateMetrics(const std::vector<TMetricFamily>& families) {
  if (metrics_) {
    metrics_->Update(MetricsText(families));
  }
}

int TOutputs::MetricsPort() const {
  return metrics_ ? metrics_->LocalPort() : 0;
}

TOutputs::TStats TOutputs::Stats() const {
  TStats stats;
  if (mqtt_) {
    const TMqttPublisher::TStats mqtt = mqtt_->Stats();
    stats.Published = mqtt.Published;
    stats.PublishDropped = mqtt.Dropped;
    stats.PublishQueued = mqtt.Queued;
    stats.BrokerConnected = mqtt.Connected;
  }
  for (const auto& webhook : webhooks_) {
    const TWebhookSender::TStats sent = webhook->Stats();
    stats.WebhooksDelivered += sent.Delivered;
    stats.WebhooksFailed += sent.Failed;
    stats.WebhooksDropped += sent.Dropped;
  }
  return stats;
}

}  // namespace korvane
