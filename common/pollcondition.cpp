/*
 * Adds the poll schedule, confirmation delay, device list, edge filter and RefActiv to the
 * condition fields of TCustCondition. The binary form is the base class's items followed by this
 * level's items, both for reading and for writing. StoreXml writes the base class's children and
 * then its own. NextPoll and ThreadId are never stored.
 */
#include "pollcondition.h"

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TPollCondition::TPollCondition(TRule* rule, int32_t conditionType, int recordType)
    : TCustCondition(rule, conditionType, recordType) {
  // RefActiv starts at 0, the same default LoadXml uses.
  RefActiv = 0;
}

template <class Self, class Cursor>
Cursor& TPollCondition::Items(Self& self, Cursor& cursor) {
  // Header(self) writes or checks a second header item for this class level. The order of the
  // calls below is the binary format, so inserting or reordering one breaks every stored record.
  return cursor.Header(self)
      .Int(self.Period)
      .Int(self.DelayValue)
      .Int(self.DelayUnit)
      .Int(self.Periodical)
      .Record(self.DevList)
      .Int(self.Edge)
      .Int(self.RefActiv);
}

int TPollCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base class reads first; Consumed starts this reader after the bytes it took.
  return Items(*this, in.Consumed(TCustCondition::ReadBinary(data, length))).Result();
}

int TPollCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  // Written places this level's items right after the base class's bytes in the same buffer.
  return Items(*this, out.Written(TCustCondition::WriteBinary(buffer, capacity))).Result();
}

int TPollCondition::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;  // no element: the condition keeps its defaults
  }
  // Each default matches the member's initial value, so a missing child leaves the value the
  // constructor gave.
  XmlReadInt(element, "Period", 2, Period);
  XmlReadInt(element, "DelayValue", 15, DelayValue);
  XmlReadInt(element, "DelayUnit", 0, DelayUnit);
  XmlReadInt(element, "Periodical", 0, Periodical);
  // The child may be missing; DevList.LoadXml is then given a null node.
  DevList.LoadXml(element.child("DevList"));
  XmlReadInt(element, "Edge", 3, Edge);
  XmlReadInt(element, "RefActiv", 0, RefActiv);
  return 0;
}

pugi::xml_node TPollCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustCondition::StoreXml(parent, name);
  XmlWriteInt(element, "Period", Period);
  XmlWriteInt(element, "DelayValue", DelayValue);
  XmlWriteInt(element, "DelayUnit", DelayUnit);
  XmlWriteInt(element, "Periodical", Periodical);
  DevList.StoreXml(element, "DevList");
  XmlWriteInt(element, "Edge", Edge);
  XmlWriteInt(element, "RefActiv", RefActiv);
  return element;
}

}  // namespace korvane
