/*
 * Implements the base rule action. Execute first runs ShowPopup, which logs, stamps the event with
 * the time and rule name, expands the pop-up text and, when PopupEnable is set, sends the event's
 * binary record to all clients. It then notifies the owner and calls the subclass's Act, unless
 * the firing only repeats an earlier one. Subclasses start child work through run slots taken from
 * the rule's run limit. Items lists the pop-up settings once, for both reading and writing, and
 * the XML load and store handle the same three fields.
 */
#include "custaction.h"

#include <memory>
#include <vector>

#include "controlprotocol.h"
#include "itemreader.h"
#include "itemwriter.h"
#include "macros.h"
#include "rule.h"
#include "ruledata.h"
#include "ruleowner.h"
#include "testrespdata.h"

namespace korvane {

TCustAction::TCustAction(TRule* rule, int32_t actionType, int recordType)
    : TPersist(recordType), kind_(actionType), rule_(rule) {}

TRuleOwner* TCustAction::Owner() const {
  return rule_ != nullptr ? rule_->Owner() : nullptr;
}

// Without a rule there is no run limit, so no slot is given. Without an owner, kDefaultRunLimit
// caps the rule's runs.
std::shared_ptr<TRunLimit::TSlot> TCustAction::TakeRunSlot() const {
  if (rule_ == nullptr) {
    return nullptr;
  }
  const TRuleOwner* owner = rule_->Owner();
  return rule_->Runs().TryTake(owner != nullptr ? owner->ActionRunLimit() : kDefaultRunLimit);
}

std::shared_ptr<TRunLimit::TSlot> TCustAction::TakeRunSlotFor(const TRuleData& event) const {
  auto slot = TakeRunSlot();
  if (slot == nullptr) {
    // A test event is answered with -1 here, so a subclass that returns on a null slot needs to
    // answer nothing itself.
    SendTestResult(event, -1);
  }
  return slot;
}

void TCustAction::LogLine(const std::string& text) const {
  if (rule_ != nullptr) {
    rule_->LogLine(text);
  }
}

int TCustAction::Execute(TRuleData& event) {
  ShowPopup(event);
  // Test events never reach the owner, so neither EventFired nor ActionRan counts them.
  TRuleOwner* owner = event.Kind != ekTest ? Owner() : nullptr;
  if (owner != nullptr && rule_ != nullptr) {
    owner->EventFired(rule_->ID, event);
  }
  // A repeat still logs, is stamped, gets its message and shows its pop-up, and EventFired still
  // runs; only Act and ActionRan are skipped, and the result is 0.
  if (event.RepeatOnly != 0) {
    return 0;
  }
  const int result = Act(event);
  if (owner != nullptr) {
    owner->ActionRan(kind_, result);
  }
  return result;
}

int TCustAction::Act(TRuleData& /*event*/) {
  return 0;
}

void TCustAction::ShowPopup(TRuleData& event) {
  if (event.Kind == ekTest) {
    LogLine("Test action runnig");
  } else if (kind_ != 0 || PopupEnable != 0) {
    LogLine("Condition is valid");
  } else {
    LogLine("Condition is valid but no action is assigned");
  }
  // Without an owner the event keeps the time it came with.
  TRuleOwner* owner = Owner();
  if (owner != nullptr) {
    event.Time = owner->Now();
  }
  if (rule_ != nullptr) {
    event.RuleName = rule_->Name;
  }
  // Only the exact state "alarm" selects AlarmPopupMsg. Message is set even when the pop-up is
  // off, so Act sees the expanded text.
  event.Message = ExpandMacros(event.State == "alarm" ? AlarmPopupMsg : NormalPopupMsg, event);
  if (PopupEnable == 0) {
    return;
  }

  // Not zero-filled: the writer fills what it reports, and this runs for every firing.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kRecordBufferSize);
  const int length = event.WriteBinary(buffer.get(), kRecordBufferSize);
  // A negative length means the record did not fit in kRecordBufferSize; nothing is sent.
  if (length < 0) {
    LogLine("Showing popup message failed");
    return;
  }
  LogLine("Showing popup message...");
  if (owner != nullptr) {
    owner->SendToAll(dcEvent, rule_->ID, buffer.get(), static_cast<size_t>(length));
  }
}

void TCustAction::HandleResult(int /*threadId*/) {}

void TCustAction::SendTestResult(const TRuleData& event, int result) const {
  TRuleOwner* owner = Owner();
  if (event.Kind != ekTest || owner == nullptr) {
    return;
  }
  TTestRespData response;
  response.Result = result;
  const std::vector<uint8_t> record = response.Bytes();
  // An empty record is not sent.
  if (!record.empty()) {
    owner->SendToAll(dcTest, 0, record.data(), record.size());
  }
}

// One template serves both the reader and the writer, so the read order and write order cannot
// drift apart: header, PopupEnable, AlarmPopupMsg, NormalPopupMsg.
template <class Self, class Cursor>
Cursor& TCustAction::Items(Self& self, Cursor& cursor) {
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
  XmlReadInt(element, "PopupEnable", 1, PopupEnable);
  XmlReadText(element, "AlarmPopupMsg", "", AlarmPopupMsg);
  XmlReadText(element, "NormalPopupMsg", "", NormalPopupMsg);
  return 0;
}

pugi::xml_node TCustAction::StoreXml(pugi::xml_node parent, const char* name) const {
  pugi::xml_node element = TPersist::StoreXml(parent, name);
  XmlWriteInt(element, "PopupEnable", PopupEnable);
  XmlWriteText(element, "AlarmPopupMsg", AlarmPopupMsg);
  XmlWriteText(element, "NormalPopupMsg", NormalPopupMsg);
  return element;
}

}  // namespace korvane
