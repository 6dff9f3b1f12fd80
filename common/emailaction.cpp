/*
 * Stores an e-mail action's recipients, subject and body on top of the data of its TCustAction
 * base, as a binary record and as XML. In binary, a header and the five texts follow the base's
 * record in the order Items gives. In XML, each text becomes a child of the element the base
 * creates.
 */
#include "emailaction.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TEmailAction::TEmailAction(TRule* rule) : TCustAction(rule, atEmail, rtEmailAction) {}

template <class Self, class Cursor>
Cursor& TEmailAction::Items(Self& self, Cursor& cursor) {
  // To, Cc, Bcc, Subj, Body is the binary order for both reading and writing; swapping two would
  // misplace them in existing records.
  return cursor.Header(self).Str(self.To).Str(self.Cc).Str(self.Bcc).Str(self.Subj).Str(self.Body);
}

int TEmailAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base's result is handed to Consumed so that this class's header and texts are read after
  // the base's part.
  return Items(*this, in.Consumed(TCustAction::ReadBinary(data, length))).Result();
}

int TEmailAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustAction::WriteBinary(buffer, capacity))).Result();
}

int TEmailAction::LoadXml(const pugi::xml_node& element) {
  // A missing element changes nothing and reports 0.
  if (!element) {
    return 0;
  }
  // The base's result is not checked; LoadXml returns 0 either way.
  TCustAction::LoadXml(element);
  XmlReadText(element, "To", "", To);
  XmlReadText(element, "Cc", "", Cc);
  XmlReadText(element, "Bcc", "", Bcc);
  XmlReadText(element, "Subj", "", Subj);
  XmlReadText(element, "Body", "", Body);
  return 0;
}

pugi::xml_node TEmailAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "To", To);
  XmlWriteText(element, "Cc", Cc);
  XmlWriteText(element, "Bcc", Bcc);
  XmlWriteText(element, "Subj", Subj);
  XmlWriteText(element, "Body", Body);
  return element;
}

}  // namespace korvane
