// The JSON documents that leave the service through the broker and the webhooks, and the MQTT
// topics they go to. The schema is written down in outputs/EVENTS.md; a field added later is
// appended there and here, never renamed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

class TRuleData;

// RFC 3339 text of a local date-time (days since 30 December 1899), with milliseconds and the
// local UTC offset: "2026-12-15T18:25:18.250+01:00".
std::string Rfc3339(double dateTime);

// The document of one fired event of rule `ruleId`.
std::string EventDocument(int32_t ruleId, const TRuleData& event);

// What the event is about: the sensor or input of a trap or value watchdog, "device" for a
// device watchdog or a power-up, "service" for the service start.
std::string EventSourceName(const TRuleData& event);

// One level of an MQTT topic made from outside text: the wildcard and separator characters
// and what is not UTF-8 become '_', an empty text becomes "-".
std::string TopicLevel(std::string_view text);

// `<prefix>/events/<device>/<source>`: the device is its name, or its address when unnamed.
std::string EventTopic(std::string_view prefix, const TRuleData& event);

}  // namespace korvane
