/*
 * Turns each replayed datagram's TCaptureReplay result into readable lines or one JSON object, and
 * sums the results into TReplaySummary. ReplayText and ReplayJson share helpers. Both return early
 * for a datagram that is no admitted trap, saying why through NoTrapText; otherwise they give the
 * trap, the rules that fire and the misses grouped by TTrapVerdict reason. Count is called per
 * datagram to fill the counters that SummaryText and SummaryJson print at the end.
 */
#include "replayformat.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ctlformat.h"
#include "datetime.h"
#include "jsontext.h"
#include "rule.h"
#include "ruledata.h"
#include "ruletext.h"
#include "trapevent.h"
#include "trapsecurity.h"

namespace korvane {
namespace {

using TOutcome = velmarapi::TTrapGate::TOutcome;

std::string AddressText(uint32_t address, uint16_t port) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" +
         std::to_string(port);
}

// Local time with milliseconds, "2024-12-13 17:18:05.250", rounded as the JSON times are.
std::string TimeText(double unixSeconds) {
  // Rounds to whole milliseconds first, so 1.9996 s becomes 2000 ms and prints as second 2 with
  // ".000", never ".1000".
  const long long millis = std::llround(unixSeconds * 1000.0);
  // Floor division, since C++ division truncates toward zero: -1500 ms gives whole -2 and fraction
  // 500, keeping the fraction within 0..999.
  const long long whole = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis - whole * 1000));
  return LocalTimeText(static_cast<double>(whole)) + fraction;
}

// Maps the SNMP message version field: 0 is v1, 1 is v2c and 3 is v3; any other value prints "?".
std::string VersionText(long version) {
  switch (version) {
    case 0:
      return "v1";
    case 1:
      return "v2c";
    case 3:
      return "v3";
    default:
      return "?";
  }
}

std::string KindText(int32_t kind) {
  switch (kind) {
    case ekBinaryTrap:
      return "binary";
    case ekSensorTrap:
      return "sensor";
    case ekColdStart:
      return "cold start";
    default:
      return "other";
  }
}

// Why no rule sees a datagram that is no admitted trap.
std::string NoTrapText(const TCaptureReplay::TResult& result) {
  // Trap gives an empty text; ReplayText and ReplayJson call this only when the status is not
  // Trap.
  switch (result.Status) {
    case TOutcome::Refused:
      return std::string("refused (") + TrapRefusalText(result.Refusal) + ")";
    case TOutcome::NotSnmp:
      return "not an SNMP message";
    case TOutcome::NotDeviceTrap:
    // An SNMPv3 message is worded like any other message that is no device trap.
    case TOutcome::SnmpV3:
      return "an SNMP message that is no device trap";
    case TOutcome::Trap:
      break;
  }
  return "";
}

std::string RuleName(const TRule& rule) {
  return std::to_string(rule.ID) + " \"" + Printable(rule.Name) + "\"";
}

// "value" with later lines indented under the first.
std::string Indented(const std::string& text, size_t indent) {
  std::string out;
  for (const char c : text) {
    if (c == '\r') {
      continue;
    }
    out += c;
    if (c == '\n') {
      out.append(indent, ' ');
    }
  }
  return out;
}

std::string FiringText(const TReplay::TFiring& firing) {
  std::string text = "  fires rule " + RuleName(*firing.Rule);
  // AlarmId 0 leaves out the alarm part; only a repeated alarm also shows its event count.
  if (firing.AlarmId != 0) {
    text +=
        " (alarm " + std::to_string(firing.AlarmId) + " " +
        TReplayAlarms::ChangeText(firing.Change) +
        (firing.Change == TReplayAlarms::acRepeated ? ", event " + std::to_string(firing.AlarmCount)
                                                    : "") +
        ")";
  }
  text += ": " + Printable(ActionText(*firing.Rule)) + "\n";
  for (const auto& [label, value] : firing.Texts) {
    const std::string head = "    " + label + ": ";
    // Each label and value goes on its own line, with a multi-line value indented to start under
    // its first character.
    text += head + Indented(PrintableLines(value), head.size()) + "\n";
  }
  return text;
}

// Groups the misses by reason, in reason-number order, with one line per reason that has any. Each
// line names at most `listed` rules and counts the rest: 7 misses for one reason with listed 5 end
// in " and 2 more".
std::string MissesText(const std::vector<TReplay::TMiss>& misses, size_t listed) {
  // Reason values are used as array indexes, so each must be below kReasonCount.
  std::array<std::vector<const TReplay::TMiss*>, TTrapVerdict::kReasonCount> byReason;
  for (const TReplay::TMiss& miss : misses) {
    byReason[static_cast<size_t>(miss.Reason)].push_back(&miss);
  }
  std::string text;
  for (size_t reason = 0; reason < byReason.size(); ++reason) {
    const auto& rules = byReason[reason];
    if (rules.empty()) {
      continue;
    }
    text += "  not fired, ";
    text += TTrapVerdict::ReasonText(static_cast<TTrapVerdict::TReason>(reason));
    text += ": ";
    for (size_t i = 0; i < rules.size() && i < listed; ++i) {
      text += (i > 0 ? ", " : "") + RuleName(*rules[i]->Rule);
      if (rules[i]->Change != TReplayAlarms::acNone) {
        text += std::string(" (alarm ") + TReplayAlarms::ChangeText(rules[i]->Change) + ")";
      }
    }
    if (rules.size() > listed) {
      text += " and " + std::to_string(rules.size() - listed) + " more";
    }
    text += "\n";
  }
  return text;
}

// Every field, the kind included, goes out as a JSON string; the kind is a word, with "other" for
// unknown kinds.
std::string EventJson(const TRuleData& event) {
  return TJsonObject()
      .Text("kind", KindText(event.Kind))
      .Text("device", event.DeviceName)
      .Text("ip", event.IP)
      .Text("mac", event.MAC)
      .Text("name", event.SensorName)
      .Text("value", event.Value)
      .Text("unit", event.Unit)
      .Text("status", event.State)
      .Json();
}

// Unlike the text form, the alarm object always carries its count, and it is present only when
// AlarmId is not 0.
std::string FiringJson(const TReplay::TFiring& firing) {
  TJsonObject texts;
  for (const auto& [label, value] : firing.Texts) {
    texts.Text(label, value);
  }
  TJsonObject object;
  object.Int("rule", firing.Rule->ID)
      .Text("name", firing.Rule->Name)
      .Int("actionType", firing.Rule->ActionType)
      .Text("action", ActionText(*firing.Rule));
  if (firing.AlarmId != 0) {
    object.Raw("alarm", TJsonObject()
                            .Int("id", firing.AlarmId)
                            .Text("change", TReplayAlarms::ChangeText(firing.Change))
                            .Int("count", firing.AlarmCount)
                            .Json());
  }
  return object.Raw("texts", texts.Json()).Json();
}

// The rules that do not fire, by reason, as rule numbers (a list of a thousand rules stays
// short): [{"reason":"sensor name pattern","rules":[1,2]},...].
std::string MissesJson(const std::vector<TReplay::TMiss>& misses) {
  std::array<std::string, TTrapVerdict::kReasonCount> byReason;
  for (const TReplay::TMiss& miss : misses) {
    std::string& rules = byReason[static_cast<size_t>(miss.Reason)];
    // Each reason collects a comma-separated list of rule numbers, later wrapped in brackets as a
    // JSON array.
    rules += (rules.empty() ? "" : ",") + std::to_string(miss.Rule->ID);
  }
  std::string json = "[";
  for (size_t reason = 0; reason < byReason.size(); ++reason) {
    if (!byReason[reason].empty()) {
      // json.size() > 1 tells whether an element already follows the opening "[", so a comma goes
      // only between elements.
      json +=
          (json.size() > 1 ? "," : "") +
          TJsonObject()
              .Text("reason", TTrapVerdict::ReasonText(static_cast<TTrapVerdict::TReason>(reason)))
              .Raw("rules", "[" + byReason[reason] + "]")
              .Json();
    }
  }
  return json + "]";
}

// What happened to the alarms of rules that did not fire: [{"rule":5,"alarm":"repeated"}].
std::string MissedAlarmsJson(const std::vector<TReplay::TMiss>& misses) {
  // Lists only the misses whose alarm changed; with none the result is "[]".
  std::string json = "[";
  for (const TReplay::TMiss& miss : misses) {
    if (miss.Change != TReplayAlarms::acNone) {
      json +=
          (json.size() > 1 ? "," : "") + TJsonObject()
                                             .Int("rule", miss.Rule->ID)
                                             .Text("alarm", TReplayAlarms::ChangeText(miss.Change))
                                             .Json();
    }
  }
  return json + "]";
}

// Builds a JSON array from `json(item)` for each item, comma-separated; an empty vector gives
// "[]".
template <typename Item, typename Json>
std::string JsonArray(const std::vector<Item>& items, Json json) {
  std::string array = "[";
  for (const Item& item : items) {
    array += (array.size() > 1 ? "," : "") + json(item);
  }
  return array + "]";
}

}  // namespace

// Each datagram adds one to Datagrams and one to exactly one status counter, with SnmpV3 counted
// under NotDeviceTraps; a trap also adds its number of fired rules to Firings. Packets, Skipped
// and the rule counts are not touched here.
void TReplaySummary::Count(const TCaptureReplay::TResult& result) {
  ++Datagrams;
  switch (result.Status) {
    case TOutcome::Trap:
      ++Traps;
      Firings += result.Outcome.Fired.size();
      break;
    case TOutcome::Refused:
      ++Refused;
      break;
    case TOutcome::NotSnmp:
      ++NotSnmp;
      break;
    case TOutcome::NotDeviceTrap:
    case TOutcome::SnmpV3:
      ++NotDeviceTraps;
      break;
  }
}

std::string ReplayText(const TReplayedDatagram& datagram, size_t listed) {
  const TCaptureReplay::TResult& result = *datagram.Result;
  std::string text = "#" + std::to_string(datagram.Number) + " " + TimeText(datagram.Time) +
                     " from " + AddressText(datagram.Address, datagram.Port);
  // A datagram that is no trap gets a single line and no misses, because no rule was asked about
  // it.
  if (result.Status != TOutcome::Trap) {
    return text + ": " + NoTrapText(result) + ", no rule sees it\n";
  }
  text += " " + VersionText(result.Version) + "\n  " + Printable(TrapLogLine(*result.Event)) + "\n";
  for (const TReplay::TFiring& firing : result.Outcome.Fired) {
    text += FiringText(firing);
  }
  // An explicit line stands in for an empty firing list; the misses still follow.
  if (result.Outcome.Fired.empty()) {
    text += "  no rule fires\n";
  }
  return text + MissesText(result.Outcome.Missed, listed);
}

std::string ReplayJson(const TReplayedDatagram& datagram) {
  const TCaptureReplay::TResult& result = *datagram.Result;
  TJsonObject object;
  // Number is cast because the JSON writer takes signed 64-bit integers.
  object.Int("packet", static_cast<int64_t>(datagram.Number))
      .Time("time", datagram.Time)
      .Text("source", AddressText(datagram.Address, datagram.Port));
  if (result.Status != TOutcome::Trap) {
    // PrintableJson is applied to the whole object, after every field is in.
    return PrintableJson(object.Text("result", NoTrapText(result)).Json());
  }
  object.Text("result", "trap")
      .Text("version", VersionText(result.Version))
      .Raw("trap", EventJson(*result.Event))
      .Raw("fired", JsonArray(result.Outcome.Fired, FiringJson))
      .Raw("notFired", MissesJson(result.Outcome.Missed))
      .Raw("alarmsOfNotFired", MissedAlarmsJson(result.Outcome.Missed));
  return PrintableJson(object.Json());
}

// The other-rules note appears only when OtherRules > 0, and the skipped reasons print one line
// each in the map's sorted order; Damage is not part of this text.
std::string SummaryText(const TReplaySummary& s) {
  std::string text = "Replayed " + std::to_string(s.Datagrams) + " datagrams of " +
                     std::to_string(s.Packets) + " packets against " + std::to_string(s.TrapRules) +
                     " trap rules";
  if (s.OtherRules > 0) {
    text += " (" + std::to_string(s.OtherRules) + " other rules take no traps)";
  }
  text += ": " + std::to_string(s.Traps) + " traps, " + std::to_string(s.Firings) +
          " actions would run; " + std::to_string(s.Refused) + " refused, " +
          std::to_string(s.NotSnmp) + " not SNMP, " + std::to_string(s.NotDeviceTraps) +
          " no device trap.\n";
  for (const auto& [reason, count] : s.Skipped) {
    text += "Skipped " + std::to_string(count) + " packets: " + reason + ".\n";
  }
  return text;
}

// Wraps everything in {"summary":{...}}; the "damage" key is present only when Damage is not
// empty.
std::string SummaryJson(const TReplaySummary& s) {
  TJsonObject skipped;
  for (const auto& [reason, count] : s.Skipped) {
    skipped.Int(reason, static_cast<int64_t>(count));
  }
  TJsonObject summary;
  summary.Int("packets", static_cast<int64_t>(s.Packets))
      .Int("datagrams", static_cast<int64_t>(s.Datagrams))
      .Int("traps", static_cast<int64_t>(s.Traps))
      .Int("firings", static_cast<int64_t>(s.Firings))
      .Int("refused", static_cast<int64_t>(s.Refused))
      .Int("notSnmp", static_cast<int64_t>(s.NotSnmp))
      .Int("notDeviceTraps", static_cast<int64_t>(s.NotDeviceTraps))
      .Int("trapRules", static_cast<int64_t>(s.TrapRules))
      .Int("otherRules", static_cast<int64_t>(s.OtherRules))
      .Raw("skipped", skipped.Json());
  if (!s.Damage.empty()) {
    summary.Text("damage", s.Damage);
  }
  return TJsonObject().Raw("summary", summary.Json()).Json();
}

}  // namespace korvane
