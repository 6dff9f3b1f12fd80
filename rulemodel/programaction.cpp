/*
 * Reads, writes and describes the program path and parameters of the actions that start a program.
 * In both the binary record and the XML element, the base action's fields come first, followed by
 * Cmd and then Params.
 */
#include "programaction.h"

#include "itemreader.h"
#include "itemwriter.h"

namespace korvane {

int TProgramAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The base action reads its part of the record first, and Consumed resumes after it. Cmd and
  // Params therefore follow the base fields in the same order that WriteBinary writes them.
  return in.Consumed(TCustAction::ReadBinary(data, length))
      .Header(*this)
      .Str(Cmd)
      .Str(Params)
      .Result();
}

int TProgramAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return out.Written(TCustAction::WriteBinary(buffer, capacity))
      .Header(*this)
      .Str(Cmd)
      .Str(Params)
      .Result();
}

int TProgramAction::LoadXml(const pugi::xml_node& element) {
  // A missing element leaves every field as it was and still returns 0, so a rule without an
  // Action child loads without error.
  if (element) {
    TCustAction::LoadXml(element);
    XmlReadText(element, "Cmd", "", Cmd);
    XmlReadText(element, "Params", "", Params);
  }
  return 0;
}

pugi::xml_node TProgramAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "Cmd", Cmd);
  XmlWriteText(element, "Params", Params);
  return element;
}

void TProgramAction::DescribeAct(const TRuleData& /*event*/, TActionTexts& texts) const {
  texts.emplace_back("program", Cmd);
  texts.emplace_back("parameters", Params);
}

}  // namespace korvane
