/*
 * Implements the cold-start condition. Judge accepts only cold-start events that came from a trap
 * and whose sender address matches the IP pattern. Process reports each accepted event to the rule
 * with its action wanted. TrapSignature lets the engine filter by kind bit and by the pattern's
 * literal prefix. The binary record appends a header and IP after the base record, and the XML
 * adds only IP.
 */
#include "devcondition.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"

namespace korvane {

TDevCondition::TDevCondition(TRule* rule) : TCustomAlertCondition(rule, ctDevice, rtDevCondition) {}

int TDevCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return in.Consumed(TCustomAlertCondition::ReadBinary(data, length))
      .Header(*this)
      .Str(IP)
      .Result();
}

int TDevCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return out.Written(TCustomAlertCondition::WriteBinary(buffer, capacity))
      .Header(*this)
      .Str(IP)
      .Result();
}

void TDevCondition::Process(TRuleData& event) {
  // A power-up is no alarm: the rule runs its action for every one it matches.
  if (Judge(event).Reported) {
    // -1 marks the event as carrying no alarm state, which matches the comment above.
    event.AlarmState = -1;
    Rule()->Report(event, true);
  }
}

TTrapVerdict TDevCondition::Judge(const TRuleData& event) const {
  TTrapVerdict verdict;
  // The kind is checked first: any event that is not a trapped cold start yields trKind, and a
  // cold start from a non-matching address yields trIP.
  if (event.Source != esTrap || event.Kind != ekColdStart) {
    verdict.Reason = TTrapVerdict::trKind;
  } else if (!Prepared(ipPattern_, IP).Matches(event.IP)) {
    verdict.Reason = TTrapVerdict::trIP;
  } else {
    verdict.Reported = true;
    verdict.ActionWanted = true;
    verdict.Reason = TTrapVerdict::trNone;
  }
  return verdict;
}

TTrapSignature TDevCondition::TrapSignature() const {
  TTrapSignature signature;
  // The signature has one bit per event kind, and only ekColdStart is set.
  signature.Kinds = 1u << ekColdStart;
  signature.Prefixes[TTrapSignature::tfIP] = TPattern(IP).LiteralPrefix();
  return signature;
}

int TDevCondition::LoadXml(const pugi::xml_node& element) {
  // Without an element, IP keeps "<Enter IP address>".
  if (element) {
    XmlReadText(element, "IP", "", IP);
  }
  return 0;
}

pugi::xml_node TDevCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustomAlertCondition::StoreXml(parent, name);
  XmlWriteText(element, "IP", IP);
  return element;
}

}  // namespace korvane
