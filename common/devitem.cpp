/*
 * Stores a device item (IP, port and status text) as a binary record and as XML; both constructors
 * fix the record type to rtDevItem. Both binary directions go through the shared Items template,
 * so the field order is defined once.
 */
#include "devitem.h"

#include <utility>

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TDevItem::TDevItem() : TPersist(rtDevItem) {}

// Alarm is set only here: Items and the XML methods neither read nor write it, so it is lost after
// a store and load.
TDevItem::TDevItem(std::string ip, int32_t alarm, int32_t port)
    : TPersist(rtDevItem), IP(std::move(ip)), Port(port), Alarm(alarm) {}

template <class Self, class Cursor>
Cursor& TDevItem::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Str(self.IP).Int(self.Port).Str(self.SrcStatus);
}

int TDevItem::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TDevItem::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

// Unlike TCustAction::LoadXml, this does not test the element before reading from it.
int TDevItem::LoadXml(const pugi::xml_node& element) {
  XmlReadText(element, "IP", "", IP);
  XmlReadInt(element, "Port", 0, Port);
  XmlReadText(element, "SrcStatus", "", SrcStatus);
  return 0;
}

pugi::xml_node TDevItem::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteText(element, "IP", IP);
  XmlWriteInt(element, "Port", Port);
  XmlWriteText(element, "SrcStatus", SrcStatus);
  return element;
}

}  // namespace korvane
