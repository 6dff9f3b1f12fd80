#include "eventdocument.h"

#include <time.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "datetime.h"
#include "jsonwriter.h"
#include "ruledata.h"
#include "utf8.h"

namespace korvane {
namespace {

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

std::string Rfc3339(double dateTime) {
  const auto instant =
      std::chrono::time_point_cast<std::chrono::milliseconds>(FromDateTime(dateTime));
  const auto sinceEpoch = instant.time_since_epoch().count();
  const time_t seconds = static_cast<time_t>(std::floor(static_cast<double>(sinceEpoch) / 1000));
  const auto millis = static_cast<int>(sinceEpoch - static_cast<int64_t>(seconds) * 1000);
  tm local{};
  localtime_r(&seconds, &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absoluteOffset = std::labs(offsetMinutes);
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, millis, offsetMinutes < 0 ? '-' : '+', absoluteOffset / 60,
                absoluteOffset % 60);
  return text.data();
}

std::string EventSourceName(const TRuleData& event) {
  if (event.Source == esServiceStart) {
    return "service";
  }
  if (event.Source == esDeviceWatchdog || event.Kind == ekColdStart || event.SensorName.empty()) {
    return "device";
  }
  return event.SensorName;
}

std::string EventDocument(int32_t ruleId, const TRuleData& event) {
  TJsonWriter json;
  json.Member("type", "event")
      .Member("time", Rfc3339(event.Time))
      .BeginObject("rule")
      .Member("id", ruleId)
      .Member("name", event.RuleName)
      .EndObject()
      .BeginObject("device")
      .Member("name", event.DeviceName)
      .Member("address", event.IP)
      .Member("mac", event.MAC)
      .EndObject()
      .Member("source", EventSourceName(event))
      .Member("sourceType", SourceTypeName(event.Source))
      .Member("kind", KindName(event.Kind))
      .Member("state", event.State)
      .Member("value", event.Value)
      .Member("unit", event.Unit)
      .Member("message", event.Message);
  return json.Finish();
}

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

std::string EventTopic(std::string_view prefix, const TRuleData& event) {
  std::string topic(prefix);
  topic += "/events/";
  topic += TopicLevel(event.DeviceName.empty() ? event.IP : event.DeviceName);
  topic += '/';
  topic += TopicLevel(EventSourceName(event));
  return topic;
}

}  // namespace korvane
