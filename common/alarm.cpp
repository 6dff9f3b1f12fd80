/*
 * Translates an alarm between the binary record sent to the desktop programs, the XML element of
 * the alarm table and the JSON object of the history. Binary reading and writing share one field
 * list, Items, so both walk the same order. XML names each field and gives a default for a missing
 * one.
 */
#include "alarm.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "jsontext.h"
#include "recordtypes.h"

namespace korvane {

TAlarm::TAlarm() : TPersist(rtAlarm) {}

// One template serves both directions: Self is const when writing, and each cursor call either
// fills or emits its field, so a field added here changes reader and writer at once. The order is
// the record layout, with the appended Kind and RaisedBy last.
template <class Self, class Cursor>
Cursor& TAlarm::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Int(self.ID)
      .Int(self.RuleID)
      .Str(self.RuleName)
      .Str(self.IP)
      .Str(self.MAC)
      .Str(self.DeviceName)
      .Str(self.Source)
      .Int(self.Open)
      .Double(self.FirstSeen)
      .Double(self.LastSeen)
      .Int(self.Count)
      .Str(self.Value)
      .Str(self.Unit)
      .Double(self.ClearedAt)
      .Str(self.ClearedBy)
      .Str(self.AckBy)
      .Double(self.AckAt)
      .Str(self.AckComment)
      .Double(self.AckUntil)
      .Int(self.Escalations)
      .Double(self.EscalatedAt)
      .Int(self.Transition)
      .Int(self.Kind)
      .Str(self.RaisedBy);
}

// Result is the count of bytes the cursor consumed, or negative once any item failed.
int TAlarm::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TAlarm::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

// Missing children take their defaults: Open 1 and Transition alRaised, so a bare element loads as
// an open, freshly raised rule alarm. Without a positive ID it returns -1, though its fields have
// already been read.
int TAlarm::LoadXml(const pugi::xml_node& element) {
  XmlReadInt(element, "ID", 0, ID);
  XmlReadInt(element, "RuleID", 0, RuleID);
  XmlReadText(element, "RuleName", "", RuleName);
  XmlReadText(element, "IP", "", IP);
  XmlReadText(element, "MAC", "", MAC);
  XmlReadText(element, "DeviceName", "", DeviceName);
  XmlReadText(element, "Source", "", Source);
  XmlReadInt(element, "Open", 1, Open);
  XmlReadDouble(element, "FirstSeen", 0.0, FirstSeen);
  XmlReadDouble(element, "LastSeen", 0.0, LastSeen);
  XmlReadInt(element, "Count", 0, Count);
  XmlReadText(element, "Value", "", Value);
  XmlReadText(element, "Unit", "", Unit);
  XmlReadDouble(element, "ClearedAt", 0.0, ClearedAt);
  XmlReadText(element, "ClearedBy", "", ClearedBy);
  XmlReadText(element, "AckBy", "", AckBy);
  XmlReadDouble(element, "AckAt", 0.0, AckAt);
  XmlReadText(element, "AckComment", "", AckComment);
  XmlReadDouble(element, "AckUntil", 0.0, AckUntil);
  XmlReadInt(element, "Escalations", 0, Escalations);
  XmlReadDouble(element, "EscalatedAt", 0.0, EscalatedAt);
  XmlReadInt(element, "Transition", alRaised, Transition);
  XmlReadInt(element, "Kind", akRule, Kind);
  XmlReadText(element, "RaisedBy", "", RaisedBy);
  return ID > 0 ? 0 : -1;
}

// The base StoreXml creates the named element, and the fields go under it with the same names
// LoadXml reads.
pugi::xml_node TAlarm::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "ID", ID);
  XmlWriteInt(element, "RuleID", RuleID);
  XmlWriteText(element, "RuleName", RuleName);
  XmlWriteText(element, "IP", IP);
  XmlWriteText(element, "MAC", MAC);
  XmlWriteText(element, "DeviceName", DeviceName);
  XmlWriteText(element, "Source", Source);
  XmlWriteInt(element, "Open", Open);
  XmlWriteDouble(element, "FirstSeen", FirstSeen);
  XmlWriteDouble(element, "LastSeen", LastSeen);
  XmlWriteInt(element, "Count", Count);
  XmlWriteText(element, "Value", Value);
  XmlWriteText(element, "Unit", Unit);
  XmlWriteDouble(element, "ClearedAt", ClearedAt);
  XmlWriteText(element, "ClearedBy", ClearedBy);
  XmlWriteText(element, "AckBy", AckBy);
  XmlWriteDouble(element, "AckAt", AckAt);
  XmlWriteText(element, "AckComment", AckComment);
  XmlWriteDouble(element, "AckUntil", AckUntil);
  XmlWriteInt(element, "Escalations", Escalations);
  XmlWriteDouble(element, "EscalatedAt", EscalatedAt);
  XmlWriteInt(element, "Transition", Transition);
  XmlWriteInt(element, "Kind", Kind);
  XmlWriteText(element, "RaisedBy", RaisedBy);
  return element;
}

std::string TAlarm::Json(bool brief) const {
  // Brief: what is set, for the history, which has a line for every transition.
  TJsonObject json;
  // In brief form text and time fields are skipped only when empty or 0, while id, rule, open and
  // count are written in every form.
  const auto text = [&](const char* name, const std::string& value) {
    if (!brief || !value.empty()) {
      json.Text(name, value);
    }
  };
  const auto time = [&](const char* name, double value) {
    if (!brief || value != 0.0) {
      json.Time(name, value);
    }
  };
  json.Int("id", ID).Int("rule", RuleID);
  text("ruleName", RuleName);
  // The kind appears only for the service's own alarms, because KindName gives null for akRule and
  // for unknown values.
  if (const char* kind = KindName(Kind)) {
    json.Text("kind", kind);
  }
  text("ip", IP);
  text("mac", MAC);
  text("device", DeviceName);
  text("source", Source);
  json.Bool("open", IsOpen());
  time("firstSeen", FirstSeen);
  time("lastSeen", LastSeen);
  json.Int("count", Count);
  text("raisedBy", RaisedBy);
  text("value", Value);
  text("unit", Unit);
  time("clearedAt", ClearedAt);
  text("clearedBy", ClearedBy);
  // In full form the acknowledgement block is always written, and in brief form only when
  // acknowledged. ackUntil bypasses the time helper, so an acknowledgement until clear (AckUntil
  // 0) still shows its ackUntil in brief form.
  if (!brief || IsAcknowledged()) {
    json.Bool("acknowledged", IsAcknowledged());
    text("ackBy", AckBy);
    time("ackAt", AckAt);
    text("ackComment", AckComment);
    json.Time("ackUntil", AckUntil);
  }
  // Escalation fields appear in brief form only once an escalation has run.
  if (!brief || Escalations != 0) {
    json.Int("escalations", Escalations);
    time("escalatedAt", EscalatedAt);
  }
  if (!brief) {
    json.Text("transition", TransitionName(Transition));
  }
  return json.Json();
}

// Example: with AckUntil 1000 it holds at now 999 but not at 1000. With AckUntil 0 it holds at any
// now while AckBy is set.
bool TAlarm::AckHolds(double now) const {
  if (!IsAcknowledged()) {
    return false;
  }
  return AckUntil == 0.0 || now < AckUntil;
}

// Null for akRule and any unknown kind, which Json takes as "write no kind".
const char* TAlarm::KindName(int32_t kind) {
  switch (kind) {
    case akTrapPath:
      return "trap path broken";
    case akUnreachable:
      return "box unreachable";
    default:
      return nullptr;
  }
}

// An unknown value gives "unknown" rather than null, so the full JSON can always write the
// transition.
const char* TAlarm::TransitionName(int32_t transition) {
  switch (transition) {
    case alRaised:
      return "raised";
    case alRepeated:
      return "repeated";
    case alCleared:
      return "cleared";
    case alAcknowledged:
      return "acknowledged";
    case alAckEnded:
      return "acknowledgement ended";
    case alEscalated:
      return "escalated";
    case alRemoved:
      return "removed";
    default:
      return "unknown";
  }
}

}  // namespace korvane
