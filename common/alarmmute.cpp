/*
 * Serialises a mute to binary, XML and JSON and decides which alarms it silences. A mute names
 * either one rule (RuleID non-zero) or a device address pattern. Mutes, Json and Target all test
 * RuleID first, so DevicePattern is ignored whenever a rule is set.
 */
#include "alarmmute.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "jsontext.h"
#include "pattern.h"
#include "recordtypes.h"

namespace korvane {

TAlarmMute::TAlarmMute() : TPersist(rtAlarmMute) {}

template <class Self, class Cursor>
Cursor& TAlarmMute::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Int(self.ID)
      .Int(self.RuleID)
      .Str(self.DevicePattern)
      .Str(self.Comment)
      .Str(self.By)
      .Double(self.Created)
      .Double(self.Until);
}

int TAlarmMute::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TAlarmMute::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

int TAlarmMute::LoadXml(const pugi::xml_node& element) {
  XmlReadInt(element, "ID", 0, ID);
  XmlReadInt(element, "RuleID", 0, RuleID);
  XmlReadText(element, "DevicePattern", "", DevicePattern);
  XmlReadText(element, "Comment", "", Comment);
  XmlReadText(element, "By", "", By);
  XmlReadDouble(element, "Created", 0.0, Created);
  XmlReadDouble(element, "Until", 0.0, Until);
  return ID > 0 ? 0 : -1;
}

pugi::xml_node TAlarmMute::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "ID", ID);
  XmlWriteInt(element, "RuleID", RuleID);
  XmlWriteText(element, "DevicePattern", DevicePattern);
  XmlWriteText(element, "Comment", Comment);
  XmlWriteText(element, "By", By);
  XmlWriteDouble(element, "Created", Created);
  XmlWriteDouble(element, "Until", Until);
  return element;
}

// The object carries either "rule" or "device", never both.
std::string TAlarmMute::Json() const {
  TJsonObject json;
  json.Int("id", ID);
  if (RuleID != 0) {
    json.Int("rule", RuleID);
  } else {
    json.Text("device", DevicePattern);
  }
  return json.Text("comment", Comment)
      .Text("by", By)
      .Time("created", Created)
      .Time("until", Until)
      .Json();
}

// A rule mute matches on the rule alone, whatever the device address.
bool TAlarmMute::Mutes(int32_t ruleId, std::string_view ip) const {
  if (RuleID != 0) {
    return RuleID == ruleId;
  }
  const TPattern pattern(DevicePattern);
  if (pattern.Matches(ip)) {
    return true;
  }
  const size_t colon = ip.rfind(':');
  return colon != std::string_view::npos && ip.find(':') == colon &&
         pattern.Matches(ip.substr(0, colon));
}

std::string TAlarmMute::Target() const {
  return RuleID != 0 ? "rule " + std::to_string(RuleID) : "device " + DevicePattern;
}

}  // namespace korvane
