/*
 * Builds the JSON documents and MQTT topics for fired rule events and alarm transitions.
 * EventDocument nests a rule object and a device object into the event document. The topic
 * builders run device names and sources through TopicLevel, so outside text cannot add topic
 * levels or wildcards.
 */
#include "eventdocument.h"

#include <chrono>

#include "alarm.h"
#include "datetime.h"
#include "jsontext.h"
#include "ruledata.h"
#include "utf8.h"

namespace korvane {
namespace {

// Unlisted codes map to "other", so any source still yields a document.
const char* SourceTypeName(int32_t source) {
  switch (source) {
    case esTrap:
      return "trap";
    case esDeviceWatchdog:
      return "device-watchdog";
    case esValueWatchdog:
      return "value-watchdog";
    case esServiceStart:
      return "service-start";
    default:
      return "other";
  }
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case ekBinaryTrap:
      return "binary";
    case ekSensorTrap:
      return "sensor";
    case ekColdStart:
      return "cold-start";
    case ekTest:
      return "test";
    default:
      return "other";
  }
}

}  // namespace

// Converts FromDateTime's time_point into fractional seconds since its clock's epoch.
double UnixSeconds(double dateTime) {
  return std::chrono::duration<double>(FromDateTime(dateTime).time_since_epoch()).count();
}

std::string EventSourceName(const TRuleData& event) {
  if (event.Source == esServiceStart) {
    return "service";
  }
  // A device watchdog, a cold start or an event without a sensor name is about the box itself.
  if (event.Source == esDeviceWatchdog || event.Kind == ekColdStart || event.SensorName.empty()) {
    return "device";
  }
  return event.SensorName;
}

std::string EventDocument(int32_t ruleId, const TRuleData& event) {
  TJsonObject rule;
  rule.Int("id", ruleId).Text("name", event.RuleName);
  TJsonObject device;
  device.Text("name", event.DeviceName).Text("address", event.IP).Text("mac", event.MAC);
  TJsonObject document;
  // Rule and device are serialized first and inserted raw, so they appear as nested objects.
  document.Text("type", "event")
      .Time("time", UnixSeconds(event.Time))
      .Raw("rule", rule.Json())
      .Raw("device", device.Json())
      .Text("source", EventSourceName(event))
      .Text("sourceType", SourceTypeName(event.Source))
      .Text("kind", KindName(event.Kind))
      .Text("state", event.State)
      .Text("value", event.Value)
      .Text("unit", event.Unit)
      .Text("message", event.Message);
  return document.Json();
}

// Copies whole UTF-8 sequences, while each invalid byte becomes one '_' and the walk moves on by
// one byte. E.g. "a/b#" gives "a_b_", a lone 0xFF byte gives "_", and a tab gives "_".
std::string TopicLevel(std::string_view text) {
  if (text.empty()) {
    return "-";
  }
  std::string level;
  level.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    const char c = text[i];
    if (length == 0 || c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 ||
        c == 0x7F) {
      level += '_';
      ++i;
    } else {
      level.append(text.substr(i, length));
      i += length;
    }
  }
  return level;
}

namespace {

std::string EventsTopic(std::string_view prefix, const std::string& deviceName,
                        const std::string& address, const std::string& source) {
  std::string topic(prefix);
  topic += "/events/";
  // An unnamed device falls back to its address; if both are empty the level is "-".
  topic += TopicLevel(deviceName.empty() ? address : deviceName);
  topic += '/';
  topic += TopicLevel(source);
  return topic;
}

}  // namespace

std::string EventTopic(std::string_view prefix, const TRuleData& event) {
  return EventsTopic(prefix, event.DeviceName, event.IP, EventSourceName(event));
}

std::string AlarmDocument(const TAlarm& alarm, double unixSeconds) {
  return TJsonObject()
      .Text("type", "alarm")
      .Time("time", unixSeconds)
      .Text("transition", TAlarm::TransitionName(alarm.Transition))
      .Raw("alarm", alarm.Json())
      .Json();
}

std::string AlarmEventTopic(std::string_view prefix, const TAlarm& alarm) {
  return EventsTopic(prefix, alarm.DeviceName, alarm.IP, alarm.Source);
}

std::string AlarmTopic(std::string_view prefix, const TAlarm& alarm) {
  // The id is a number and needs no TopicLevel escaping.
  return std::string(prefix) + "/alarms/" + std::to_string(alarm.ID);
}

}  // namespace korvane
