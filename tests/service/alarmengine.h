// The service's engine in this process on a manual clock, with its control port and trap
// port on loopback, for the alarm tests: traps come from net-snmp's snmptrap, requests and
// answers through a logged-in test client, and time moves when the test says.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "alarm.h"
#include "alarmresult.h"
#include "manualclock.h"
#include "rule.h"
#include "rules.h"
#include "scratchfolder.h"
#include "testclient.h"

namespace korvane::testing {

class AlarmEngine : public ::testing::Test {
 protected:
  AlarmEngine();
  ~AlarmEngine() override;

  // Starts the engine with `settings` lines in GENERAL and `rules` in its rules file, and a
  // client that logged in (`client`).
  void Start(const std::vector<const TRule*>& rules, const std::string& settings = {});
  // Stops the engine and starts it again on the same files (and clock).
  void Restart();
  void TearDown() override;

  // A sensor trap for "Temperature" (or `sensor`) of the box "Rack A" at 127.0.0.1 in
  // `state` ("alarm" or "normal"); returns once the engine has handled it.
  void SensorTrap(const std::string& state, int tenths = 355,
                  const std::string& sensor = "Temperature");
  // Moves the clock by `total` in steps of `step`, letting the engine tick.
  void Advance(std::chrono::milliseconds total,
               std::chrono::milliseconds step = std::chrono::seconds(1));
  // Returns once the engine has handled everything queued before.
  void Barrier();

  // A request with its answer.
  TAlarmResult Request(int32_t dataCode, const TPersist& record);
  // The alarm table as a new client receives it.
  std::map<int32_t, TAlarm> List();
  // The pop-up messages of the events of rule `ruleId` received so far, in order.
  std::vector<std::string> Popups(int32_t ruleId) const;
  std::string Log() const;
  int Port() const;
  // The control channel's local socket, where korvanectl on this machine connects.
  std::string SocketPath() const;
  int TrapPort() const { return trapPort_; }
  // The trap port the next Start gives the engine (else one is chosen then), for devices
  // started before the engine.
  void UseTrapPort(int port) { trapPort_ = port; }

  // A sensor rule "Hot" (number 1) on every sensor, pop-up "<state> #%ALARM_ID% x%ALARM_COUNT%".
  static std::unique_ptr<TRule> SensorRule();

  ScratchFolder folder;
  TManualClock clock;
  std::unique_ptr<TestClient> client;

 private:
  void Run();

  std::string snmpState_;
  int trapPort_ = 0;
  int tag_ = 0;
  size_t traps_ = 0;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::unique_ptr<TRules> engine_;
  std::thread runner_;
};

}  // namespace korvane::testing
