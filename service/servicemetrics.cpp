/*
 * Builds the metric families for the metrics endpoint, in a fixed order, from the engine's
 * counters, the figures read off other parts and the current rule list. Unlabelled figures go
 * through Counter or Gauge, which differ only in the type they stamp. Figures split by a label
 * become one family with one sample per label value. Every family is emitted, even when its values
 * are zero or, for rule events and actions, when it has no samples.
 */
#include "servicemetrics.h"

#include <array>
#include <string>

#include "recordtypes.h"
#include "rule.h"
#include "snmprcv.h"

namespace korvane {
namespace {

using TType = TMetricFamily::TType;

// Names are looked up by action type number, so they must stay in the order of the types from zero
// to atLast; a type outside that range, such as -1, is labelled "other".
const char* ActionTypeName(int32_t type) {
  static constexpr std::array<const char*, atLast + 1> kNames = {
      "none",      "relay",      "sound",    "run",  "desktop-run",
      "local-sms", "device-sms", "shutdown", "email"};
  return type >= 0 && type <= atLast ? kNames[static_cast<size_t>(type)] : "other";
}

// Counter and Gauge each wrap TMetricFamily::Single with one unlabelled sample, the count
// converted to double.
TMetricFamily Counter(const char* name, const char* help, uint64_t value) {
  return TMetricFamily::Single(name, help, TType::Counter, static_cast<double>(value));
}

TMetricFamily Gauge(const char* name, const char* help, uint64_t value) {
  return TMetricFamily::Single(name, help, TType::Gauge, static_cast<double>(value));
}

}  // namespace

std::vector<TMetricFamily> ServiceMetrics(const TServiceCounters& counters,
                                          const TServiceGauges& gauges,
                                          const std::vector<std::unique_ptr<TRule>>& rules) {
  std::vector<TMetricFamily> families;
  families.push_back(Counter("korvane_traps_received_total",
                             "Traps decoded and handed to the rules.", counters.TrapsReceived));
  TMetricFamily refused{"korvane_traps_refused_total",
                        "Traps refused by version, community or SNMPv3 security, by reason.",
                        TType::Counter,
                        {}};
  // There is one sample per slot of TrapsRefused, eight in all, labelled by TSnmpRcv::RefusalWords
  // of the slot's index, so reasons that never happened still show as zero.
  for (size_t reason = 0; reason < counters.TrapsRefused.size(); ++reason) {
    refused.Add({{"reason", TSnmpRcv::RefusalWords(reason)}},
                static_cast<double>(counters.TrapsRefused[reason]));
  }
  families.push_back(std::move(refused));
  families.push_back(Counter("korvane_traps_dropped_total",
                             "Traps dropped because the queue to the engine was full.",
                             counters.TrapsDropped));

  TMetricFamily events{
      "korvane_rule_events_total", "Events that ran a rule's action, by rule.", TType::Counter, {}};
  // Only the rules that fired: a service with thousands of quiet rules stays a small page.
  for (const auto& rule : rules) {
    // Walking the rule list rather than the map labels each sample with the rule's current name
    // and orders samples as the rules are; counts kept for IDs no longer in the list are left out.
    if (const auto found = counters.RuleEvents.find(rule->ID); found != counters.RuleEvents.end()) {
      events.Add({{"rule", std::to_string(rule->ID)}, {"name", rule->Name}},
                 static_cast<double>(found->second));
    }
  }
  families.push_back(std::move(events));

  TMetricFamily actions{
      "korvane_actions_total", "Actions run, by type and result.", TType::Counter, {}};
  // The map is ordered by (type, success), so samples come by type number with failures before
  // successes; e.g. key {2, true} becomes type "sound", result "ok".
  for (const auto& [key, count] : counters.ActionsRun) {
    actions.Add({{"type", ActionTypeName(key.first)}, {"result", key.second ? "ok" : "failed"}},
                static_cast<double>(count));
  }
  families.push_back(std::move(actions));
  TMetricFamily skipped{
      "korvane_actions_skipped_total", "Actions not run, by reason.", TType::Counter, {}};
  // This family mixes sources: the run-limit count comes from the counters, the muted count from
  // the gauges.
  skipped.Add({{"reason", "run limit"}}, static_cast<double>(counters.ActionsSkippedBusy));
  skipped.Add({{"reason", "muted"}}, static_cast<double>(gauges.ActionsMuted));
  families.push_back(std::move(skipped));

  families.push_back(
      Counter("korvane_polls_total", "Polls of the watchdog rules that were due.", counters.Polls));
  families.push_back(Counter("korvane_polls_skipped_busy_total",
                             "Polls skipped because the previous one had not finished.",
                             counters.PollsSkippedBusy));
  // This and the next two families are counters read from TServiceGauges, with two samples each,
  // one per label value.
  TMetricFamily boxPolls{"korvane_box_polls_total",
                         "Polls of boxes whose traps are silent or whose alarms are checked.",
                         TType::Counter,
                         {}};
  boxPolls.Add({{"result", "answered"}}, static_cast<double>(gauges.BoxPollsAnswered));
  boxPolls.Add({{"result", "not answered"}}, static_cast<double>(gauges.BoxPollsNotAnswered));
  families.push_back(std::move(boxPolls));
  TMetricFamily silence{"korvane_silence_alarms_total",
                        "The service's own alarms of silent boxes raised, by kind.",
                        TType::Counter,
                        {}};
  silence.Add({{"kind", "trap path broken"}}, static_cast<double>(gauges.TrapPathBroken));
  silence.Add({{"kind", "box unreachable"}}, static_cast<double>(gauges.BoxUnreachable));
  families.push_back(std::move(silence));
  TMetricFamily byPoll{"korvane_alarms_by_poll_total",
                       "Alarms of trap rules raised or cleared by what a poll read.",
                       TType::Counter,
                       {}};
  byPoll.Add({{"change", "raised"}}, static_cast<double>(gauges.RaisedByPoll));
  byPoll.Add({{"change", "cleared"}}, static_cast<double>(gauges.ClearedByPoll));
  families.push_back(std::move(byPoll));
  // Connections, the trap queue and the alarm figures are gauges, as they can fall; logins refused
  // only grows from the start, so it is a counter.
  families.push_back(Gauge("korvane_control_connections",
                           "Connections of the desktop programs and korvanectl.",
                           gauges.Connections));
  families.push_back(
      Counter("korvane_logins_refused_total", "Logins refused.", gauges.LoginsRefused));
  families.push_back(
      Gauge("korvane_trap_queue", "Traps waiting for the engine.", gauges.TrapQueue));
  families.push_back(Gauge("korvane_alarms_open", "Open alarms.", gauges.AlarmsOpen));
  families.push_back(Gauge("korvane_alarms_unacknowledged", "Open alarms that nobody acknowledged.",
                           gauges.AlarmsUnacknowledged));
  // The broker and webhook figures come from the outputs' own statistics.
  families.push_back(Counter("korvane_mqtt_published_total", "Messages the broker acknowledged.",
                             gauges.Outputs.Published));
  families.push_back(Counter("korvane_mqtt_dropped_total",
                             "Messages dropped because the queue to the broker was full.",
                             gauges.Outputs.PublishDropped));
  families.push_back(Gauge("korvane_mqtt_queue", "Messages waiting for the broker.",
                           gauges.Outputs.PublishQueued));
  // The flag becomes 1 or 0 so it can be a gauge.
  families.push_back(Gauge("korvane_mqtt_connected", "1 while the broker is connected.",
                           gauges.Outputs.BrokerConnected ? 1 : 0));
  TMetricFamily webhooks{
      "korvane_webhook_documents_total", "Webhook documents, by outcome.", TType::Counter, {}};
  webhooks.Add({{"outcome", "delivered"}}, static_cast<double>(gauges.Outputs.WebhooksDelivered));
  webhooks.Add({{"outcome", "failed"}}, static_cast<double>(gauges.Outputs.WebhooksFailed));
  webhooks.Add({{"outcome", "dropped"}}, static_cast<double>(gauges.Outputs.WebhooksDropped));
  families.push_back(std::move(webhooks));
  return families;
}

}  // namespace korvane
