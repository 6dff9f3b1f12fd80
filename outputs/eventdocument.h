// The JSON documents that leave the service through the broker and the webhooks, and the MQTT
// topics they go to. The schema is written down in outputs/EVENTS.md; a field added later is
// appended there and here, never renamed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

class TAlarm;
class TRuleData;

// Seconds since 1970-01-01 UTC of a local date-time (days since 30 December 1899), as the
// JSON documents carry times.
double UnixSeconds(double dateTime);

// The document of one fired event of rule `ruleId`.
std::string EventDocument(int32_t ruleId, const TRuleData& event);

// The document of an alarm transition at `unixSeconds`: the transition's name and the alarm.
std::string AlarmDocument(const TAlarm& alarm, double unixSeconds);
// `<prefix>/events/<device>/<source>` of the alarm's box and source.
std::string AlarmEventTopic(std::string_view prefix, const TAlarm& alarm);
// `<prefix>/alarms/<alarm id>`, where the open alarm is retained.
std::string AlarmTopic(std::string_view prefix, const TAlarm& alarm);

// What the event is about: the sensor or input of a trap or value watchdog, "device" for a
// device watchdog or a power-up, "service" for the service start.
std::string EventSourceName(const TRuleData& event);

// One level of an MQTT topic made from outside text: the wildcard and separator characters
// and what is not UTF-8 become '_', an empty text becomes "-".
std::string TopicLevel(std::string_view text);

// `<prefix>/events/<device>/<source>`: the device is its name, or its address when unnamed.
std::string EventTopic(std::string_view prefix, const TRuleData& event);

}  // namespace korvane
