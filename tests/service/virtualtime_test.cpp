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
#include "records.h"
#include "rule.h"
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

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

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
                  "\nTsrSmsIP=127.0.0.1\n" + settings);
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

  std::string Log() const { return ReadText(folder.File("Korvane2_srv.log")); }
  bool WaitForLog(const std::string& text) {
    return Eventually([&] { return Log().find(text) != std::string::npos; });
  }

  ScratchFolder folder;
  TManualClock clock;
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

// A device watchdog polls once a period (2 s) and confirms a change only at the first poll
// that comes more than its confirmation delay (5 s) after the poll that first saw it: the
// fourth poll, both ways.
TEST_F(VirtualTime, AChangeIsConfirmedAtTheFirstPollAfterTheDelay) {
  const std::string config = folder.File("devices.conf");
  WriteText(config,
            "[device]\nmodel = 24\nname = Box 1\nmac = 00:0a:59:00:00:02\naddress = 127.0.0.2\n"
            "port = 0\nsensor = 215, Temperature, 21.5, C, 10.0, 30.0\n");
  SimulatorProcess devices({"--config", config, "--search-port", "0", "--no-coldstart"});
  ASSERT_TRUE(devices.Ready());
  TRule rule(nullptr);
  rule.Name = "Boxes";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  watchdog.DevList.AddItem(devices.Devices()[0].Address, devices.Devices()[0].WebPort, 0);
  watchdog.Period = 1;  // 2 s
  watchdog.DelayValue = 5;
  watchdog.DelayUnit = 0;  // seconds
  watchdog.SensError = 1;
  Start("RefAddr=127.0.0.1\n", {&rule});
  TestClient client(port);
  client.Announce();
  Advance(100ms);  // the rule list goes out
  Barrier(client);

  // Every 2 s of virtual time hold exactly one poll: the state its round reports.
  const auto nextRound = [&] {
    Advance(2s);
    const auto value = client.WaitFor(
        [](const Message& m) {
          TValueData data;
          return m.code == dcRuleValue && Decode(m.body, data) && data.State >= 0;
        },
        10s);
    TValueData data;
    return value && Decode(value->body, data) ? data.State : -1;
  };
  EXPECT_EQ(nextRound(), 0);

  struct Change {
    const char* command;
    int32_t confirmed;  // the state once confirmed
  };
  for (const Change& change : {Change{"disconnect 1 215", 1}, Change{"sensor 1 215 21.5", 0}}) {
    ASSERT_TRUE(devices.Command(change.command));
    // Applied before the next poll: the simulator answers once it has.
    ASSERT_FALSE(devices.Process().WaitForMatch(std::regex(R"(^(\S+ )?ok\b)")).empty())
        << change.command;
    for (int poll = 1; poll <= 3; ++poll) {  // at +0, +2 and +4 s
      EXPECT_EQ(nextRound(), 1 - change.confirmed) << change.command << ", poll " << poll;
    }
    EXPECT_EQ(nextRound(), change.confirmed) << change.command << ", at +6 s";
  }
  // The engine sends the state before it logs the change.
  EXPECT_TRUE(Eventually([&] { return Count(Log(), "went to NORMAL status") == 1; })) << Log();
  EXPECT_EQ(Count(Log(), "went to ALARM status"), 1u) << Log();
  EXPECT_EQ(Count(Log(), "Get values error (busy)"), 0u) << Log();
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
    EXPECT_EQ(Count(Log(), ping), pings - 1) << "100 ms before ping " << pings;
    Advance(100ms);
    ASSERT_TRUE(Eventually([&] { return Count(Log(), ping) == pings; })) << Log();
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
