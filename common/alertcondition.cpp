/*
 * Stores an alert condition's own fields after those of its base condition: appended to the base's
 * bytes in binary, and added to the base's element in XML.
 */
#include "alertcondition.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TAlertCondition::TAlertCondition(TRule* rule)
    : TCustomAlertCondition(rule, ctAlert, rtAlertCondition) {}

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

// The base part is read first, and this reader is placed after the bytes it consumed, so this
// condition's items follow the base's in the record.
int TAlertCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in.Consumed(TCustomAlertCondition::ReadBinary(data, length))).Result();
}

int TAlertCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustomAlertCondition::WriteBinary(buffer, capacity))).Result();
}

// Only this condition's own fields are read here, and failure is never reported. Missing children
// take defaults such as Edge 3 and RangeValue 35.0.
int TAlertCondition::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;  // no element: the condition keeps its defaults
  }
  XmlReadInt(element, "Edge", 3, Edge);
  XmlReadDouble(element, "RangeValue", 35.0, RangeValue);
  XmlReadInt(element, "Range", 0, Range);
  XmlReadText(element, "SensName", "", SensName);
  XmlReadText(element, "DevName", "", DevName);
  XmlReadText(element, "MAC", "", MAC);
  XmlReadText(element, "IP", "", IP);
  return 0;
}

// The base creates the element and writes its part, and these fields are then added to the same
// element.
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
