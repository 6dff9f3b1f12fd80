/*
 * Tests the part of a rule's action that every type shares, through TRule and a FakeRuleOwner that
 * records log lines, sent messages and a fixed time. The fixture sets alarm and normal pop-up
 * templates with placeholders. Execute stamps the event with the owner's time and the rule name,
 * then expands the template chosen by the state. When pop-ups are on, it sends the event, encoded,
 * as dcEvent with the rule ID. Test runs, disabled pop-ups and events too large to encode each
 * take their own path.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controlprotocol.h"
#include "fakeruleowner.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "testrespdata.h"

namespace korvane {
namespace {

using testing::FakeRuleOwner;

class ActionBase : public ::testing::Test {
 protected:
  // The rule's owner is the fake, so everything the action logs or sends lands in owner.lines and
  // owner.sent.
  ActionBase() : rule(&owner) {
    rule.ID = 12;
    rule.Name = "Rack";
    rule.Action().AlarmPopupMsg = "ALARM %SENSORNAME% %VALUE%";
    rule.Action().NormalPopupMsg = "ok %RULENAME%";
  }

  std::unique_ptr<TRuleData> Event(const std::string& state) {
    auto event = std::make_unique<TRuleData>(esTrap, ekSensorTrap);
    event->SensorName = "Temp";
    event->Value = "41.0";
    event->State = state;
    return event;
  }

  FakeRuleOwner owner;
  TRule rule;
};

TEST_F(ActionBase, PopupIsStampedExpandedAndSentToEveryProgram) {
  auto owned = Event("alarm");
  TRuleData& event = *owned;
  EXPECT_EQ(rule.Action().Execute(event), 0);
  EXPECT_EQ(event.Time, owner.now);
  EXPECT_EQ(event.RuleName, "Rack");
  EXPECT_EQ(event.Message, "ALARM Temp 41.0");
  EXPECT_EQ(owner.lines, (std::vector<std::string>{"Rack: Condition is valid",
                                                   "Rack: Showing popup message..."}));
  ASSERT_EQ(owner.sent.size(), 1u);
  EXPECT_EQ(owner.sent[0].dataCode, dcEvent);
  // The message value carries the rule ID, 12.
  EXPECT_EQ(owner.sent[0].value, 12);
  TRuleData received(0, 0);
  const auto& body = owner.sent[0].body;
  // Decoding must consume every byte, so the body is exactly one encoded TRuleData.
  ASSERT_EQ(received.ReadBinary(body.data(), static_cast<int>(body.size())),
            static_cast<int>(body.size()));
  EXPECT_EQ(received.Message, "ALARM Temp 41.0");
}

TEST_F(ActionBase, OnlyTheExactAlarmStateSelectsTheAlarmText) {
  // The state must equal "alarm" exactly: "Alarm", "normal" and an empty state all take the normal
  // text.
  for (const char* state : {"Alarm", "normal", ""}) {
    auto owned = Event(state);
    TRuleData& event = *owned;
    rule.Action().Execute(event);
    EXPECT_EQ(event.Message, "ok Rack") << state;
  }
}

TEST_F(ActionBase, NoPopupStillExpandsButSendsNothing) {
  rule.Action().PopupEnable = 0;
  auto owned = Event("alarm");
  TRuleData& event = *owned;
  EXPECT_EQ(rule.Action().Execute(event), 0);
  EXPECT_EQ(event.Message, "ALARM Temp 41.0");
  EXPECT_TRUE(owner.sent.empty());
  EXPECT_EQ(owner.lines,
            std::vector<std::string>{"Rack: Condition is valid but no action is assigned"});

  rule.SetActionType(atSound);  // an action of its own is always "valid"
  rule.Action().PopupEnable = 0;
  rule.Action().Execute(event);
  ASSERT_EQ(owner.lines.size(), 3u);
  EXPECT_EQ(owner.lines[1], "Rack: Condition is valid");
  EXPECT_EQ(owner.lines[2], "Rack: Play sound action processing...") << "the subclass still runs";
}

TEST_F(ActionBase, TestRunsSayTheyAreTestsAndAnswerOnlyWhenAsked) {
  TRuleData event(atNone, ekTest);
  rule.Action().Execute(event);
  EXPECT_EQ(owner.lines.front(), "Rack: Test action runnig");

  owner.sent.clear();
  // The answer goes out as dcTest with value 0 and carries -1 in both Result and OutputState.
  rule.Action().SendTestResult(event, -1);
  ASSERT_EQ(owner.sent.size(), 1u);
  EXPECT_EQ(owner.sent[0].dataCode, dcTest);
  EXPECT_EQ(owner.sent[0].value, 0);
  TTestRespData response;
  const auto& body = owner.sent[0].body;
  ASSERT_GT(response.ReadBinary(body.data(), static_cast<int>(body.size())), 0);
  EXPECT_EQ(response.Result, -1);
  EXPECT_EQ(response.OutputState, -1);

  // An event that is not a test gets no answer, so the count stays at 1.
  rule.Action().SendTestResult(*Event("alarm"), 0);
  EXPECT_EQ(owner.sent.size(), 1u);
}

TEST_F(ActionBase, EventTooLargeToEncodeIsLoggedNotSent) {
  auto owned = Event("alarm");
  TRuleData& event = *owned;
  // A 60000-byte Unit makes the event too large to encode, so Execute logs the failure instead of
  // sending.
  event.Unit = std::string(60000, 'x');
  rule.Action().Execute(event);
  EXPECT_EQ(owner.lines.back(), "Rack: Showing popup message failed");
  EXPECT_TRUE(owner.sent.empty());
}

}  // namespace
}  // namespace korvane
