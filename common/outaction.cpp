/*
 * Holds the settings for switching one relay output and persists them in binary and XML, each form
 * being the TCustAction base's data followed by this action's own fields.
 */
#include "outaction.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TOutAction::TOutAction(TRule* rule) : TCustAction(rule, atOut, rtOutAction) {}

// One template serves both directions: Self is const when writing, and Cursor is TItemReader or
// TItemWriter, so the field order is the same both ways and a field added here changes both forms.
template <class Self, class Cursor>
Cursor& TOutAction::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self)
      .Str(self.IP)
      .Int(self.Port)
      .Int(self.OutID)
      .Int(self.OutValue)
      .Str(self.User)
      .Str(self.Pass);
}

int TOutAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base part is read first; its result, handed to Consumed, places this action's fields after
  // the base's bytes.
  return Items(*this, in.Consumed(TCustAction::ReadBinary(data, length))).Result();
}

int TOutAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustAction::WriteBinary(buffer, capacity))).Result();
}

int TOutAction::LoadXml(const pugi::xml_node& element) {
  // A null element leaves every field as it was.
  if (!element) {
    return 0;
  }
  TCustAction::LoadXml(element);
  // The fallback values passed here (0 and empty) differ from the member initializers (80, 151,
  // 1).
  XmlReadText(element, "IP", "", IP);
  XmlReadInt(element, "Port", 0, Port);
  XmlReadInt(element, "OutID", 0, OutID);
  XmlReadInt(element, "OutValue", 0, OutValue);
  XmlReadText(element, "User", "", User);
  XmlReadText(element, "Pass", "", Pass);
  return 0;
}

pugi::xml_node TOutAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "IP", IP);
  XmlWriteInt(element, "Port", Port);
  XmlWriteInt(element, "OutID", OutID);
  XmlWriteInt(element, "OutValue", OutValue);
  XmlWriteText(element, "User", User);
  XmlWriteText(element, "Pass", Pass);
  return element;
}

}  // namespace korvane
