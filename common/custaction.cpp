/*
 * Reads and writes the pop-up settings of a rule action as a binary record and as an XML element.
 * Both binary directions share one Items template, so the order (header, PopupEnable,
 * AlarmPopupMsg, NormalPopupMsg) is stated once and reading and writing stay in step.
 */
#include "custaction.h"

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

TCustAction::TCustAction(TRule* rule, int32_t actionType, int recordType)
    : TPersist(recordType), kind_(actionType), rule_(rule) {}

template <class Self, class Cursor>
Cursor& TCustAction::Items(Self& self, Cursor& cursor) {
  // Self is const when writing and non-const when reading, and the cursor type decides whether the
  // fields are filled or emitted.
  return cursor.Header(self).Int(self.PopupEnable).Str(self.AlarmPopupMsg).Str(self.NormalPopupMsg);
}

int TCustAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TCustAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

int TCustAction::LoadXml(const pugi::xml_node& element) {
  if (!element) {
    return 0;  // no element: the action keeps its defaults
  }
  // The fallback values here match the field initialisers, 1 and empty texts.
  XmlReadInt(element, "PopupEnable", 1, PopupEnable);
  XmlReadText(element, "AlarmPopupMsg", "", AlarmPopupMsg);
  XmlReadText(element, "NormalPopupMsg", "", NormalPopupMsg);
  return 0;
}

pugi::xml_node TCustAction::StoreXml(pugi::xml_node parent, const char* name) const {
  // The base class creates the element; these fields are then added to the element it returns.
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "PopupEnable", PopupEnable);
  XmlWriteText(element, "AlarmPopupMsg", AlarmPopupMsg);
  XmlWriteText(element, "NormalPopupMsg", NormalPopupMsg);
  return element;
}

}  // namespace korvane
