/*
 * Runs the service's rule engine inside the test process, on an io_context spun by runner_ and
 * timed by the fixture's manual clock, and drives it through SNMP traps and control-protocol
 * requests. Start writes the settings and rules files into the scratch folder, then Run builds the
 * engine, starts its server, runs the context on runner_ and logs a client in. Restart and
 * TearDown stop the context and join the thread before the engine is destroyed. SensorTrap and
 * Advance end in Barrier, so a test sees the engine's state after each step.
 */
#include "alarmengine.h"

#include <filesystem>

#include <pugixml.hpp>

#include "alertcondition.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "eventually.h"
#include "occurrences.h"
#include "records.h"
#include "ruledata.h"
#include "serviceprocess.h"
#include "snmptool.h"
#include "velmarapi.h"

namespace korvane::testing {
namespace {

// Prefix that Oid puts in front of each tail to form the trap's object identifiers.
constexpr char kEnterprise[] = "1.3.6.1.4.1.32473";

std::string Oid(const std::string& tail) {
  return std::string(kEnterprise) + tail;
}

}  // namespace

AlarmEngine::AlarmEngine() {
  // Paired with XmlShutdown in the destructor, so the velmarapi XML setup spans the whole fixture,
  // each Restart included.
  velmarapi::XmlStartup();
}

AlarmEngine::~AlarmEngine() {
  velmarapi::XmlShutdown();
}

void AlarmEngine::Start(const std::vector<const TRule*>& rules, const std::string& settings) {
  // Chosen once only: a port set by UseTrapPort, or one picked on the first Start, is kept for
  // later Starts.
  if (trapPort_ == 0) {
    trapPort_ = FreePort(true);
  }
  // Holds snmptrap's state; SensorTrap passes it to RunSnmpTool.
  snmpState_ = folder.File("snmp");
  std::filesystem::create_directories(snmpState_);
  // ControlPort=0 leaves the port to the server, and Run reads it back with LocalPort. `settings`
  // is appended after the fixed lines, so its lines land in GENERAL and each needs its own
  // newline.
  WriteText(folder.File("Korvane2_srv.ini"),
            "[GENERAL]\nControlPort=0\nSnmpPort=" + std::to_string(trapPort_) +
                "\nTsrSmsIP=127.0.0.1\nRefAddr=127.0.0.1\nAllowBuiltInPassword=1\n" + settings);
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Rules");
  for (const TRule* rule : rules) {
    rule->StoreXml(root, "Rule");
  }
  // A failed ASSERT returns from Start only, before Run, so the engine is never started.
  ASSERT_TRUE(document.save_file(folder.File("Korvane2_srv.xml").c_str()));
  Run();
}

void AlarmEngine::Run() {
  // The guard keeps io_.run() on runner_ from returning while the engine has nothing queued. A new
  // guard is made on each Run, after Restart's stop() and restart().
  guard_ =
      std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          boost::asio::make_work_guard(io_));
  // The engine shares io_ and gets the fixture's manual clock, so its time moves only when Advance
  // moves clock.
  engine_ = std::make_unique<TRules>(io_, folder.File("Korvane2_srv"), clock);
  // Started before runner_ exists, so LocalPort is known when the client connects.
  ASSERT_TRUE(engine_->Server().Start());
  const int port = engine_->Server().LocalPort();
  // From here on the engine's handlers run on runner_, not on the test thread.
  runner_ = std::thread([this] { io_.run(); });
  client = std::make_unique<TestClient>(port);
  client->Announce();
  ASSERT_EQ(client->Login("qopel"), lrLoggedIn);
  // The table that follows the login.
  ASSERT_TRUE(client->WaitForData(dcAlarmListEnd));
  // Waits for the trap receiver to report itself running, so the first SensorTrap does not go out
  // before anything listens.
  ASSERT_TRUE(Eventually(
      [&] { return Log().find("SNMP traps receiver is running") != std::string::npos; }));
  // The log may already hold trap lines from before a Restart, so the count starts from what the
  // log holds now rather than from zero.
  traps_ = Occurrences(Log(), "SENSOR TRAP received");
}

void AlarmEngine::Restart() {
  // The client is dropped first. io_.stop() then lets run() return despite the guard. The join
  // comes before engine_.reset(), so no handler runs on a destroyed engine.
  client.reset();
  io_.stop();
  if (runner_.joinable()) {
    runner_.join();
  }
  engine_.reset();
  // restart() clears the stopped state so Run's io_.run() serves again. The files and clock are
  // kept, so the new engine starts from what the old one left.
  io_.restart();
  Run();
}

void AlarmEngine::TearDown() {
  client.reset();
  io_.stop();
  if (runner_.joinable()) {
    runner_.join();
  }
  engine_.reset();
}

void AlarmEngine::SensorTrap(const std::string& state, int tenths, const std::string& sensor) {
  // snmptrap v2c arguments: '' for the uptime, then the trap OID, then OID-type-value triples (s
  // string, i integer). `tenths` goes out as an integer; for example, 250 shows as the value
  // "25.0" in the table.
  const std::string arguments = "'' " + Oid(".1.2.0.2") + " " + Oid(".1.1.1.0") + " s 'Rack A' " +
                                Oid(".1.1.2.0") + " s 00:0a:59:00:00:01 " + Oid(".1.1.6.0") +
                                " s '" + sensor + "' " + Oid(".1.1.7.0") + " i " +
                                std::to_string(tenths) + " " + Oid(".1.1.8.0") + " s " + state +
                                " " + Oid(".1.1.9.0") + " s C " + Oid(".1.1.10.0") + " s 215";
  ASSERT_EQ(RunSnmpTool(snmpState_, "snmptrap", "-v 2c -c public", trapPort_, arguments), 0);
  // Counted before waiting, so the wait needs exactly one more received-trap line than before.
  ++traps_;
  ASSERT_TRUE(Eventually([&] { return Occurrences(Log(), "SENSOR TRAP received") == traps_; }))
      << Log();
  // The log line only shows that the trap was received; Barrier waits until the engine has handled
  // it.
  Barrier();
}

void AlarmEngine::Advance(std::chrono::milliseconds total, std::chrono::milliseconds step) {
  // Moves in steps of at most `step`, and the last step may be shorter. With a total of 25 s and a
  // step of 10 s the clock moves 10, 10, then 5. A Barrier after each step lets timers due at that
  // time run before the clock moves on.
  for (auto moved = std::chrono::milliseconds(0); moved < total; moved += step) {
    clock.Advance(std::min(step, total - moved));
    Barrier();
  }
}

void AlarmEngine::Barrier() {
  // Serves as a round trip: once the reply to this empty dcGlobal arrives, everything sent before
  // it has been handled.
  client->SendData(dcGlobal, 0, {});
  ASSERT_TRUE(client->WaitForData(dcGlobal));
}

TAlarmResult AlarmEngine::Request(int32_t dataCode, const TPersist& record) {
  // Each request gets a fresh tag, so WaitFor matches this request's dcAlarmResult only, not an
  // earlier one still in Received.
  const int32_t tag = ++tag_;
  client->SendData(dataCode, tag, Encode(record));
  const auto answer = client->WaitFor(
      [tag](const Message& m) { return m.code == dcAlarmResult && m.value == tag; });
  // Code -1 marks a missing or undecodable answer, and its text tells which in the test's failure
  // output.
  TAlarmResult result(-1, "(no answer)");
  if (answer && !Decode(answer->body, result)) {
    result = TAlarmResult(-1, "(bad answer)");
  }
  return result;
}

std::map<int32_t, TAlarm> AlarmEngine::List() {
  // Uses a fresh connection that does not log in, so the listing is what any new client gets and
  // the logged-in client's messages are left alone.
  TestClient reader(engine_->Server().LocalPort());
  reader.Announce();
  reader.SendData(dcAlarmList, 0);
  std::map<int32_t, TAlarm> alarms;
  // On a timeout the test is marked failed and an empty table comes back.
  if (!reader.WaitForData(dcAlarmListEnd, std::chrono::seconds(10))) {
    ADD_FAILURE() << "no end of the alarm list";
    return alarms;
  }
  for (const Message& message : reader.Received()) {
    TAlarm alarm;
    if (message.code == dcAlarmListed && Decode(message.body, alarm)) {
      alarms[alarm.ID] = alarm;
    }
  }
  return alarms;
}

std::vector<std::string> AlarmEngine::Popups(int32_t ruleId) const {
  std::vector<std::string> popups;
  // Reads only what has already arrived and does not wait, so callers use Barrier or Eventually
  // first.
  for (const Message& message : client->Received()) {
    TRuleData event(0, 0);
    if (message.code == dcEvent && message.value == ruleId && Decode(message.body, event)) {
      popups.push_back(event.Message);
    }
  }
  return popups;
}

int AlarmEngine::Port() const {
  return engine_->Server().LocalPort();
}

std::string AlarmEngine::SocketPath() const {
  return engine_->Server().LocalSocketPath();
}

std::string AlarmEngine::Log() const {
  return ReadText(folder.File("Korvane2_srv.log"));
}

std::unique_ptr<TRule> AlarmEngine::SensorRule() {
  auto rule = std::make_unique<TRule>(nullptr);
  rule->ID = 1;
  rule->Name = "Hot";
  // The cast expects the condition of a new TRule to be a TAlertCondition. "*" takes every sensor
  // name.
  static_cast<TAlertCondition&>(rule->Condition()).SensName = "*";
  // With no alarm of this rule, the macros come out empty, as in "alarm # x".
  rule->Action().AlarmPopupMsg = "alarm #%ALARM_ID% x%ALARM_COUNT%";
  rule->Action().NormalPopupMsg = "normal #%ALARM_ID% x%ALARM_COUNT%";
  return rule;
}

}  // namespace korvane::testing
