// Polling watchdogs through the real service, with korvane_devsim as the devices: rules
// added over the control channel poll every 2 seconds. (Poll periods, confirmation delays,
// busy polls and the reference ping's 10-second periods are tested in virtual time:
// virtualtime_test.cpp.)
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devwdcondition.h"
#include "records.h"
#include "rule.h"
#include "ruledata.h"
#include "serviceprocess.h"
#include "simulatorprocess.h"
#include "testclient.h"
#include "valuedata.h"
#include "valwdcondition.h"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// korvane_devsim with two boxes on 127.0.0.2 and 127.0.0.3; commands go to its input.
class Devices {
 public:
  explicit Devices(const std::string& folder) {
    const std::string config = folder + "/devices.conf";
    std::ofstream file(config);
    for (int i = 0; i < 2; ++i) {
      file << "[device]\nmodel = 24\nname = Box " << i + 1 << "\nmac = 00:0a:59:00:00:0" << i + 2
           << "\naddress = " << Address(i)
           << "\nport = 0\ninput = Door, 0, 1\nsensor = 215, Temperature, 21.5, C, 10.0, 30.0\n";
    }
    file.close();
    simulator_ = std::make_unique<SimulatorProcess>(
        std::vector<std::string>{"--config", config, "--search-port", "0", "--no-coldstart"});
    if (!simulator_->Ready() || simulator_->Devices().size() != 2) {
      throw std::runtime_error("the simulator did not start");
    }
  }

  static std::string Address(int device) { return "127.0.0." + std::to_string(device + 2); }
  int Port(int device) const { return simulator_->Devices()[static_cast<size_t>(device)].WebPort; }
  std::string Endpoint(int device) const {
    return simulator_->Endpoint(static_cast<size_t>(device));
  }

  void Command(const std::string& line) { ASSERT_TRUE(simulator_->Command(line)); }

 private:
  std::unique_ptr<SimulatorProcess> simulator_;
};

class Polling : public ::testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_unique<Devices>(service.Folder());
    service.Start();
    admin = std::make_unique<TestClient>(service.ControlPort());
    ASSERT_EQ(admin->Login("qopel"), lrLoggedIn);
  }

  void AddRule(TRule& rule) {
    admin->SendData(dcRuleAdd, 0, Encode(rule));
    ASSERT_TRUE(admin->WaitForData(dcRuleAdd));
  }

  // The next event's state and pop-up text.
  std::string NextEvent(std::chrono::milliseconds timeout = 15s) {
    const auto event = admin->WaitForData(dcEvent, timeout);
    if (!event) {
      return "(no event)";
    }
    TRuleData data(0, 0);
    return Decode(event->body, data) ? data.State + " | " + data.Message : "(bad event)";
  }

  // The next value record whose state is `state`.
  std::optional<TValueData> NextValue(int32_t state) {
    std::optional<TValueData> found;
    admin->WaitFor(
        [&](const Message& m) {
          TValueData value;
          if (m.code != dcRuleValue || !Decode(m.body, value) || value.State != state) {
            return false;
          }
          found = value;
          return true;
        },
        15s);
    return found;
  }

  // `rule` as a watchdog (`Condition`, condition type `type`) over the first box, polling
  // every 2 s without a confirmation delay.
  template <class Condition>
  Condition& Watchdog(TRule& rule, const std::string& name, int32_t type) {
    rule.Name = name;
    rule.SetConditionType(type);
    auto& watchdog = static_cast<Condition&>(rule.Condition());
    watchdog.DevList.AddItem(Devices::Address(0), devices->Port(0), 0);
    watchdog.Period = 1;
    watchdog.DelayValue = 0;
    return watchdog;
  }

  ServiceProcess service;
  std::unique_ptr<Devices> devices;
  std::unique_ptr<TestClient> admin;
};

TEST_F(Polling, ValueWatchdogOnASensorReportsValueAndEvent) {
  TRule rule(nullptr);
  auto& watchdog = Watchdog<TValWDCondition>(rule, "Hot", ctValWD);
  watchdog.SensID = 215;
  watchdog.Compare = 1;
  watchdog.Value = 30.0;
  rule.Action().AlarmPopupMsg = "%SENSORNAME% %VALUE% at %IP% (%MAC%)";
  AddRule(rule);
  const auto normal = NextValue(0);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->Value, 21.5);
  EXPECT_EQ(normal->SensorName, "Temperature");
  EXPECT_EQ(normal->Unit, "C");

  devices->Command("sensor 1 215 35.5");
  EXPECT_EQ(NextEvent(),
            "alarm | Temperature 35.5 at " + devices->Endpoint(0) + " (00:0a:59:00:00:02)");
  const auto alarm = NextValue(1);
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->Value, 35.5);
  EXPECT_EQ(alarm->AlarmCount, 1);
  EXPECT_TRUE(service.WaitForLog("Hot: Close xml thread [id=0]"));
}

// The operator shortens a device watchdog's list while a poll of the longer list is under
// way: the result of the device that left the list is dropped at the end of the round.
TEST_F(Polling, ListShortenedDuringAPollDropsTheResultOfTheDeviceThatLeft) {
  TRule rule(nullptr);
  rule.Name = "Boxes";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  watchdog.DevList.AddItem(Devices::Address(0), devices->Port(0), 0);
  watchdog.DevList.AddItem(Devices::Address(1), devices->Port(1), 0);
  watchdog.Period = 1;
  watchdog.DelayValue = 0;
  devices->Command("slow 1 1500");
  devices->Command("slow 2 1500");
  admin->SendData(dcRuleAdd, 0, Encode(rule));
  const auto added = admin->WaitForData(dcRuleAdd);
  ASSERT_TRUE(added);
  ASSERT_TRUE(service.WaitForLog("Boxes: Geting values from 2 devices [id=0]..."));

  watchdog.DevList.Clear();
  watchdog.DevList.AddItem(Devices::Address(0), devices->Port(0), 0);
  admin->SendData(dcRuleChange, added->value, Encode(rule));
  ASSERT_TRUE(service.WaitForLog("Boxes: Rule was changed"));
  // The round of two ends, and the next polls the one device left.
  EXPECT_TRUE(service.WaitForLog("Boxes: Geting values from 1 devices", 20s));
  EXPECT_TRUE(service.Running());
  admin->SendData(dcGlobal, 0);
  EXPECT_TRUE(admin->WaitForData(dcGlobal)) << "the service still answers";
}

}  // namespace
}  // namespace korvane::testing
