/*
 * Persists the value watchdog in two forms. The binary form is the poll condition's record
 * followed by SensID, Compare and Value. The XML form writes the same three values into the
 * element that the poll condition writes. CurrentValue and the name fields are in neither form.
 */
#include "valwdcondition.h"

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TValWDCondition::TValWDCondition(TRule* rule) : TPollCondition(rule, ctValWD, rtValWDCondition) {}

template <class Self, class Cursor>
Cursor& TValWDCondition::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Int(self.SensID).Int(self.Compare).Double(self.Value);
}

int TValWDCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The poll condition's part comes first. Its result is passed to Consumed, so the three items
  // here are read after that part of the same bytes.
  return Items(*this, in.Consumed(TPollCondition::ReadBinary(data, length))).Result();
}

int TValWDCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  // Written the same way: the base part first, then this class's items after what it wrote.
  return Items(*this, out.Written(TPollCondition::WriteBinary(buffer, capacity))).Result();
}

int TValWDCondition::LoadXml(const pugi::xml_node& element) {
  // A null element changes no field and still returns 0.
  if (!element) {
    return 0;
  }
  // The base fields are read first, into the same object, before the watchdog's own values.
  TPollCondition::LoadXml(element);
  XmlReadInt(element, "SensID", 0, SensID);
  XmlReadInt(element, "Compare", 0, Compare);
  XmlReadDouble(element, "Value", 0.0, Value);
  return 0;
}

pugi::xml_node TValWDCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPollCondition::StoreXml(parent, name);
  XmlWriteInt(element, "SensID", SensID);
  XmlWriteInt(element, "Compare", Compare);
  XmlWriteDouble(element, "Value", Value);
  return element;
}

}  // namespace korvane
