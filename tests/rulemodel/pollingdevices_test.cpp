// The polling conditions against simulated devices through the real device library: the
// test plays the engine, routing the library's messages back to the condition.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "controlprotocol.h"
#include "datetime.h"
#include "devwdcondition.h"
#include "enginemessages.h"
#include "fakeruleowner.h"
#include "rule.h"
#include "ruledata.h"
#include "simsettings.h"
#include "simulator.h"
#include "valuedata.h"
#include "valwdcondition.h"
#include "velmarapi.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;

constexpr double kSecond = 1.0 / kSecondsPerDay;

// A rule owner whose message queue takes posts from the library's threads.
class TQueueOwner : public testing::FakeRuleOwner {
 public:
  // Runs on the library's threads. The push and the notify happen under the mutex and Next waits
  // on a predicate, so a message posted before Next starts waiting is still found.
  void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override {
    std::lock_guard lock(mutex_);
    queue_.push_back({message, wParam, lParam});
    arrived_.notify_all();
  }

  // The next posted message; fails the test after a few seconds without one.
  bool Next(Posted& message) {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked after every wakeup, so spurious wakeups are ignored. After 10 s
    // with an empty queue it returns false, and the caller's ASSERT_TRUE fails instead of the test
    // hanging.
    if (!arrived_.wait_for(lock, 10s, [&] { return !queue_.empty(); })) {
      return false;
    }
    message = queue_.front();
    queue_.pop_front();
    return true;
  }

  // Messages that are ready, without waiting.
  size_t Pending() {
    // A snapshot only: a library thread may post right after the lock is released.
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Posted> queue_;
};

// The host number fills in the name, MAC and address, so Device(2) is "Rack 2", 00:0a:59:00:00:02
// and 127.0.0.2.
sim::TSimDeviceConfig Device(int host) {
  sim::TSimDeviceConfig d;
  d.Model = 24;
  d.Name = "Rack " + std::to_string(host);
  d.Mac = "00:0a:59:00:00:0" + std::to_string(host);
  d.Address = "127.0.0." + std::to_string(host);
  d.Inputs = {{"Door", 0, 1}, {"Smoke", 0, 1}};
  d.Outputs = {{"Siren", 1, 0, 0, "0"}};
  d.Sensors = {{"215", "Temperature", 21.5, "C", 10.0, 30.0, 0.0}};
  return d;
}

// Each test gets a new simulator with Device(2) at index 0 and Device(3) at index 1, a freshly
// started library, and a rule with ID 3 named Watch.
class PollingDevices : public ::testing::Test {
 protected:
  PollingDevices()
      : sim_({Device(2), Device(3)}, testing::QuietSimOptions(), [](const std::string&) {}),
        rule(&owner) {
    rule.ID = 3;
    rule.Name = "Watch";
    // The tests expect the alarm text to become "ALARM " followed by each alarmed Address with its
    // error kind in parentheses, several joined by "; ". The normal text becomes "OK " followed by
    // the recovered Address.
    rule.Action().AlarmPopupMsg = "ALARM %NEW_INV_LINE%";
    rule.Action().NormalPopupMsg = "OK %NEW_OK_LINE%";
  }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim_.Start(error)) << error;
    velmarapi::TLibSettings settings;
    // Short timeouts keep a silent device from holding a round for long, and Next's 10 s limit
    // stays far above them.
    settings.ConnectTimeoutMs = 400;
    settings.ReadTimeoutMs = 400;
    settings.UdpTarget = "127.0.0.1";
    ASSERT_EQ(velmarapi::SetSettings(settings), 0);
    ASSERT_EQ(velmarapi::XmlStartup(), 0);
  }

  void TearDown() override {
    // Runs before XmlShutdown so the condition's poll is closed while the library still runs. The
    // simulator stops last, the reverse of SetUp's order.
    rule.SetConditionType(ctAlert);  // closes a poll still running
    velmarapi::XmlShutdown();
    sim_.Stop();
  }

  std::string Address(int device) {
    return sim_.Address(static_cast<size_t>(device)) + ":" +
           std::to_string(sim_.WebPort(static_cast<size_t>(device)));
  }

  // rfind at position 0 matches only at the start, so the reply must begin with "ok". Simulator
  // commands count devices from 1, so "answer 2 silent" acts on index 1.
  void Sim(const std::string& command) { ASSERT_EQ(sim_.Command(command).rfind("ok", 0), 0u); }

  TDevWDCondition& DeviceWatchdog() {
    // Replaces the rule's condition, so references from earlier calls no longer name the current
    // one; each loop below asks again after SetConditionType(ctAlert).
    rule.SetConditionType(ctDevWD);
    auto& condition = static_cast<TDevWDCondition&>(rule.Condition());
    for (size_t i = 0; i < sim_.DeviceCount(); ++i) {
      condition.DevList.AddItem(sim_.Address(i), sim_.WebPort(i), 0);
    }
    // With DelayValue 0, a change seen at one poll is confirmed at the next, as the tests below
    // trace.
    condition.Period = 1;
    condition.DelayValue = 0;
    return condition;
  }

  TValWDCondition& ValueWatchdog(int32_t sensId) {
    rule.SetConditionType(ctValWD);
    auto& condition = static_cast<TValWDCondition&>(rule.Condition());
    // Only the Device(2) box is watched. sensId 2 reads the Smoke input, 151 the Siren output and
    // 215 the temperature sensor.
    condition.DevList.AddItem(sim_.Address(0), sim_.WebPort(0), 0);
    condition.SensID = sensId;
    condition.Period = 1;
    condition.DelayValue = 0;
    return condition;
  }

  // As the engine does: hands a message to the condition of its thread table entry and
  // closes the thread when the condition does not take it.
  void Route(const testing::FakeRuleOwner::Posted& message) {
    const int thread = static_cast<int>(message.lParam);
    TCustCondition* condition = owner.ThreadEntry(thread).Condition;
    int result = -1;
    // lParam is the library thread id. A message is handed on only while that thread's entry still
    // points at the rule's current condition; otherwise result stays -1.
    if (message.message == WM_DEVICES_DONE && condition == &rule.Condition()) {
      result = static_cast<TDevWDCondition*>(condition)->HandleResult(
          static_cast<int>(message.wParam), thread);
    } else if (message.message == WM_VALUES_DONE && condition == &rule.Condition()) {
      result = static_cast<TValWDCondition*>(condition)->HandleResult(thread);
    }
    // An untaken WM_VALUES_DONE is always closed, but an untaken WM_DEVICES_DONE only when wParam
    // is -1. This line has no "Watch: " prefix, so Logged never matches it.
    if (result == -1 && (message.message == WM_VALUES_DONE || message.wParam == -1)) {
      velmarapi::XmlClose(thread);
      owner.lines.push_back("Force close xml thread [id=" + std::to_string(thread) + "]");
    }
  }

  // One scheduled poll: the clock moves to the next poll time, Tick starts the poll and the
  // messages are routed until the round's end has been handled.
  void Poll(TPollCondition& condition) {
    owner.now = condition.NextPoll;
    condition.Tick(owner.now);
    // ThreadId returns to -1 once the round's last message is handled. A failed ASSERT_TRUE
    // returns from Poll only.
    while (condition.ThreadId != -1) {
      testing::FakeRuleOwner::Posted message{};
      ASSERT_TRUE(owner.Next(message)) << "no answer from the poll";
      Route(message);
    }
  }

  // Events the action sent, as the desktop programs receive them.
  std::vector<std::string> Events() {
    std::vector<std::string> events;
    for (const auto& sent : owner.sent) {
      if (sent.dataCode == dcEvent) {
        TRuleData event(0, 0);
        event.ReadBinary(sent.body.data(), static_cast<int>(sent.body.size()));
        events.push_back(event.State + " | " + event.Message);
      }
    }
    // Clearing makes each call report only what came since the previous one, which the
    // step-by-step checks rely on.
    owner.sent.clear();
    return events;
  }

  std::vector<TValueData> Values() {
    std::vector<TValueData> values;
    for (const auto& sent : owner.sent) {
      if (sent.dataCode == dcRuleValue) {
        // 3 is the rule ID set in the constructor. Unlike Events, this leaves owner.sent
        // uncleared, so callers clear it before the poll they inspect.
        EXPECT_EQ(sent.value, 3);
        values.emplace_back();
        values.back().ReadBinary(sent.body.data(), static_cast<int>(sent.body.size()));
      }
    }
    return values;
  }

  bool Logged(const std::string& line) {
    for (const std::string& logged : owner.lines) {
      if (logged == "Watch: " + line) {
        return true;
      }
    }
    return false;
  }

  // Declared in this order so owner exists before rule is built with its address, and outlives it.
  sim::TSimulator sim_;
  TQueueOwner owner;
  TRule rule;
};

TEST_F(PollingDevices, DeviceThatStopsAnsweringAndComesBack) {
  TDevWDCondition& watchdog = DeviceWatchdog();
  watchdog.Activate(1, 1);
  Poll(watchdog);
  EXPECT_TRUE(Logged("Geting values from 2 devices [id=0]..."));
  EXPECT_TRUE(Logged("Get values from " + Address(1) + " successful [id=0]"));
  EXPECT_TRUE(Events().empty());

  // The first poll after this only logs the error; the second confirms it and sends the alarm.
  Sim("answer 2 silent");
  Poll(watchdog);  // sees the error
  EXPECT_TRUE(Logged("Get values from " + Address(1) + " failed [id=0]: Device does not answer"));
  EXPECT_TRUE(Events().empty());
  Poll(watchdog);  // confirms it
  EXPECT_TRUE(Logged("Device " + Address(1) + " went to ALARM status"));
  EXPECT_EQ(Events(), std::vector<std::string>{"alarm | ALARM " + Address(1) + " (device)"});
  EXPECT_EQ(watchdog.LastState, 1);
  EXPECT_EQ(watchdog.AlarmCount(), 1);
  EXPECT_EQ(watchdog.DevList.Item(1)->SrcStatus, "device");
  // A program that connects while the next poll runs is told what the others were told.
  owner.now = watchdog.NextPoll;
  watchdog.Tick(owner.now);
  // Checks that the round is really in flight when AlarmCount is read.
  ASSERT_NE(watchdog.ThreadId, -1);
  EXPECT_EQ(watchdog.AlarmCount(), 1) << "mid-poll";
  while (watchdog.ThreadId != -1) {
    testing::FakeRuleOwner::Posted message{};
    ASSERT_TRUE(owner.Next(message));
    Route(message);
  }

  Sim("answer 2 normal");
  // Recovery also takes two polls and gives one normal event.
  Poll(watchdog);
  Poll(watchdog);
  EXPECT_TRUE(Logged("Device " + Address(1) + " went to NORMAL status"));
  EXPECT_EQ(Events(), std::vector<std::string>{"normal | OK " + Address(1)});
  EXPECT_EQ(watchdog.LastState, 0);
  EXPECT_EQ(watchdog.AlarmCount(), 0);
}

TEST_F(PollingDevices, SensorAndRangeErrorsCountOnlyWhenWatched) {
  struct Case {
    const char* name;
    const char* breakIt;
    const char* fixIt;
    int32_t sensError;
    int32_t outOfRange;
    const char* status;  // empty: no alarm expected
  } const cases[] = {
      {"disconnected", "disconnect 1 215", "sensor 1 215 21.5", 1, 0, "sensor"},
      {"disconnected, not watched", "disconnect 1 215", "sensor 1 215 21.5", 0, 0, ""},
      {"above range", "sensor 1 215 45", "sensor 1 215 21.5", 0, 1, "range"},
      {"input in alarm", "input 1 2 1", "input 1 2 0", 0, 1, "range"},
      {"above range, not watched", "sensor 1 215 45", "sensor 1 215 21.5", 1, 0, ""},
  };
  // Each case breaks something on simulator device 1, which is Address(0), then restores it. The
  // "not watched" cases show that an error raises nothing when its own flag is 0, even with the
  // other flag set.
  for (const Case& c : cases) {
    TDevWDCondition& watchdog = DeviceWatchdog();
    watchdog.SensError = c.sensError;
    watchdog.OutOfRange = c.outOfRange;
    watchdog.Activate(1, 1);
    Poll(watchdog);
    Sim(c.breakIt);
    Poll(watchdog);
    Poll(watchdog);
    // An input in alarm is named "range", like a value out of range.
    const std::string expected = "alarm | ALARM " + Address(0) + " (" + c.status + ")";
    EXPECT_EQ(Events(), *c.status ? std::vector<std::string>{expected} : std::vector<std::string>{})
        << c.name;
    Sim(c.fixIt);
    Poll(watchdog);
    Poll(watchdog);
    EXPECT_EQ(Events().size(), *c.status ? 1u : 0u) << c.name;
    // Closes this case's poll before the next case replaces the condition.
    rule.SetConditionType(ctAlert);
  }
}

TEST_F(PollingDevices, PeriodicalRepeatsAndEdgeFilters) {
  struct Case {
    int32_t periodical;
    int32_t edge;
    std::vector<std::string> events;
  };
  const std::string alarm = "alarm | ALARM " + Address(1) + " (device)";
  const std::string normal = "normal | OK " + Address(1);
  // Still in alarm until confirmed normal, but no error left to name.
  const std::string stillAlarm = "alarm | ALARM " + Address(1) + " ()";
  // The polls run: 1 normal, 2 sees silence, 3 confirms the alarm, 4 repeats it, 5 sees the answer
  // but names no error, 6 confirms normal. Edge 1 keeps only alarms, Edge 2 only normals, and Edge
  // 0 none.
  const Case cases[] = {
      {0, 3, {alarm, normal}},
      {1, 3, {alarm, alarm, stillAlarm, normal}},
      {0, 1, {alarm}},
      {0, 2, {normal}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    TDevWDCondition& watchdog = DeviceWatchdog();
    watchdog.Periodical = c.periodical;
    watchdog.Edge = c.edge;
    watchdog.Activate(1, 1);
    Poll(watchdog);
    Sim("answer 2 silent");
    Poll(watchdog);
    Poll(watchdog);
    Poll(watchdog);
    Sim("answer 2 normal");
    Poll(watchdog);
    Poll(watchdog);
    EXPECT_EQ(Events(), c.events) << "Periodical " << c.periodical << ", Edge " << c.edge;
    rule.SetConditionType(ctAlert);
  }
}

TEST_F(PollingDevices, NoDeviceAnsweringFailsTheRoundAndAlarmsAll) {
  TDevWDCondition& watchdog = DeviceWatchdog();
  watchdog.Activate(1, 1);
  Sim("answer 1 silent");
  Sim("answer 2 silent");
  Poll(watchdog);
  // With no box answering, the round itself fails without naming a device; the next poll sends one
  // alarm naming both.
  EXPECT_TRUE(Logged("Get values failed [id=0]: Device does not answer"));
  EXPECT_EQ(watchdog.ThreadFailed, 1);
  Poll(watchdog);
  EXPECT_EQ(Events(), std::vector<std::string>{"alarm | ALARM " + Address(0) + " (device)" + "; " +
                                               Address(1) + " (device)"});
}

TEST_F(PollingDevices, PollingNeverWaitsForTheDevice) {
  TDevWDCondition& watchdog = DeviceWatchdog();
  // Both boxes answer only after 3000 ms, so the round is still open for the checks below.
  Sim("slow 1 3000");
  Sim("slow 2 3000");
  watchdog.Activate(1, 1);
  owner.now = watchdog.NextPoll;
  const auto start = std::chrono::steady_clock::now();
  watchdog.Tick(owner.now);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(watchdog.ThreadId, 0);
  EXPECT_EQ(owner.Pending(), 0u);

  // Due again while the devices still think: the poll is skipped, not waited for.
  watchdog.Tick(watchdog.NextPoll);
  EXPECT_TRUE(Logged("Get values error (busy)"));

  // Deactivated meanwhile: the thread is closed and a late answer is not taken.
  watchdog.Activate(0, 1);
  EXPECT_TRUE(Logged("Close xml thread [id=0]"));
  EXPECT_EQ(watchdog.ThreadId, -1);
  EXPECT_EQ(watchdog.HandleResult(-1, 0), -1);
  EXPECT_EQ(watchdog.HandleResult(1, 0), -1);
}

TEST_F(PollingDevices, ThreadThatCannotOpenCountsAsDeviceErrorAfterTheDelay) {
  std::vector<int> taken;
  // Takes every library thread; XmlOpenMulti gives out 100 before returning -1.
  for (int id = velmarapi::XmlOpenMulti(0); id != -1; id = velmarapi::XmlOpenMulti(0)) {
    taken.push_back(id);
  }
  ASSERT_EQ(taken.size(), 100u);
  TDevWDCondition& watchdog = DeviceWatchdog();
  watchdog.DevList.Item(0)->SensErr = 1;  // left by an earlier poll
  watchdog.Activate(1, 1);
  owner.now = watchdog.NextPoll;
  watchdog.Tick(owner.now);
  owner.now = watchdog.NextPoll;
  watchdog.Tick(owner.now);
  EXPECT_TRUE(Logged("Get values error (open thread failed) [id=-1]"));
  // The preset SensErr makes entry 0 read "sensor". Entry 1 has no error to name, so its
  // parentheses stay empty.
  EXPECT_EQ(Events(), std::vector<std::string>{"alarm | ALARM " + Address(0) + " (sensor); " +
                                               Address(1) + " ()"});
  for (int id : taken) {
    velmarapi::XmlClose(id);
  }
}

TEST_F(PollingDevices, AnAddressTheLibraryRefusesIsADeviceErrorOfItsOwn) {
  TDevWDCondition& watchdog = DeviceWatchdog();
  watchdog.DevList.Clear();
  // The refused address is logged as an Invalid parameter and later counted as entry 0's DevErr,
  // while the next entry is polled as usual.
  watchdog.DevList.AddItem("<Enter IP address>", 80, 0);
  watchdog.DevList.AddItem(sim_.Address(1), sim_.WebPort(1), 0);
  watchdog.OutOfRange = 1;
  watchdog.Activate(1, 1);
  Poll(watchdog);
  EXPECT_TRUE(Logged("Get values from <Enter IP address>:80 failed [id=0]: Invalid parameter"));
  EXPECT_TRUE(Logged("Get values from " + Address(1) + " successful [id=0]"));
  Sim("sensor 2 215 45");  // the second entry is library device 0
  Poll(watchdog);
  Poll(watchdog);
  EXPECT_EQ(watchdog.DevList.Item(1)->RangeErr, 1);
  EXPECT_EQ(watchdog.DevList.Item(0)->DevErr, 1);
  EXPECT_EQ(watchdog.AlarmCount(), 2);
}

TEST_F(PollingDevices, ValueWatchdogReadsInputsOutputsAndSensors) {
  struct Case {
    int32_t sensId;
    double value;
    const char* name;
    const char* unit;
  } const cases[] = {
      {2, 0.0, "Smoke", ""}, {151, 1.0, "Siren", ""}, {215, 21.5, "Temperature", "C"}};
  for (const Case& c : cases) {
    // A new value watchdog per case. owner.sent is cleared so Values sees this poll only, and the
    // thread is closed at the end of the round.
    TValWDCondition& watchdog = ValueWatchdog(c.sensId);
    watchdog.Activate(1, 1);
    owner.sent.clear();
    Poll(watchdog);
    EXPECT_TRUE(Logged("Geting values [id=0]... " + Address(0)));
    EXPECT_TRUE(Logged("Get values from " + Address(0) + " successful [id=0]"));
    EXPECT_TRUE(Logged("Close xml thread [id=0]"));
    const std::vector<TValueData> values = Values();
    ASSERT_EQ(values.size(), 1u) << c.sensId;
    EXPECT_EQ(values[0].Value, c.value) << c.sensId;
    EXPECT_EQ(values[0].SensorName, c.name) << c.sensId;
    EXPECT_EQ(values[0].Unit, c.unit) << c.sensId;
    EXPECT_EQ(watchdog.DeviceName, "Rack 2");
    rule.SetConditionType(ctAlert);
  }

  TValWDCondition& missing = ValueWatchdog(5);
  missing.Activate(1, 1);
  Poll(missing);
  EXPECT_TRUE(Logged("Invalid sensor ID (sensor 5 is not connected to device " + Address(0) + ")"));
}

TEST_F(PollingDevices, ValueWatchdogConfirmsAtTheNextPollAndReportsTheEvent) {
  TValWDCondition& watchdog = ValueWatchdog(215);
  watchdog.Compare = 1;  // alarm above 30
  watchdog.Value = 30.0;
  // The expected event shows these placeholders expanding to the sensor name, the read value, the
  // Address and the box's MAC.
  rule.Action().AlarmPopupMsg = "%SENSORNAME% %VALUE% on %IP% %MAC%";
  watchdog.Activate(1, 1);
  Poll(watchdog);
  EXPECT_EQ(watchdog.LastState, 0);

  Sim("sensor 1 215 35.5");
  Poll(watchdog);  // seen, not yet confirmed
  EXPECT_TRUE(Events().empty());
  Poll(watchdog);
  EXPECT_EQ(Events(), std::vector<std::string>{"alarm | Temperature 35.5 on " + Address(0) +
                                               " 00:0a:59:00:00:02"});
  EXPECT_EQ(watchdog.LastState, 1);

  Sim("disconnect 1 215");  // -999.9 stays alarm whatever the comparison
  Poll(watchdog);
  Poll(watchdog);
  EXPECT_TRUE(Events().empty());
  // No event is sent: the state stays alarm.
  EXPECT_EQ(watchdog.CurrentValue, -999.9);

  Sim("answer 1 silent");
  Poll(watchdog);
  EXPECT_TRUE(Logged("Get values from " + Address(0) + " failed [id=0]: Device does not answer"));
  // With the box silent, CurrentValue reads -998.0 and the alarm already counted stays.
  EXPECT_EQ(watchdog.CurrentValue, -998.0);
  EXPECT_EQ(watchdog.AlarmCount(), 1);

  Sim("answer 1 normal");
  Sim("sensor 1 215 20");
  Poll(watchdog);
  Poll(watchdog);
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_EQ(watchdog.LastState, 0);
}

TEST_F(PollingDevices, AnswerForAnotherThreadIsRefused) {
  TValWDCondition& watchdog = ValueWatchdog(215);
  watchdog.Activate(1, 1);
  // No thread is running yet, so an answer for thread 0 is refused.
  EXPECT_EQ(watchdog.HandleResult(0), -1);
  owner.now = watchdog.NextPoll;
  watchdog.Tick(owner.now);
  ASSERT_EQ(watchdog.ThreadId, 0);
  EXPECT_EQ(watchdog.HandleResult(1), -1);
  // The condition is replaced while its poll runs: the late answer is closed by the engine.
  rule.SetConditionType(ctAlert);
  // Route finds the thread no longer tied to the current condition and closes it.
  while (owner.Pending() > 0) {
    testing::FakeRuleOwner::Posted message{};
    owner.Next(message);
    Route(message);
  }
  EXPECT_EQ(velmarapi::XmlPhaseDone(0, velmarapi::kPhaseOpen), -1);  // closed
}

}  // namespace
}  // namespace korvane
