// The engine in virtual time: the service's engine runs in this process on a manual clock,
// its control port on loopback, and the test moves the clock in milliseconds. Periods of
// seconds take no longer than the work they cause.
#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <pugixml.hpp>

#include "controlprotocol.h"
#include "controlserver.h"
#include "devwdcondition.h"
#include "eventually.h"
#include "manualclock.h"
#include "occurrences.h"
#include "records.h"
#include "rule.h"
#include "ruledata.h"
#include "rules.h"
#include "scratchfolder.h"
#include "serviceprocess.h"
#include "simulatorprocess.h"
#include "testclient.h"
#include "valuedata.h"
#include "velmarapi.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

class VirtualTime : public ::testing::Test {
 protected:
  // The device library as the service's main sets it up around the engine.
  VirtualTime() { velmarapi::XmlStartup(); }
  ~VirtualTime() override { velmarapi::XmlShutdown(); }

  // Starts the engine with `settings` lines in GENERAL and `rules` in its rules file, and
  // runs its loop on a thread of its own.
  void Start(const std::string& settings, const std::vector<const TRule*>& rules = {}) {
    WriteText(folder.File("Korvane2_srv.ini"),
              "[GENERAL]\nControlPort=0\nSnmpPort=" + std::to_string(FreePort(true)) +
                  "\nTsrSmsIP=127.0.0.1\nAllowBuiltInPassword=1\n" + settings);
    if (!rules.empty()) {
      pugi::xml_document document;
      pugi::xml_node root = document.append_child("Rules");
      for (const TRule* rule : rules) {
        rule->StoreXml(root, "Rule");
      }
      ASSERT_TRUE(document.save_file(folder.File("Korvane2_srv.xml").c_str()));
    }
    engine = std::make_unique<TRules>(io, folder.File("Korvane2_srv"), clock);
    ASSERT_TRUE(engine->Server().Start());
    port = engine->Server().LocalPort();
    runner = std::thread([this] { io.run(); });
  }

  void TearDown() override {
    io.stop();
    if (runner.joinable()) {
      runner.join();
    }
    engine.reset();
  }

  // Moves the clock by `total` in steps of `step`.
  void Advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (auto moved = 0ms; moved < total; moved += step) {
      clock.Advance(std::min(step, total - moved));
    }
  }

  // Moves the clock by one poll period (2 s) and returns the value record of the round that
  // falls in it (state -1 when none comes).
  TValueData PollRound(TestClient& client) {
    Advance(2s);
    return RoundValue(client);
  }

  // The value record of the next round that ends (state -1 when none comes).
  static TValueData RoundValue(TestClient& client) {
    const auto value = client.WaitFor(
        [](const Message& m) {
          TValueData data;
          return m.code == dcRuleValue && Decode(m.body, data) && data.State >= 0;
        },
        10s);
    TValueData data;
    if (!value || !Decode(value->body, data)) {
      data.State = -1;
    }
    return data;
  }

  std::string Log() const { return ReadText(folder.File("Korvane2_srv.log")); }
  bool WaitForLog(const std::string& text) {
    return Eventually([&] { return Log().find(text) != std::string::npos; });
  }

  // Half a second past an even second: the engine's 1 s ticks then fall half a second after
  // each boundary of a 2 s poll period or half-way between two. A move by whole periods from
  // the start thus ends on the tick that starts a poll, and the poll starts at that tick's
  // time even when the loop handles the tick before it only after the move: each move holds
  // exactly one poll, always at the same time.
  static TManualClock::TWallTime WallStart() {
    auto start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    start -= std::chrono::seconds(start.time_since_epoch().count() % 2);
    return start + 500ms;
  }

  ScratchFolder folder;
  TManualClock clock{WallStart()};
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard =
      boost::asio::make_work_guard(io);
  std::unique_ptr<TRules> engine;
  std::thread runner;
  int port = 0;
};

size_t RulesReceived(const TestClient& client) {
  size_t count = 0;
  for (const Message& message : client.Received()) {
    count += message.code == dcRuleAdd ? 1 : 0;
  }
  return count;
}

// Returns once the engine has handled what was queued before: it answers a request for the
// settings after that.
void Barrier(TestClient& client) {
  client.SendData(dcGlobal, 0, {});
  ASSERT_TRUE(client.WaitForData(dcGlobal));
}

// The transfer starts at the first 100 ms tick after the connection announced itself and,
// while the socket takes the bytes, sends the whole list in that tick.
TEST_F(VirtualTime, TheRuleListGoesOutAtTheFirstTransferTick) {
  std::vector<std::unique_ptr<TRule>> rules;
  for (const char* name : {"One", "Two", "Three"}) {
    rules.push_back(std::make_unique<TRule>(nullptr));
    rules.back()->Name = name;
  }
  Start("RefAddr=127.0.0.1\n", {rules[0].get(), rules[1].get(), rules[2].get()});
  TestClient client(port);
  client.Announce();
  Barrier(client);
  Advance(99ms);
  Barrier(client);
  EXPECT_EQ(RulesReceived(client), 0u) << "a millisecond early";
  Advance(1ms);
  Barrier(client);
  EXPECT_EQ(RulesReceived(client), rules.size());
  // The end of the transfer went out before the last barrier's answer.
  const auto& received = client.Received();
  EXPECT_TRUE(std::any_of(received.begin(), received.end(), [](const Message& m) {
    return m.code == dcSyncState && m.value == csSynced;
  }));
}

// A burst of rule edits costs one write of the rules file a tick: the first is written at
// once, the others together at the next tick, and each request is answered once its write
// is done.
TEST_F(VirtualTime, RuleEditsWithinATickAreWrittenTogetherAtTheNextTick) {
  Start("");
  TestClient admin(port);
  ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
  for (int i = 1; i <= 5; ++i) {
    TRule rule(nullptr);
    rule.Name = "Burst " + std::to_string(i);
    admin.SendData(dcRuleAdd, 0, rule.Bytes());
  }
  const auto answered = [&admin] {
    return std::count_if(admin.Received().begin(), admin.Received().end(),
                         [](const Message& m) { return m.code == dcRequestResult; });
  };
  const auto stored = [this] {
    return Occurrences(ReadText(folder.File("Korvane2_srv.xml")), "<Rule>");
  };
  Barrier(admin);
  EXPECT_EQ(answered(), 1);
  EXPECT_EQ(stored(), 1u);
  Advance(999ms);
  Barrier(admin);
  EXPECT_EQ(answered(), 1) << "a millisecond early";
  Advance(1ms);
  Barrier(admin);
  EXPECT_EQ(answered(), 5);
  EXPECT_EQ(stored(), 5u);
}

// A connection that has not announced itself when a transfer tick runs for another one is left
// alone: once it announces, it gets the whole list (a program that connects right after another
// one used to get an empty list).
TEST_F(VirtualTime, AConnectionThatAnnouncesAfterATransferTickGetsTheWholeList) {
  std::vector<std::unique_ptr<TRule>> rules;
  for (const char* name : {"One", "Two"}) {
    rules.push_back(std::make_unique<TRule>(nullptr));
    rules.back()->Name = name;
  }
  Start("RefAddr=127.0.0.1\n", {rules[0].get(), rules[1].get()});
  TestClient first(port);
  first.Announce();
  Barrier(first);
  TestClient second(port);
  second.Challenge();  // accepted, not announced yet
  Advance(100ms);
  Barrier(first);
  EXPECT_EQ(RulesReceived(first), rules.size());
  second.Announce();
  Barrier(second);
  Advance(100ms);
  Barrier(second);
  EXPECT_EQ(RulesReceived(second), rules.size());
}

// Arguments of korvane_devsim for `count` boxes on 127.0.0.2, 127.0.0.3, ..., each with a
// door input and a temperature sensor (id 215) at 21.5 C.
std::vector<std::string> BoxArguments(const ScratchFolder& folder, int count) {
  const std::string config = folder.File("devices.conf");
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i + 2);
    text += "[device]\nmodel = 24\nname = Box " + std::to_string(i + 1) +
            "\nmac = 00:0a:59:00:00:0" + n + "\naddress = 127.0.0." + n +
            "\nport = 0\ninput = Door, 0, 1\nsensor = 215, Temperature, 21.5, C, 10.0, 30.0\n";
  }
  WriteText(config, text);
  return {"--config", config, "--search-port", "0", "--no-coldstart"};
}

// Makes `rule` a device watchdog named "Boxes" over the simulator's boxes, polling every 2 s
// and reporting sensor errors without a confirmation delay.
TDevWDCondition& WatchBoxes(TRule& rule, const SimulatorProcess& devices) {
  rule.Name = "Boxes";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  for (const auto& device : devices.Devices()) {
    watchdog.DevList.AddItem(device.Address, device.WebPort, 0);
  }
  rule.ID = 1;
  watchdog.Period = 1;  // 2 s
  watchdog.DelayValue = 0;
  watchdog.SensError = 1;
  return watchdog;
}

// Applies a simulator command; it has taken effect once the simulator answers.
void Apply(SimulatorProcess& devices, const std::string& command) {
  ASSERT_TRUE(devices.Command(command));
  ASSERT_FALSE(devices.Process().WaitForMatch(std::regex(R"(^(\S+ )?ok\b)")).empty()) << command;
}

// The next event's state and pop-up text.
std::string NextEvent(TestClient& client) {
  const auto event = client.WaitForData(dcEvent, 10s);
  TRuleData data(0, 0);
  if (!event) {
    return "(no event)";
  }
  return Decode(event->body, data) ? data.State + " | " + data.Message : "(bad event)";
}

// At the quiet level a poll logs what changed and what failed, not every poll and answer.
TEST_F(VirtualTime, TheQuietPollLogKeepsChangesAndErrorsOnly) {
  SimulatorProcess devices(BoxArguments(folder, 1));
  ASSERT_TRUE(devices.Ready());
  TRule rule(nullptr);
  auto& watchdog = WatchBoxes(rule, devices);
  const int closed = FreePort();  // nothing listens: each poll of it fails at once
  watchdog.DevList.AddItem("127.0.0.1", closed, 0);
  Start("RefAddr=127.0.0.1\nPollLog=changes\n", {&rule});
  TestClient client(port);
  client.Announce();
  Barrier(client);
  EXPECT_EQ(PollRound(client).State, 0);
  EXPECT_EQ(PollRound(client).State, 1) << "the closed port, confirmed";
  const std::string box = devices.Endpoint(0);
  ASSERT_TRUE(
      WaitForLog("Boxes: Device 127.0.0.1:" + std::to_string(closed) + " went to ALARM status"))
      << Log();
  EXPECT_EQ(
      Occurrences(Log(), "Boxes: Get values from 127.0.0.1:" + std::to_string(closed) + " failed"),
      2u)
      << Log();
  EXPECT_EQ(Occurrences(Log(), "Geting values"), 0u) << Log();
  EXPECT_EQ(Occurrences(Log(), "successful"), 0u) << Log();
}

// A device watchdog polls once a period (2 s) and confirms a change only at the first poll
// that comes more than its confirmation delay (5 s) after the poll that first saw it: the
// fourth poll, both ways.
TEST_F(VirtualTime, AChangeIsConfirmedAtTheFirstPollAfterTheDelay) {
  SimulatorProcess devices(BoxArguments(folder, 1));
  ASSERT_TRUE(devices.Ready());
  TRule rule(nullptr);
  auto& watchdog = WatchBoxes(rule, devices);
  watchdog.DelayValue = 5;
  watchdog.DelayUnit = 0;  // seconds
  Start("RefAddr=127.0.0.1\n", {&rule});
  TestClient client(port);
  client.Announce();
  Barrier(client);  // the rule list goes out before the first poll
  EXPECT_EQ(PollRound(client).State, 0);

  struct Change {
    const char* command;
    int32_t confirmed;  // the state once confirmed
  };
  for (const Change& change : {Change{"disconnect 1 215", 1}, Change{"sensor 1 215 21.5", 0}}) {
    Apply(devices, change.command);
    for (int poll = 1; poll <= 3; ++poll) {  // at +0, +2 and +4 s
      EXPECT_EQ(PollRound(client).State, 1 - change.confirmed)
          << change.command << ", poll " << poll;
    }
    EXPECT_EQ(PollRound(client).State, change.confirmed) << change.command << ", at +6 s";
  }
  // The engine sends the state before it logs the change.
  EXPECT_TRUE(Eventually([&] { return Occurrences(Log(), "went to NORMAL status") == 1; }))
      << Log();
  EXPECT_EQ(Occurrences(Log(), "went to ALARM status"), 1u) << Log();
  EXPECT_EQ(Occurrences(Log(), "Get values error (busy)"), 0u) << Log();
}

// Without a confirmation delay a device watchdog still confirms a change at the poll after
// the one that saw it: a lost sensor, a silent box and their ends are reported there. A poll
// that falls due while the round still waits for the silent box is skipped as busy; a removed
// rule polls no more. Only the device library's read time-out (2 s) passes in real time.
TEST_F(VirtualTime, DeviceWatchdogReportsSensorAndDeviceErrorsAndTheirEnd) {
  SimulatorProcess devices(BoxArguments(folder, 2));
  ASSERT_TRUE(devices.Ready());
  TRule rule(nullptr);
  WatchBoxes(rule, devices);
  rule.Action().AlarmPopupMsg = "%NEW_INV_COUNT% new: %NEW_INV_LINE%";
  rule.Action().NormalPopupMsg = "%NEW_OK_COUNT% back: %NEW_OK_LINE%";
  Start("RefAddr=127.0.0.1\nDeviceReadTimeout=2\n", {&rule});
  TestClient client(port);
  client.Announce();
  ASSERT_EQ(client.Login("qopel"), lrLoggedIn);
  const std::string box1 = devices.Endpoint(0);
  const std::string box2 = devices.Endpoint(1);

  EXPECT_EQ(PollRound(client).State, 0);
  EXPECT_TRUE(WaitForLog("Boxes: Geting values from 2 devices [id=0]...")) << Log();
  EXPECT_TRUE(WaitForLog("Boxes: Get values from " + box2 + " successful [id=0]")) << Log();

  Apply(devices, "disconnect 2 215");
  EXPECT_EQ(PollRound(client).State, 0) << "seen, not yet confirmed";
  const TValueData alarm = PollRound(client);  // sent before the event
  EXPECT_EQ(alarm.State, 1);
  EXPECT_EQ(alarm.AlarmCount, 1);
  EXPECT_EQ(NextEvent(client), "alarm | 1 new: " + box2 + " (sensor)");
  Apply(devices, "sensor 2 215 21.5");
  EXPECT_EQ(PollRound(client).State, 1);
  EXPECT_EQ(PollRound(client).State, 0);
  EXPECT_EQ(NextEvent(client), "normal | 1 back: " + box2);

  // The first box falls silent: its rounds last the read time-out, longer than a period.
  Apply(devices, "answer 1 silent");
  const size_t rounds = Occurrences(Log(), "Boxes: Geting values");
  Advance(2s);
  ASSERT_TRUE(Eventually([&] { return Occurrences(Log(), "Boxes: Geting values") == rounds + 1; }));
  Advance(2s);
  EXPECT_TRUE(WaitForLog("Boxes: Get values error (busy)")) << Log();
  EXPECT_EQ(RoundValue(client).State, 0) << "seen, not yet confirmed";
  EXPECT_EQ(Occurrences(Log(), "Boxes: Get values error (busy)"), 1u) << Log();
  EXPECT_EQ(PollRound(client).State, 1);
  EXPECT_EQ(NextEvent(client), "alarm | 1 new: " + box1 + " (device)");
  EXPECT_TRUE(WaitForLog("Boxes: Device " + box1 + " went to ALARM status")) << Log();
  Apply(devices, "answer 1 normal");
  EXPECT_EQ(PollRound(client).State, 1);
  EXPECT_EQ(PollRound(client).State, 0);
  EXPECT_EQ(NextEvent(client), "normal | 1 back: " + box1);

  // Removing the rule stops its polling. A rule added afterwards polls at the same period
  // boundaries: once its poll is logged, one of the removed rule would have been too.
  client.SendData(dcRuleRemove, rule.ID);
  ASSERT_TRUE(WaitForLog("Boxes: Rule was removed")) << Log();
  const size_t removed = Log().size();
  TRule witness(nullptr);
  WatchBoxes(witness, devices);
  witness.Name = "Witness";
  client.SendData(dcRuleAdd, 0, Encode(witness));
  ASSERT_TRUE(WaitForLog("Witness: New rule was created and activated")) << Log();
  Advance(4s);
  ASSERT_TRUE(WaitForLog("Witness: Geting values")) << Log();
  EXPECT_EQ(Log().find("Boxes: Geting values", removed), std::string::npos) << Log();
}

// The reference host is pinged every 10 s and its state decided by three equal results in a
// row; a watchdog polls only in the state it is gated on.
struct PingCase {
  const char* refAddr;
  const char* decided;
  const char* polling;  // the rule that polls in that state
  const char* idle;     // the rule that never does
};

class ReferencePing : public VirtualTime, public ::testing::WithParamInterface<PingCase> {};

TEST_P(ReferencePing, ThreeEqualResultsDecideTheStateThatGatesPolling) {
  const PingCase& c = GetParam();
  SimulatorProcess devices({"--generate", "1", "--search-port", "0", "--no-coldstart"});
  ASSERT_TRUE(devices.Ready());
  std::vector<std::unique_ptr<TRule>> rules;
  for (int32_t refActiv : {1, 2}) {
    rules.push_back(std::make_unique<TRule>(nullptr));
    TRule& rule = *rules.back();
    rule.Name = "Ref" + std::to_string(refActiv);
    rule.SetConditionType(ctDevWD);
    auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
    watchdog.DevList.AddItem(devices.Devices()[0].Address, devices.Devices()[0].WebPort, 0);
    watchdog.Period = 1;  // 2 s
    watchdog.RefActiv = refActiv;
  }
  // A name that can never resolve is never looked up: no traffic leaves the machine.
  Start(std::string("RefAddr=") + c.refAddr + "\n", {rules[0].get(), rules[1].get()});

  const std::string ping = std::string("** DEBUG: Ping to ") + c.refAddr;
  for (size_t pings = 1; pings <= 3; ++pings) {
    Advance(9900ms, 500ms);
    EXPECT_EQ(Occurrences(Log(), ping), pings - 1) << "100 ms before ping " << pings;
    Advance(100ms);
    ASSERT_TRUE(Eventually([&] { return Occurrences(Log(), ping) == pings; })) << Log();
  }
  ASSERT_TRUE(WaitForLog(c.decided)) << Log();
  EXPECT_EQ(Log().find("Geting values"), std::string::npos) << "no poll before the state was known";

  Advance(4s);  // two poll periods
  EXPECT_TRUE(WaitForLog(std::string(c.polling) + ": Geting values from 1 devices")) << Log();
  EXPECT_EQ(Log().find(std::string(c.idle) + ": Geting values"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReferencePing,
    ::testing::Values(PingCase{"127.0.0.1", "Reference ping status changed to OK", "Ref1", "Ref2"},
                      PingCase{"reference.invalid", "Reference Ping status changed to ERROR",
                               "Ref2", "Ref1"}),
    [](const ::testing::TestParamInfo<PingCase>& param) {
      return std::string(param.param.polling);
    });

}  // namespace
}  // namespace korvane::testing
