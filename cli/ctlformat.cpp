/*
 * Turns what the service reports (settings, events, alarms, mutes, trap boxes, test answers) into
 * terminal text, either as aligned tables and single lines or as compact JSON. Text from outside
 * goes through EscapeControls, either whole (Printable) or line by line (PrintableLines, which
 * keeps the line breaks). JSON goes through PrintableJson, which escapes the C1 controls and DEL
 * that QJsonDocument leaves raw. The list formatters build a header row plus one row per item and
 * pass them to TableText for padding. Times print through DateTimeText or LocalTimeText, and a
 * zero time prints as "-".
 */
#include "ctlformat.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>

#include "alarm.h"
#include "controltext.h"
#include "datetime.h"
#include "global.h"
#include "globalfield.h"
#include "jsontext.h"
#include "mutelist.h"
#include "recordtypes.h"
#include "ruledata.h"
#include "testrespdata.h"
#include "trapbox.h"

namespace korvane {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Serialises on one line, then escapes the control bytes the JSON writer leaves unescaped.
std::string Compact(const QJsonObject& object) {
  return PrintableJson(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

}  // namespace

std::string Printable(const std::string& text) {
  return EscapeControls(text);
}

// Escapes each line on its own and puts the '\n' back, so line breaks survive while other control
// characters are escaped. "a\nb\n" becomes escape("a") + "\n" + escape("b") + "\n". A trailing
// newline ends the loop without an empty piece, and empty text gives empty text.
std::string PrintableLines(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const size_t stop = end == std::string::npos ? text.size() : end;
    out += EscapeControls(std::string_view(text).substr(at, stop - at));
    if (end == std::string::npos) {
      break;
    }
    out += '\n';
    at = end + 1;
  }
  return out;
}

std::string PrintableJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<uint8_t>(json[i]);
    // At the last byte `next` is 0, so a trailing lone 0xC2 is copied as it is.
    const auto next = i + 1 < json.size() ? static_cast<uint8_t>(json[i + 1]) : 0;
    const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (c1 || byte == 0x7F) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c1 ? next : byte));
      out += escaped;
      // Skips the second byte of the pair, which is already written as the escape.
      i += c1 ? 1 : 0;
    } else {
      out += json[i];
    }
  }
  return out;
}

// Turns the day-based value into whole seconds since the Unix epoch, rounding to the nearest
// second, and formats it as UTC, so no local offset is applied a second time.
std::string DateTimeText(double dateTime) {
  // The record holds local time already: shown as it stands, without a zone shift.
  const auto seconds =
      static_cast<qint64>(std::llround((dateTime - kUnixEpochDateTime) * kSecondsPerDay));
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

// Anything outside 1..3, including 0 and negatives, prints "Unknown".
std::string PingText(int32_t state) {
  switch (state) {
    case 1:
      return "Disabled";
    case 2:
      return "OK";
    case 3:
      return "Not Reachable";
    default:
      return "Unknown";
  }
}

// Result 0 counts as success for every action type. For output actions the current state is shown
// too: -1 as "-", 0 as Off, any other value as On. A Result other than -2, -1 or 0 is shown raw,
// so 5 gives "Test result 5".
std::string TestResultText(int32_t actionType, const TTestRespData& answer) {
  const bool ok = answer.Result == 0;
  switch (actionType) {
    case atOut: {
      const std::string value = answer.OutputState == -1  ? "-"
                                : answer.OutputState == 0 ? "Off (0)"
                                                          : "On (1)";
      const std::string result = answer.Result == -2   ? "Manual control not allowed"
                                 : answer.Result == -1 ? "Test failed"
                                 : answer.Result == 0
                                     ? "Test successful"
                                     : "Test result " + std::to_string(answer.Result);
      return "Current Value: " + value + "\nTest Result: " + result;
    }
    case atRun:
      return ok ? "Program launched successfully"
                : "Executing program failed! Check LOG messages for details.";
    case atLocalSMS:
      return ok ? "Testing SMS sent. The message was forwarded to 'Velmar-SMS Send' application "
                  "to send it."
                : "Sending SMS failed! Check LOG messages for details.";
    case atSoapSMS:
      return ok ? "Testing SMS sent. The message was forwarded to Tessaro to send it."
                : "Sending SMS failed! Check LOG messages for details.";
    case atEmail:
      return ok ? "Testing e-mail sent. The message was forwarded to 'mailsend1.15b5.exe' "
                  "application to send it."
                : "Sending e-mail message failed! Check LOG messages for details.";
    default:
      return ok ? "Test successful" : "Test failed";
  }
}

// Works in two passes. The first finds the widest cell of each column across rows of any length.
// The second pads every cell except a row's last to that width plus two spaces, so rows carry no
// trailing blanks. With cells "ID" and "12345" in one column, "ID" gets 5 spaces.
std::string TableText(const std::vector<std::vector<std::string>>& rows) {
  // Widths in characters, not bytes: names may hold umlauts.
  const auto width = [](const std::string& cell) { return static_cast<size_t>(Q(cell).size()); };
  std::vector<size_t> widths;
  for (const auto& cells : rows) {
    widths.resize(std::max(widths.size(), cells.size()), 0);
    for (size_t i = 0; i < cells.size(); ++i) {
      widths[i] = std::max(widths[i], width(cells[i]));
    }
  }
  std::string text;
  for (const auto& cells : rows) {
    for (size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) {
        text += std::string(widths[i] - width(cells[i]) + 2, ' ');
      }
    }
    text += '\n';
  }
  return text;
}

// Secret fields are never printed. In JSON, int32 members go in as numbers and every other field
// as its text. Otherwise each field gives one key=value line with the value escaped.
std::string SettingsText(const TGlobal& global, bool json) {
  QJsonObject object;
  std::string lines;
  for (const TGlobalField& field : TGlobalField::All()) {
    if (field.Secret) {
      continue;
    }
    const std::string value = field.Text(global);
    // The field's Member variant says whether it points at an int32 member; get_if yields null for
    // any other kind.
    if (const auto* number = std::get_if<int32_t TGlobal::*>(&field.Member); json && number) {
      object.insert(QString::fromLatin1(field.Key), global.**number);
    } else if (json) {
      object.insert(QString::fromLatin1(field.Key), Q(value));
    } else {
      lines += std::string(field.Key) + "=" + Printable(value) + "\n";
    }
  }
  return json ? Compact(object) + "\n" : lines;
}

// Without JSON this is one line with no trailing newline. The sensor part appears when either name
// is set, and the unit only follows a non-empty value. The whole line is escaped once because
// every field comes from the event.
std::string EventText(int32_t ruleId, const TRuleData& event, bool json) {
  const std::string time = DateTimeText(event.Time);
  if (json) {
    return Compact(QJsonObject{{"time", Q(time)},
                               {"rule", ruleId},
                               {"ruleName", Q(event.RuleName)},
                               {"source", event.Source},
                               {"kind", event.Kind},
                               {"sensor", Q(event.SensorName)},
                               {"device", Q(event.DeviceName)},
                               {"ip", Q(event.IP)},
                               {"mac", Q(event.MAC)},
                               {"state", Q(event.State)},
                               {"value", Q(event.Value)},
                               {"unit", Q(event.Unit)},
                               {"message", Q(event.Message)}});
  }
  std::string line =
      time + "  rule " + std::to_string(ruleId) + " \"" + event.RuleName + "\": " + event.State;
  if (!event.SensorName.empty() || !event.DeviceName.empty()) {
    line += "  " + event.SensorName + " on " + event.DeviceName + " (" + event.IP + ")";
  }
  if (!event.Value.empty()) {
    line += " = " + event.Value + (event.Unit.empty() ? "" : " " + event.Unit);
  }
  return Printable(line + "  " + event.Message);
}

namespace {

std::string TimeOrDash(double unixSeconds) {
  return unixSeconds != 0.0 ? LocalTimeText(unixSeconds) : "-";
}

std::string AckText(const TAlarm& alarm) {
  if (!alarm.IsAcknowledged()) {
    return "-";
  }
  return alarm.AckBy +
         (alarm.AckUntil != 0.0 ? " until " + LocalTimeText(alarm.AckUntil) : " until clear");
}

// Joins each item's JSON with commas. `text.size() > 1` is false only before the first item, since
// text starts as "[". An empty vector gives "[]\n".
template <typename Item, typename Json>
std::string JsonArray(const std::vector<Item>& items, Json json) {
  std::string text = "[";
  for (const auto& item : items) {
    text += (text.size() > 1 ? "," : "") + json(item);
  }
  return text + "]\n";
}

// Open or cleared, and how when a poll did it.
std::string AlarmStateText(const TAlarm& alarm) {
  if (alarm.IsOpen()) {
    return alarm.RaisedBy == "poll" ? "open, raised by poll" : "open";
  }
  return alarm.ClearedBy == "poll" ? "cleared by poll" : "cleared";
}

// A rule's number and name, or the name of one of the service's own alarms.
std::string AlarmRuleText(const TAlarm& alarm, bool quoted) {
  const std::string name = quoted ? "\"" + alarm.RuleName + "\"" : alarm.RuleName;
  return alarm.Kind == akRule ? (quoted ? "rule " : "") + std::to_string(alarm.RuleID) + " " + name
                              : name;
}

}  // namespace

// JSON output lists every alarm, even when the list is empty. The device column falls back to the
// bare IP when there is no device name.
std::string AlarmsText(const std::vector<const TAlarm*>& alarms, bool json) {
  if (json) {
    return JsonArray(alarms, [](const TAlarm* alarm) { return alarm->Json(); });
  }
  if (alarms.empty()) {
    return "No alarms.\n";
  }
  std::vector<std::vector<std::string>> rows = {{"ID", "State", "Rule", "Device", "Source", "Value",
                                                 "First seen", "Last seen", "Count",
                                                 "Acknowledged"}};
  for (const TAlarm* alarm : alarms) {
    const std::string device =
        alarm->DeviceName.empty() ? alarm->IP : alarm->DeviceName + " (" + alarm->IP + ")";
    rows.push_back({std::to_string(alarm->ID), AlarmStateText(*alarm), AlarmRuleText(*alarm, false),
                    device, alarm->Source,
                    alarm->Value + (alarm->Unit.empty() ? "" : " " + alarm->Unit),
                    TimeOrDash(alarm->FirstSeen), TimeOrDash(alarm->LastSeen),
                    std::to_string(alarm->Count), AckText(*alarm)});
  }
  // Names and values come from the boxes' traps.
  return PrintableLines(TableText(rows));
}

// One line per alarm transition. The acknowledgement part is added only while the alarm is
// acknowledged.
std::string AlarmChangeText(const TAlarm& alarm, bool json) {
  if (json) {
    return alarm.Json();
  }
  return Printable(TimeOrDash(alarm.LastSeen) + "  alarm " + std::to_string(alarm.ID) + " " +
                   TAlarm::TransitionName(alarm.Transition) + ": " + AlarmRuleText(alarm, true) +
                   ", " + alarm.Source + " on " + alarm.IP + " = " + alarm.Value + ", count " +
                   std::to_string(alarm.Count) + ", " + AlarmStateText(alarm) +
                   (alarm.IsAcknowledged() ? ", acknowledged by " + alarm.AckBy : ""));
}

std::string MutesText(const TMuteList& mutes, bool json) {
  if (json) {
    return JsonArray(mutes.Mutes, [](const TAlarmMute& mute) { return mute.Json(); });
  }
  if (mutes.Mutes.empty()) {
    return "No mutes.\n";
  }
  std::vector<std::vector<std::string>> rows = {{"ID", "Mutes", "Until", "By", "Comment"}};
  for (const TAlarmMute& mute : mutes.Mutes) {
    rows.push_back(
        {std::to_string(mute.ID), mute.Target(), LocalTimeText(mute.Until), mute.By, mute.Comment});
  }
  return TableText(rows);
}

namespace {

// Truncates the fraction, then uses the largest unit that divides the value evenly. 7200 gives
// "2h", 90 gives "90s", 0.5 gives "0s".
std::string SecondsText(double seconds) {
  const auto whole = static_cast<long long>(seconds);
  if (whole >= 86400 && whole % 86400 == 0) {
    return std::to_string(whole / 86400) + "d";
  }
  if (whole >= 3600 && whole % 3600 == 0) {
    return std::to_string(whole / 3600) + "h";
  }
  if (whole >= 60 && whole % 60 == 0) {
    return std::to_string(whole / 60) + "m";
  }
  return std::to_string(whole) + "s";
}

// A zero or negative silence in force prints "off". When the box uses the default setting, the
// value in force is wrapped, e.g. "default (1h)".
std::string SilenceText(const TTrapBox& box) {
  const std::string inForce = box.SilenceInForce > 0 ? SecondsText(box.SilenceInForce) : "off";
  return box.Silence == TTrapBox::kDefaultSilence ? "default (" + inForce + ")" : inForce;
}

}  // namespace

// Zero gaps and unset times print "-", and a port of zero or less prints "auto".
std::string BoxesText(const std::vector<TTrapBox>& boxes, bool json) {
  if (json) {
    return JsonArray(boxes, [](const TTrapBox& box) { return box.Json(); });
  }
  if (boxes.empty()) {
    return "No boxes.\n";
  }
  std::vector<std::vector<std::string>> rows = {{"Address", "Device", "Last trap", "Traps",
                                                 "Longest gap", "Silence", "Web port", "State",
                                                 "Last poll", "Result"}};
  for (const TTrapBox& box : boxes) {
    rows.push_back({box.Address, box.DeviceName.empty() ? "-" : box.DeviceName,
                    TimeOrDash(box.LastTrap), std::to_string(box.Traps),
                    box.LongestGap > 0.0 ? SecondsText(box.LongestGap) : "-", SilenceText(box),
                    box.Port > 0 ? std::to_string(box.Port) : "auto",
                    TTrapBox::StateName(box.State), TimeOrDash(box.LastCheck),
                    box.CheckResult.empty() ? "-" : box.CheckResult});
  }
  return PrintableLines(TableText(rows));
}

}  // namespace korvane
