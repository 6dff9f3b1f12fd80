/*
 * Serializes a trap box in three forms. The binary record carries every field through one Items
 * chain that ReadBinary and WriteBinary share. The XML form carries only the learned and set
 * fields. Json builds the listing text, which adds the poll results and turns codes into words.
 */
#include "trapbox.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "jsontext.h"
#include "recordtypes.h"

namespace korvane {

TTrapBox::TTrapBox() : TPersist(rtTrapBox) {}

template <class Self, class Cursor>
Cursor& TTrapBox::Items(Self& self, Cursor& cursor) {
  // This order is the binary layout on both ends, so a field added here moves every item after it,
  // and the reader and writer must agree.
  return cursor.Header(self)
      .Str(self.Address)
      .Str(self.MAC)
      .Str(self.DeviceName)
      .Double(self.FirstHeard)
      .Double(self.LastTrap)
      .Int(self.Traps)
      .Double(self.LongestGap)
      .Int(self.Silence)
      .Int(self.Port)
      .Int(self.State)
      .Int(self.SilenceInForce)
      .Double(self.LastCheck)
      .Str(self.CheckResult);
}

int TTrapBox::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TTrapBox::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

// State, SilenceInForce, LastCheck and CheckResult are not read here, so they keep the values the
// object already held.
int TTrapBox::LoadXml(const pugi::xml_node& element) {
  XmlReadText(element, "Address", "", Address);
  XmlReadText(element, "MAC", "", MAC);
  XmlReadText(element, "DeviceName", "", DeviceName);
  XmlReadDouble(element, "FirstHeard", 0.0, FirstHeard);
  XmlReadDouble(element, "LastTrap", 0.0, LastTrap);
  XmlReadInt(element, "Traps", 0, Traps);
  XmlReadDouble(element, "LongestGap", 0.0, LongestGap);
  XmlReadInt(element, "Silence", kDefaultSilence, Silence);
  XmlReadInt(element, "Port", 0, Port);
  // A box without an address is refused with -1, even though every other field has been read.
  return Address.empty() ? -1 : 0;
}

pugi::xml_node TTrapBox::StoreXml(pugi::xml_node parent, const char* name) const {
  // TPersist::StoreXml creates the element under parent, and the fields are added to it.
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteText(element, "Address", Address);
  XmlWriteText(element, "MAC", MAC);
  XmlWriteText(element, "DeviceName", DeviceName);
  XmlWriteDouble(element, "FirstHeard", FirstHeard);
  XmlWriteDouble(element, "LastTrap", LastTrap);
  XmlWriteInt(element, "Traps", Traps);
  XmlWriteDouble(element, "LongestGap", LongestGap);
  XmlWriteInt(element, "Silence", Silence);
  XmlWriteInt(element, "Port", Port);
  return element;
}

std::string TTrapBox::Json() const {
  TJsonObject json;
  json.Text("address", Address)
      .Text("mac", MAC)
      .Text("device", DeviceName)
      .Time("firstHeard", FirstHeard)
      .Time("lastTrap", LastTrap)
      .Int("traps", Traps)
      .Int("longestGap", static_cast<int64_t>(LongestGap));
  // kDefaultSilence (-1) is shown as the word "default" rather than as the number.
  if (Silence == kDefaultSilence) {
    json.Text("silence", "default");
  } else {
    json.Int("silence", Silence);
  }
  return json.Int("silenceInForce", SilenceInForce)
      .Int("port", Port)
      .Text("state", StateName(State))
      .Time("lastCheck", LastCheck)
      .Text("checkResult", CheckResult)
      .Json();
}

// Any value other than 1 or 2, including an unknown one, reads as "ok".
const char* TTrapBox::StateName(int32_t state) {
  switch (state) {
    case bsTrapPathBroken:
      return "trap path broken";
    case bsUnreachable:
      return "box unreachable";
    default:
      return "ok";
  }
}

}  // namespace korvane
