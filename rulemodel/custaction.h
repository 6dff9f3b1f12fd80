// Base of every rule action: the pop-up settings that every action has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "persist.h"
#include "runlimit.h"

namespace korvane {

class TRule;
class TRuleData;
class TRuleOwner;

// What an action would do, as labelled texts: ("pop-up", "Door open at 10.0.3.7"), ("to",
// "ops@example.org"), ...
using TActionTexts = std::vector<std::pair<std::string, std::string>>;

class TCustAction : public TPersist {
 public:
  // `rule` owns the action and outlives it.
  TCustAction(TRule* rule, int32_t actionType, int recordType);
  TCustAction(const TCustAction&) = delete;
  TCustAction& operator=(const TCustAction&) = delete;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Runs the action for `event` (which stays the caller's): logs, stamps the event with the
  // time and rule name, expands the pop-up text and sends the event to the desktop programs;
  // then, unless the firing only repeats one before (RepeatOnly), does the subclass's own
  // work (Act). Returns 0, or -1 on failure.
  int Execute(TRuleData& event);
  // What Execute would do for `event` (stamped with the rule's name as Execute stamps it),
  // doing none of it: the pop-up text and the action's own work, every text with its macros
  // expanded as the action would expand them.
  TActionTexts Describe(const TRuleData& event) const;
  // The device answered the setup this action sent on XML thread `threadId` (relay output).
  virtual void HandleResult(int threadId);
  // For a test event (Kind 4), answers the client with `result`; otherwise does nothing.
  void SendTestResult(const TRuleData& event, int result) const;

  // The rule's ActionType that selects this class; the rule stores it.
  int32_t Kind() const { return kind_; }
  TRule* Rule() const { return rule_; }

  int32_t PopupEnable = 1;     // non-zero: the desktop programs show a pop-up
  std::string AlarmPopupMsg;   // for an event whose state is "alarm"
  std::string NormalPopupMsg;  // for every other event

 protected:
  // The action's own work for `event`, after the pop-up: 0, or -1 on failure. None here.
  virtual int Act(TRuleData& event);
  // Act's part of Describe: what Act would do, appended to `texts`. None here.
  virtual void DescribeAct(const TRuleData& event, TActionTexts& texts) const;
  // The rule's engine, or null for an action outside the service.
  TRuleOwner* Owner() const;
  void LogLine(const std::string& text) const;
  // A slot for one child process or worker thread that this firing starts, to be held while
  // it runs; null when the rule already runs as many as its owner allows (the engine counts
  // and reports such skipped actions) or when the action has no rule.
  std::shared_ptr<TRunLimit::TSlot> TakeRunSlot() const;
  // TakeRunSlot for the work of `event`; when it gives null, a test event is answered with a
  // failure first (the engine's summary line tells why).
  std::shared_ptr<TRunLimit::TSlot> TakeRunSlotFor(const TRuleData& event) const;

 private:
  // Logs the firing, stamps the event and sends it to the desktop programs for a pop-up.
  void ShowPopup(TRuleData& event);
  // The pop-up text of `event`, its macros expanded.
  std::string PopupText(const TRuleData& event) const;

  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);

  int32_t kind_;
  TRule* rule_;
};

}  // namespace korvane
