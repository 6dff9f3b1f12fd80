/*
 * Judges each trap event against four name and address patterns and two filters, reports matching
 * traps to the rule, and saves its settings in binary and XML form. Process calls Judge, which
 * returns the alarm state, whether the event is reported and whether the action is wanted. Process
 * then writes the state into the event and passes it to Rule()->Report. TrapSignature gives the
 * trap kinds and literal prefixes used for pre-selection.
 */
#include "alertcondition.h"

#include <charconv>
#include <cstring>

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {

TAlertCondition::TAlertCondition(TRule* rule)
    : TCustomAlertCondition(rule, ctAlert, rtAlertCondition) {}

// One template serves both directions: Self is const when writing. The item order here is the
// binary layout, so reading and writing stay aligned by construction.
template <class Self, class Cursor>
Cursor& TAlertCondition::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Int(self.Edge)
      .Double(self.RangeValue)
      .Int(self.Range)
      .Str(self.SensName)
      .Str(self.DevName)
      .Str(self.MAC)
      .Str(self.IP);
}

int TAlertCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base class's items come first in the buffer; its byte count is passed on so that this
  // class's items follow them.
  return Items(*this, in.Consumed(TCustomAlertCondition::ReadBinary(data, length))).Result();
}

int TAlertCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustomAlertCondition::WriteBinary(buffer, capacity))).Result();
}

namespace {

// The value text read as a number from its start, as far as it goes; no number reads as 0.
double LeadingNumber(const std::string& text) {
  // Skips leading spaces and one '+', as from_chars accepts neither. For example, "12.5 C" gives
  // 12.5 and "abc" gives 0.
  const char* p = text.c_str();
  while (*p == ' ') {
    ++p;
  }
  if (*p == '+') {
    ++p;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
  return error == std::errc() ? value : 0.0;
}

}  // namespace

void TAlertCondition::Process(TRuleData& event) {
  const TTrapVerdict verdict = Judge(event);
  if (verdict.Reported) {
    event.AlarmState = verdict.AlarmState;
    Rule()->Report(event, verdict.ActionWanted);
  }
}

TTrapVerdict TAlertCondition::Judge(const TRuleData& event) const {
  TTrapVerdict verdict;
  verdict.Reason = TTrapVerdict::trKind;
  // Anything other than a binary or sensor trap stops here, with reason trKind and Reported false.
  if (event.Source != esTrap || (event.Kind != ekBinaryTrap && event.Kind != ekSensorTrap)) {
    return verdict;
  }
  if (SensName.empty() && DevName.empty() && MAC.empty() && IP.empty()) {
    verdict.Reason = TTrapVerdict::trNoPattern;  // a condition that names nothing never fires
    return verdict;
  }
  // The patterns are tried in order, and the first mismatch names the reason. Names are compared
  // lower-cased; MAC and IP are compared as they are.
  if (!Prepared(sensNamePattern_, SensName).Matches(event.LowerSensorName())) {
    verdict.Reason = TTrapVerdict::trSensorName;
  } else if (!Prepared(devNamePattern_, DevName).Matches(event.LowerDeviceName())) {
    verdict.Reason = TTrapVerdict::trDeviceName;
  } else if (!Prepared(macPattern_, MAC).Matches(event.MAC)) {
    verdict.Reason = TTrapVerdict::trMAC;
  } else if (!Prepared(ipPattern_, IP).Matches(event.IP)) {
    verdict.Reason = TTrapVerdict::trIP;
  }
  // If the reason is still trKind, every pattern matched.
  if (verdict.Reason != TTrapVerdict::trKind) {
    return verdict;
  }
  // The alarm table follows the state the box reports, whatever the filters let through: a
  // normal trap closes the alarm even where Edge or Range keep the action from running. An
  // alarm trap outside the range is no alarm of this rule.
  const bool inRange = PassesRange(event);
  const bool onEdge = PassesEdge(event);
  verdict.AlarmState = AlarmStateOf(event);
  // Example: with Range 2, RangeValue 35, value "30" and state "alarm", inRange is false, so
  // nothing is reported. The same trap with state "normal" is reported with AlarmState 0 and
  // ActionWanted false.
  verdict.Reported = verdict.AlarmState != 1 || inRange;
  verdict.ActionWanted = onEdge && inRange;
  verdict.Reason = !onEdge   ? TTrapVerdict::trEdge
                   : inRange ? TTrapVerdict::trNone
                             : TTrapVerdict::trRange;
  return verdict;
}

// The status text decides when it is "alarm" or "normal" in any case. Otherwise a value of
// "normal" or "off" gives 0, and any other value, empty included, gives 1.
int32_t TAlertCondition::AlarmStateOf(const TRuleData& event) {
  const std::string state = LowerAscii(event.State);
  if (state == "alarm" || state == "normal") {
    return state == "alarm" ? 1 : 0;
  }
  const std::string value = LowerAscii(event.Value);
  return value == "normal" || value == "off" ? 0 : 1;
}

TTrapSignature TAlertCondition::TrapSignature() const {
  TTrapSignature signature;
  if (SensName.empty() && DevName.empty() && MAC.empty() && IP.empty()) {
    return signature;
  }
  signature.Kinds = 1u << ekBinaryTrap | 1u << ekSensorTrap;
  signature.Prefixes[TTrapSignature::tfSensorName] = TPattern(SensName).LiteralPrefix();
  signature.Prefixes[TTrapSignature::tfDeviceName] = TPattern(DevName).LiteralPrefix();
  signature.Prefixes[TTrapSignature::tfMAC] = TPattern(MAC).LiteralPrefix();
  signature.Prefixes[TTrapSignature::tfIP] = TPattern(IP).LiteralPrefix();
  return signature;
}

// Edge 0, or any value outside 0..3, never passes.
bool TAlertCondition::PassesEdge(const TRuleData& event) const {
  const std::string value = LowerAscii(event.Value);
  const bool normal = value == "normal" || value == "off";
  return Edge == 3 || (Edge == 2 && normal) || (Edge == 1 && !normal);
}

bool TAlertCondition::PassesRange(const TRuleData& event) const {
  switch (Range) {
    case 0:
      return true;
    case 1:
      return LeadingNumber(event.Value) < RangeValue;
    case 2:
      return LeadingNumber(event.Value) > RangeValue;
    // A Range other than 0, 1 or 2 fails every trap.
    default:
      return false;
  }
}

int TAlertCondition::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;  // no element: the condition keeps its defaults
  }
  // These defaults match the member initialisers except SensName, whose XML default is empty
  // rather than the placeholder.
  XmlReadInt(element, "Edge", 3, Edge);
  XmlReadDouble(element, "RangeValue", 35.0, RangeValue);
  XmlReadInt(element, "Range", 0, Range);
  XmlReadText(element, "SensName", "", SensName);
  XmlReadText(element, "DevName", "", DevName);
  XmlReadText(element, "MAC", "", MAC);
  XmlReadText(element, "IP", "", IP);
  return 0;
}

pugi::xml_node TAlertCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustomAlertCondition::StoreXml(parent, name);
  XmlWriteInt(element, "Edge", Edge);
  XmlWriteDouble(element, "RangeValue", RangeValue);
  XmlWriteInt(element, "Range", Range);
  XmlWriteText(element, "SensName", SensName);
  XmlWriteText(element, "DevName", DevName);
  XmlWriteText(element, "MAC", MAC);
  XmlWriteText(element, "IP", IP);
  return element;
}

}  // namespace korvane
