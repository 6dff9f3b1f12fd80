/*
 * Stores an SMS action's three numbers and text after the common action fields, and sends one
 * firing's text to each number that is set. Act expands the macros and brackets the sending with
 * BeginSending and EndSending. It leaves the loop over the numbers to SendToNumbers, which calls
 * the subclass's SendSms once for each number.
 */
#include "smsaction.h"

#include <utility>

#include "itemreader.h"
#include "itemwriter.h"
#include "macros.h"
#include "ruledata.h"
#include "smsnumbers.h"

namespace korvane {

TSMSAction::TSMSAction(TRule* rule, int32_t actionType, int recordType, std::string processingText)
    : TCustAction(rule, actionType, recordType), processingText_(std::move(processingText)) {}

template <class Self, class Cursor>
Cursor& TSMSAction::Items(Self& self, Cursor& cursor) {
  return cursor.Header(self).Str(self.Number1).Str(self.Number2).Str(self.Number3).Str(self.Text);
}

int TSMSAction::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  // The common fields are read first, and this reader goes on from the bytes they consumed.
  return Items(*this, in.Consumed(TCustAction::ReadBinary(data, length))).Result();
}

int TSMSAction::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out.Written(TCustAction::WriteBinary(buffer, capacity))).Result();
}

int TSMSAction::LoadXml(const pugi::xml_node& element) {
  // A missing element leaves every field unchanged and returns 0.
  if (!element) {
    return 0;
  }
  TCustAction::LoadXml(element);
  XmlReadText(element, "Number1", "", Number1);
  XmlReadText(element, "Number2", "", Number2);
  XmlReadText(element, "Number3", "", Number3);
  XmlReadText(element, "Text", "", Text);
  return 0;
}

pugi::xml_node TSMSAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TCustAction::StoreXml(parent, name);
  XmlWriteText(element, "Number1", Number1);
  XmlWriteText(element, "Number2", Number2);
  XmlWriteText(element, "Number3", Number3);
  XmlWriteText(element, "Text", Text);
  return element;
}

int TSMSAction::Act(TRuleData& event) {
  LogLine(processingText_);
  const std::string text = ExpandMacros(Text, event);
  BeginSending(event);
  const TSmsNumbersResult sent = SendToNumbers(
      *this, text,
      [this](const std::string& number, const std::string& part) { return SendSms(number, part); },
      [this](const std::string& line) { LogLine(line); });
  if (sent == TSmsNumbersResult::NoNumber) {
    // Nothing was tried: a test says so rather than nothing at all.
    LogLine("Sending SMS failed: no target number");
  }
  // Only AllSent gives 0. Some numbers failing, or no number set, gives -1.
  const int result = sent == TSmsNumbersResult::AllSent ? 0 : -1;
  EndSending(event, result);
  return result;
}

void TSMSAction::BeginSending(const TRuleData& /*event*/) {}

void TSMSAction::EndSending(const TRuleData& event, int result) {
  SendTestResult(event, result);
}

}  // namespace korvane
