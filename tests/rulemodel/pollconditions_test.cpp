// The polling conditions' logic without devices: confirmation, the reference gate, reading
// values records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controlprotocol.h"
#include "datetime.h"
#include "devwdcondition.h"
#include "fakeruleowner.h"
#include "records.h"
#include "rule.h"
#include "valuedata.h"
#include "valwdcondition.h"

namespace korvane {
namespace {

using testing::FakeRuleOwner;

// owner.now and NextPoll count in days, so one second is this fraction of a day.
constexpr double kSecond = 1.0 / kSecondsPerDay;

// A polling condition whose alarm the test sets, to drive the shared algorithms.
class TProbeCondition : public TPollCondition {
 public:
  // StartPoll only counts calls, and IsAlarm answers from the alarm vector; at() throws for a
  // missing index.
  explicit TProbeCondition(TRule* rule) : TPollCondition(rule, ctDevWD, rtDevWDCondition) {}
  int StartPoll() override {
    ++polls;
    return -1;
  }
  bool IsAlarm(int index, const TDevItem&) const override {
    return alarm.at(static_cast<size_t>(index));
  }
  void Evaluate() override {}

  using TPollCondition::Debounce;
  using TPollCondition::EdgeAllows;
  using TPollCondition::SetActive;

  std::vector<bool> alarm;
  int polls = 0;
};

class PollLogic : public ::testing::Test {
 protected:
  // The rule's ID 4 and name "Probe" appear in the sent values and log lines; one device sits at
  // index 0, starting normal.
  PollLogic() : rule(&owner), probe(&rule) {
    rule.ID = 4;
    rule.Name = "Probe";
    probe.DevList.AddItem("127.0.0.2", 80, 0);
    probe.alarm = {false};
  }

  // One poll `seconds` after the last one that sees `alarm`; Debounce's result.
  int PollAfter(double seconds, bool alarm) {
    // The fake clock moves in days, so seconds are scaled by kSecond.
    owner.now += seconds * kSecond;
    probe.alarm[0] = alarm;
    return probe.Debounce(0);
  }

  FakeRuleOwner owner;
  TRule rule;
  TProbeCondition probe;
};

// Debounce returns 1 when an alarm is confirmed, 2 when a return to normal is confirmed, otherwise
// 0. A change must persist for the whole delay and be seen by a later poll; for "14 s" the alarm
// is first seen, then 5, 10 and 15 s later, and only the 15 s poll confirms. Any flap restarts the
// count. Unit 0 is seconds, 1 minutes, 2 hours; unit 7 never confirms.
TEST_F(PollLogic, AChangeIsConfirmedOnlyAfterItsDelayAndAtALaterPoll) {
  struct Step {
    double after;  // seconds since the previous poll
    bool alarm;
    int result;
  };
  struct Case {
    const char* name;
    int32_t delay;
    int32_t unit;
    std::vector<Step> steps;
  } const cases[] = {
      {"no delay: next poll",
       0,
       0,
       {{2, true, 0}, {2, true, 1}, {2, true, 0}, {2, false, 0}, {2, false, 2}}},
      {"14 s", 14, 0, {{5, true, 0}, {5, true, 0}, {5, true, 0}, {5, true, 1}, {5, false, 0}}},
      {"flapping restarts the delay",
       6,
       0,
       {{5, true, 0}, {5, false, 0}, {5, true, 0}, {5, true, 0}, {5, true, 1}}},
      {"1 minute", 1, 1, {{30, true, 0}, {30, true, 0}, {31, true, 1}}},
      {"1 hour", 1, 2, {{1800, true, 0}, {1799, true, 0}, {1802, true, 1}}},
      {"unknown unit never confirms", 0, 7, {{5, true, 0}, {5000, true, 0}}},
  };
  for (const Case& c : cases) {
    probe.DelayValue = c.delay;
    probe.DelayUnit = c.unit;
    // Reactivating resets the probe, so each case starts unconfirmed and normal.
    probe.SetActive(true);
    ASSERT_EQ(PollAfter(1, false), 0) << c.name;  // normal from the start: no change
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(PollAfter(c.steps[i].after, c.steps[i].alarm), c.steps[i].result)
          << c.name << ", poll " << i;
    }
  }
}

// With Periodical set, every poll returns 1 while the confirmed state is alarm, including the
// first normal poll before normal is confirmed.
TEST_F(PollLogic, PeriodicalRepeatsWhileInAlarm) {
  probe.DelayValue = 0;
  probe.Periodical = 1;
  probe.SetActive(true);
  EXPECT_EQ(PollAfter(2, true), 0);
  EXPECT_EQ(PollAfter(2, true), 1);
  EXPECT_EQ(PollAfter(2, true), 1);
  EXPECT_EQ(PollAfter(2, false), 1);  // not yet confirmed normal
  EXPECT_EQ(PollAfter(2, false), 2);
  EXPECT_EQ(PollAfter(2, false), 0);
  EXPECT_EQ(probe.Debounce(1), -1);  // no such device
}

// Edge acts as a two-bit mask: bit 1 allows argument 0 and bit 0 allows argument 1.
TEST_F(PollLogic, EdgeFilter) {
  const bool expected[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (int32_t edge = 0; edge < 4; ++edge) {
    probe.Edge = edge;
    EXPECT_EQ(probe.EdgeAllows(0), expected[edge][0]) << edge;
    EXPECT_EQ(probe.EdgeAllows(1), expected[edge][1]) << edge;
  }
}

// Period 2 means 5 s between polls. Tick polls only once the time reaches NextPoll and then moves
// NextPoll on by one period from the due time.
TEST_F(PollLogic, TickPollsWhenDueAndSkipsWhileAPollRuns) {
  probe.Period = 2;  // 5 s
  probe.SetActive(true);
  const double due = probe.NextPoll;
  EXPECT_GT(due, owner.now);
  probe.Tick(due - kSecond / 2);
  EXPECT_EQ(probe.polls, 0);
  probe.Tick(due);
  EXPECT_EQ(probe.polls, 1);
  EXPECT_NEAR(probe.NextPoll, due + 5 * kSecond, 1e-9);

  // A ThreadId other than -1 marks a running poll. Tick then logs "busy", skips StartPoll and
  // still moves NextPoll on by one period.
  probe.ThreadId = 7;  // as if that poll were still under way
  owner.lines.clear();
  probe.Tick(probe.NextPoll);
  EXPECT_EQ(probe.polls, 1);
  EXPECT_EQ(owner.lines, std::vector<std::string>{"Probe: Get values error (busy)"});
  EXPECT_NEAR(probe.NextPoll, due + 10 * kSecond, 1e-9);
  probe.ThreadId = -1;
}

// The wall clock steps back an hour (end of summer time): polls go on at the next tick, not
// an hour later.
TEST_F(PollLogic, AStepBackOfTheClockDelaysNoPoll) {
  probe.Period = 2;  // 5 s
  probe.SetActive(true);
  probe.Tick(probe.NextPoll);
  ASSERT_EQ(probe.polls, 1);
  // This is the due time shifted one hour back, as the wall clock would read after the step.
  const double stepped = probe.NextPoll - 3600 * kSecond;
  probe.Tick(stepped);
  probe.Tick(stepped + 5 * kSecond);
  EXPECT_EQ(probe.polls, 2);
  // After the backward step, NextPoll is rebased near the new clock rather than kept an hour
  // ahead.
  EXPECT_LE(probe.NextPoll, stepped + 10 * kSecond);
  // A step forward needs nothing: the poll that is due runs at once.
  probe.Tick(probe.NextPoll + 3600 * kSecond);
  EXPECT_EQ(probe.polls, 3);
}

// A device watchdog in alarm when the reference state changes: the device states are
// forgotten, and so is the alarm, as at a fresh activation.
TEST(DevWDReference, AReferenceChangeLeavesTheAlarmAsAFreshActivationWould) {
  FakeRuleOwner owner;
  TRule rule(&owner);
  rule.SetConditionType(ctDevWD);
  // SetConditionType(ctDevWD) makes Condition() a TDevWDCondition, which the cast relies on.
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  watchdog.DevList.AddItem("127.0.0.2", 80, 0);
  watchdog.RefActiv = 1;
  watchdog.Activate(1, 2);
  watchdog.State = 1;  // as after a device went to alarm
  watchdog.DevList.Item(0)->Alarm = 1;
  // With RefActiv 1, state 3 deactivates and state 2 reactivates; after the pair, the device's
  // alarm and State are both 0.
  watchdog.RefStateChanged(3);
  watchdog.RefStateChanged(2);
  EXPECT_EQ(watchdog.DevList.Item(0)->Alarm, 0);
  EXPECT_EQ(watchdog.State, 0);
}

// RefActiv 0 ignores the reference state, 1 activates only in state 2, and 2 only in state 3. An
// inactive probe has NextPoll kNeverDateTime, as does any Activate with a first argument of 0.
TEST_F(PollLogic, ReferenceGate) {
  struct Case {
    int32_t refActiv;
    int32_t refState;
    bool active;
  } const cases[] = {
      {0, 0, true},  {0, 3, true}, {1, 0, false}, {1, 2, true},
      {1, 3, false}, {2, 3, true}, {2, 2, false}, {2, 0, false},
  };
  for (const Case& c : cases) {
    probe.RefActiv = c.refActiv;
    probe.Activate(1, c.refState);
    EXPECT_EQ(probe.NextPoll != kNeverDateTime, c.active)
        << "RefActiv " << c.refActiv << ", state " << c.refState;
  }
  probe.Activate(0, 2);
  EXPECT_EQ(probe.NextPoll, kNeverDateTime);
}

TEST_F(PollLogic, EveryReferenceChangeForgetsDeviceStatesAndReportsUnknown) {
  probe.RefActiv = 0;
  probe.DelayValue = 0;
  probe.SetActive(true);
  PollAfter(2, true);
  ASSERT_EQ(PollAfter(2, true), 1);
  probe.LastState = 1;
  owner.sent.clear();

  // Even with RefActiv 0, a reference change clears the device's alarm data, sets LastState to -1
  // and sends one dcRuleValue message. Its value is the rule ID and its body decodes to State -1.
  probe.RefStateChanged(3);
  const TDevItem& item = *probe.DevList.Item(0);
  EXPECT_EQ(item.Alarm, 0);
  EXPECT_EQ(item.AlarmPending, 0);
  EXPECT_EQ(item.AlarmAt, kNeverDateTime);
  EXPECT_EQ(probe.LastState, -1);
  ASSERT_EQ(owner.sent.size(), 1u);
  EXPECT_EQ(owner.sent[0].dataCode, dcRuleValue);
  EXPECT_EQ(owner.sent[0].value, 4);
  TValueData value;
  ASSERT_GT(
      value.ReadBinary(owner.sent[0].body.data(), static_cast<int>(owner.sent[0].body.size())), 0);
  EXPECT_EQ(value.State, -1);
}

// Two inputs, one output and two sensors with IDs 215 and 5; only the model code changes between
// callers.
velmarapi::TValues Box(const std::string& model) {
  velmarapi::TValues values;
  values.ModelCode = model;
  values.Name = "Rack";
  values.Mac = "00:0a:59:00:00:09";
  values.Inputs = {{"Door", "1", "0"}, {"Smoke", "0", "0"}};
  values.Outputs = {{"Siren", "1", 0, 0, "0"}};
  values.Sensors = {{"215", "Temperature", "23.5", "C", "0", "10.0", "30.0"},
                    {"5", "Humidity", "45.0", "%", "0", "20.0", "80.0"}};
  return values;
}

// Each item starts with every error set to 1, so a 0 proves CheckDevice reset it. A sensor reading
// -999.9 sets SensErr, while a sensor state "2" or an input state "1" sets RangeErr. For model 70,
// sensor state "0" is out of range and "1" in range.
TEST(DevWDCheckDevice, SensorAndRangeErrorsFromTheValuesRecord) {
  struct Case {
    const char* name;
    std::string model;
    void (*change)(velmarapi::TValues&);
    int32_t sensErr;
    int32_t rangeErr;
  } const cases[] = {
      {"all normal", "24", [](velmarapi::TValues&) {}, 0, 0},
      {"disconnected", "24", [](velmarapi::TValues& v) { v.Sensors[0].Value = "-999.9"; }, 1, 0},
      {"out of range", "24", [](velmarapi::TValues& v) { v.Sensors[1].State = "2"; }, 0, 1},
      {"input in alarm", "24", [](velmarapi::TValues& v) { v.Inputs[1].State = "1"; }, 0, 1},
      {"model 70 counts from 1", "70", [](velmarapi::TValues&) {}, 0, 1},
      {"model 70 in range", "70",
       [](velmarapi::TValues& v) { v.Sensors[0].State = v.Sensors[1].State = "1"; }, 0, 0},
  };
  for (const Case& c : cases) {
    velmarapi::TValues values = Box(c.model);
    c.change(values);
    TDevItem item;
    item.DevErr = 1;
    item.SensErr = item.RangeErr = 1;
    TDevWDCondition::CheckDevice(item, values);
    EXPECT_EQ(item.SensErr, c.sensErr) << c.name;
    EXPECT_EQ(item.RangeErr, c.rangeErr) << c.name;
    EXPECT_EQ(item.DevErr, 1) << c.name;  // only the poll itself sets it
  }
}

// IDs 1 and 2 pick inputs by position from 1, 151 picks the first output (152 finds none, as there
// is only one), and other IDs are matched against sensor IDs. DeviceName and DeviceMAC are filled
// even when nothing is found.
TEST(ValWDExtractValue, InputsOutputsAndSensorsByID) {
  struct Case {
    int32_t sensId;
    bool found;
    double value;
    const char* name;
    const char* unit;
  } const cases[] = {
      {1, true, 1.0, "Door", ""},
      {2, true, 0.0, "Smoke", ""},
      {151, true, 1.0, "Siren", ""},
      {152, false, 0, "", ""},
      {215, true, 23.5, "Temperature", "C"},
      {5, true, 45.0, "Humidity", "%"},
      {3, false, 0, "", ""},
      {0, false, 0, "", ""},
  };
  FakeRuleOwner owner;
  TRule rule(&owner);
  for (const Case& c : cases) {
    TValWDCondition condition(&rule);
    condition.SensID = c.sensId;
    EXPECT_EQ(condition.ExtractValue(Box("24")), c.found) << c.sensId;
    EXPECT_EQ(condition.DeviceName, "Rack");
    EXPECT_EQ(condition.DeviceMAC, "00:0a:59:00:00:09");
    if (c.found) {
      EXPECT_EQ(condition.CurrentValue, c.value) << c.sensId;
      EXPECT_EQ(condition.SensorName, c.name) << c.sensId;
      EXPECT_EQ(condition.Unit, c.unit) << c.sensId;
    }
  }
}

// Against the limit 10.5, code 0 alarms below it and code 1 above it, while code 6 does not alarm
// at 10.0. Under code 1, readings of -998.0, -999.0 and -999.9 alarm even though they are below
// the limit, so they count as failed readings.
TEST(ValWDIsAlarm, ComparesWithTheLimitAndFailedReadingsAreAlarm) {
  struct Case {
    int32_t compare;
    double value;
    bool alarm;
  } const cases[] = {
      {0, 10.0, true},  {0, 10.5, false},  {1, 11.0, true},   {1, 10.5, false},
      {2, 10.5, true},  {2, 10.6, false},  {3, 10.5, true},   {3, 10.4, false},
      {4, 10.5, true},  {4, 10.4, false},  {5, 10.4, true},   {5, 10.5, false},
      {6, 10.0, false}, {1, -998.0, true}, {1, -999.9, true}, {1, -999.0, true},
  };
  FakeRuleOwner owner;
  TRule rule(&owner);
  TValWDCondition condition(&rule);
  condition.Value = 10.5;
  const TDevItem item;
  for (const Case& c : cases) {
    condition.Compare = c.compare;
    condition.CurrentValue = c.value;
    EXPECT_EQ(condition.IsAlarm(0, item), c.alarm) << c.compare << " " << c.value;
  }
}

}  // namespace
}  // namespace korvane
