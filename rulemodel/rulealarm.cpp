/*
 * Holds a rule's alarm settings and the escalation action that goes with them, and moves both
 * through the binary record and XML. The escalation action is its own TCustAction object, and its
 * class follows EscalationType. So every path that reads a type first puts an action of that type
 * in place, and only then reads that action's settings into it. PollConfirm travels in a nested
 * part that WriteBinary appends only when PollConfirm is not 1.
 */
#include "rulealarm.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "noneaction.h"
#include "recordtypes.h"
#include "rule.h"

namespace korvane {

TRuleAlarm::TRuleAlarm(TRule* rule)
    : TPersist(rtRuleAlarm), rule_(rule), escalation_(TRule::NewAction(atNone, rule)) {}

TRuleAlarm::~TRuleAlarm() = default;

bool TRuleAlarm::InUse() const {
  // An escalation action of no type keeps only its pop-up settings.
  const TCustAction& escalation = *escalation_;
  // True as soon as anything differs from what Reset gives. PollConfirm and the pop-up flag count
  // when they are not 1; the other fields count when they are not 0 or empty.
  return DedupWindow != 0 || AutoClear != 0 || EscalationDelay != 0 || EscalationRepeat != 0 ||
         EscalationType != atNone || PollConfirm != 1 || escalation.PopupEnable != 1 ||
         !escalation.AlarmPopupMsg.empty() || !escalation.NormalPopupMsg.empty();
}

void TRuleAlarm::Reset() {
  DedupWindow = 0;
  AutoClear = 0;
  EscalationDelay = 0;
  EscalationRepeat = 0;
  EscalationType = atNone;
  PollConfirm = 1;
  // A fresh atNone action replaces the old one, so the old escalation's own settings go too, not
  // only its type.
  escalation_ = TRule::NewAction(atNone, rule_);
}

void TRuleAlarm::SetEscalationType(int32_t type) {
  // The same type keeps the existing action and its settings. ReadBinary then overwrites them from
  // the record.
  if (type == EscalationType) {
    return;
  }
  // When NewAction gives no object, both the action and EscalationType stay as they were, so the
  // two always agree.
  if (auto action = TRule::NewAction(type, rule_)) {
    escalation_ = std::move(action);
    EscalationType = type;
  }
}

int TRuleAlarm::ReadBinary(const uint8_t* data, int length) {
  // The escalation action's class must exist before its record is read.
  int32_t settings[5] = {};
  // A throwaway first pass reads the header and the five integers only to learn the type, which is
  // settings[4]. For example, a record with type 3 gets a type-3 action before the second pass
  // hands that action its record.
  TItemReader peek(data, length);
  peek.Header(*this);
  for (int32_t& value : settings) {
    peek.Int(value);
  }
  // A record too short for the header and the five integers fails here, before the action is
  // replaced.
  if (peek.Result() < 0) {
    return -1;
  }
  SetEscalationType(settings[4]);
  // WriteBinary omits the poll part exactly when PollConfirm is 1, so a record without that part
  // means 1.
  PollConfirm = 1;  // unless the appended part says otherwise
  // The second pass starts again from the beginning of the data. Reading EscalationType once more
  // gives the value already matched above.
  TItemReader in(data, length);
  return in.Header(*this)
      .Int(DedupWindow)
      .Int(AutoClear)
      .Int(EscalationDelay)
      .Int(EscalationRepeat)
      .Int(EscalationType)
      .Record(*escalation_)
      .Optional(pollPart_)
      .Result();
}

int TRuleAlarm::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return out.Header(*this)
      .Int(DedupWindow)
      .Int(AutoClear)
      .Int(EscalationDelay)
      .Int(EscalationRepeat)
      .Int(EscalationType)
      .Record(*escalation_)
      .Optional(pollPart_, PollConfirm != 1)
      .Result();
}

int TRuleAlarm::TPollPart::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The part reads and writes the owner's PollConfirm directly; it has no field of its own.
  return in.Header(*this).Int(owner_.PollConfirm).Result();
}

int TRuleAlarm::TPollPart::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return out.Header(*this).Int(owner_.PollConfirm).Result();
}

int TRuleAlarm::LoadXml(const pugi::xml_node& element) {
  // Reset first, so that elements missing from the XML take their defaults.
  Reset();
  int32_t type = atNone;
  XmlReadInt(element, "EscalationType", atNone, type);
  // The type is switched before the Escalation element is loaded into the action.
  SetEscalationType(type);
  XmlReadInt(element, "DedupWindow", 0, DedupWindow);
  XmlReadInt(element, "AutoClear", 0, AutoClear);
  XmlReadInt(element, "EscalationDelay", 0, EscalationDelay);
  XmlReadInt(element, "EscalationRepeat", 0, EscalationRepeat);
  XmlReadInt(element, "PollConfirm", 1, PollConfirm);
  // The result is the escalation action's LoadXml result. Reading the alarm's own elements returns
  // no error here.
  return escalation_->LoadXml(element ? element.child("Escalation") : pugi::xml_node());
}

pugi::xml_node TRuleAlarm::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "DedupWindow", DedupWindow);
  XmlWriteInt(element, "AutoClear", AutoClear);
  XmlWriteInt(element, "EscalationDelay", EscalationDelay);
  XmlWriteInt(element, "EscalationRepeat", EscalationRepeat);
  XmlWriteInt(element, "EscalationType", EscalationType);
  escalation_->StoreXml(element, "Escalation");
  XmlWriteInt(element, "PollConfirm", PollConfirm);
  return element;
}

}  // namespace korvane
