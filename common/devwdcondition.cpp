/*
 * Stores the device watchdog's four alarm-choice settings after the data of its TPollCondition
 * base, both as a binary record and as XML children. Items names the binary fields once, and
 * reading and writing both walk that list. ThreadFailed and State are not among them, so they are
 * never stored.
 */
#include "devwdcondition.h"

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TDevWDCondition::TDevWDCondition(TRule* rule) : TPollCondition(rule, ctDevWD, rtDevWDCondition) {}

template <class Self, class Cursor>
Cursor& TDevWDCondition::Items(Self& self, Cursor& cursor) {
  // This order is the binary layout for both directions; moving a field shifts where every later
  // field is read.
  return cursor.Header(self)
      .Int(self.DevError)
      .Int(self.SensError)
      .Int(self.OutOfRange)
      .Int(self.InvokeAll);
}

int TDevWDCondition::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base reads its part first, and its result goes to Consumed before this class's header and
  // fields are read from the same data.
  return Items(*this, in.Consumed(TPollCondition::ReadBinary(data, length))).Result();
}

int TDevWDCondition::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TPollCondition::WriteBinary(buffer, capacity))).Result();
}

int TDevWDCondition::LoadXml(const pugi::xml_node& element) {
  // A missing element leaves every field as it was and still reports 0.
  if (!element) {
    return 0;
  }
  // The base's result is ignored, so this method returns 0 whatever the base found.
  TPollCondition::LoadXml(element);
  XmlReadInt(element, "DevError", 0, DevError);
  XmlReadInt(element, "SensError", 0, SensError);
  XmlReadInt(element, "OutOfRange", 0, OutOfRange);
  XmlReadInt(element, "InvokeAll", 0, InvokeAll);
  return 0;
}

pugi::xml_node TDevWDCondition::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPollCondition::StoreXml(parent, name);
  XmlWriteInt(element, "DevError", DevError);
  XmlWriteInt(element, "SensError", SensError);
  XmlWriteInt(element, "OutOfRange", OutOfRange);
  XmlWriteInt(element, "InvokeAll", InvokeAll);
  return element;
}

}  // namespace korvane
