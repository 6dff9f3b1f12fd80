// Polling watchdogs and the reference ping through the real service, with korvane_devsim as
// the devices: rules added over the control channel poll every 2 seconds.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devwdcondition.h"
#include "records.h"
#include "rule.h"
#include "ruledata.h"
#include "serviceprocess.h"
#include "testclient.h"
#include "valuedata.h"
#include "valwdcondition.h"

extern char** environ;

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// korvane_devsim with two boxes on 127.0.0.2 and 127.0.0.3; commands go to its input.
class Devices {
 public:
  explicit Devices(const std::string& folder) : ports_{FreePort(), FreePort()} {
    const std::string config = folder + "/devices.conf";
    std::ofstream file(config);
    for (int i = 0; i < 2; ++i) {
      file << "[device]\nmodel = 24\nname = Box " << i + 1 << "\nmac = 00:0a:59:00:00:0" << i + 2
           << "\naddress = " << Address(i) << "\nport = " << ports_[i]
           << "\ninput = Door, 0, 1\nsensor = 215, Temperature, 21.5, C, 10.0, 30.0\n";
    }
    file.close();
    int commands[2];
    if (::pipe2(commands, O_CLOEXEC) != 0) {  // the service must not inherit it
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
    posix_spawn_file_actions_addclose(&actions, commands[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {KORVANE_DEVSIM_BINARY, "--config", config.c_str(), "--search-port", "0",
                          "--no-coldstart",      nullptr};
    if (::posix_spawn(&pid_, KORVANE_DEVSIM_BINARY, &actions, nullptr, const_cast<char**>(argv),
                      environ) != 0) {
      throw std::runtime_error("cannot start the simulator");
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    input_ = commands[1];
  }

  ~Devices() {
    ::close(input_);  // end of input stops the simulator
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  static std::string Address(int device) { return "127.0.0." + std::to_string(device + 2); }
  int Port(int device) const { return ports_[device]; }
  std::string Endpoint(int device) const {
    return Address(device) + ":" + std::to_string(Port(device));
  }

  void Command(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int ports_[2];
  pid_t pid_ = -1;
  int input_ = -1;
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

  ServiceProcess service;
  std::unique_ptr<Devices> devices;
  std::unique_ptr<TestClient> admin;
};

TEST_F(Polling, DeviceWatchdogReportsSensorAndDeviceErrorsAndTheirEnd) {
  TRule rule(nullptr);
  rule.Name = "Boxes";
  rule.SetConditionType(ctDevWD);
  auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
  watchdog.DevList.AddItem(Devices::Address(0), devices->Port(0), 0);
  watchdog.DevList.AddItem(Devices::Address(1), devices->Port(1), 0);
  watchdog.Period = 1;
  watchdog.DelayValue = 0;
  watchdog.SensError = 1;
  rule.Action().AlarmPopupMsg = "%NEW_INV_COUNT% new: %NEW_INV_LINE%";
  rule.Action().NormalPopupMsg = "%NEW_OK_COUNT% back: %NEW_OK_LINE%";
  AddRule(rule);
  ASSERT_TRUE(
      service.WaitForLog("Boxes: Get values from " + devices->Endpoint(1) + " successful [id=0]"));
  EXPECT_TRUE(service.WaitForLog("Boxes: Geting values from 2 devices [id=0]..."));

  devices->Command("disconnect 2 215");
  EXPECT_EQ(NextEvent(), "alarm | 1 new: " + devices->Endpoint(1) + " (sensor)");
  const auto alarm = NextValue(1);
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->AlarmCount, 1);
  devices->Command("sensor 2 215 21.5");
  EXPECT_EQ(NextEvent(), "normal | 1 back: " + devices->Endpoint(1));

  // The box stops answering: the library gives up after its read time-out.
  devices->Command("answer 1 silent");
  EXPECT_EQ(NextEvent(20s), "alarm | 1 new: " + devices->Endpoint(0) + " (device)");
  EXPECT_TRUE(
      service.WaitForLog("Boxes: Device " + devices->Endpoint(0) + " went to ALARM status"));
  EXPECT_TRUE(service.WaitForLog("Boxes: Get values error (busy)"));
  devices->Command("answer 1 normal");
  EXPECT_EQ(NextEvent(20s), "normal | 1 back: " + devices->Endpoint(0));

  // Removing the rule stops its polling.
  admin->SendData(dcRuleRemove, 1);
  ASSERT_TRUE(service.WaitForLog("Boxes: Rule was removed"));
  const size_t before = service.Log().size();
  std::this_thread::sleep_for(2500ms);  // longer than one period: no poll may start
  EXPECT_EQ(service.Log().find("Geting values", before), std::string::npos);
}

TEST_F(Polling, ValueWatchdogOnASensorReportsValueAndEvent) {
  TRule rule(nullptr);
  rule.Name = "Hot";
  rule.SetConditionType(ctValWD);
  auto& watchdog = static_cast<TValWDCondition&>(rule.Condition());
  watchdog.DevList.AddItem(Devices::Address(0), devices->Port(0), 0);
  watchdog.SensID = 215;
  watchdog.Compare = 1;
  watchdog.Value = 30.0;
  watchdog.Period = 1;
  watchdog.DelayValue = 0;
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

// Reference ping: the service pings every 10 s and decides after three equal results, so
// both hosts are tried at once, by two services.
TEST(ReferencePing, GatesPollingOnTheStateOfTheReferenceHost) {
  ServiceProcess reachable;
  ServiceProcess unresolvable;
  unresolvable.WriteSettings();
  {
    // The harness names 127.0.0.1 as the reference host; this service gets a name that can
    // never resolve (and is never looked up: no traffic leaves the machine).
    std::ifstream in(unresolvable.SettingsPath());
    std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = settings.find("RefAddr=127.0.0.1");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, 17, "RefAddr=reference.invalid");
    std::ofstream(unresolvable.SettingsPath()) << settings;
  }
  Devices devices(reachable.Folder());
  reachable.Start();
  unresolvable.Start();

  // Each service gets a rule polling only while its host answers and one polling only
  // while it does not.
  for (ServiceProcess* service : {&reachable, &unresolvable}) {
    TestClient admin(service->ControlPort());
    ASSERT_EQ(admin.Login("qopel"), lrLoggedIn);
    for (int32_t refActiv : {1, 2}) {
      TRule rule(nullptr);
      rule.Name = "Ref" + std::to_string(refActiv);
      rule.SetConditionType(ctDevWD);
      auto& watchdog = static_cast<TDevWDCondition&>(rule.Condition());
      watchdog.DevList.AddItem(Devices::Address(0), devices.Port(0), 0);
      watchdog.Period = 1;
      watchdog.RefActiv = refActiv;
      admin.SendData(dcRuleAdd, 0, Encode(rule));
      ASSERT_TRUE(admin.WaitForData(dcRuleAdd));
    }
    const auto state = admin.WaitFor([](const Message& m) { return m.code == dcPingState; });
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value, 0);  // needed, no result yet
  }

  ASSERT_TRUE(reachable.WaitForLog("Reference ping status changed to OK", 45s));
  ASSERT_TRUE(unresolvable.WaitForLog("Reference Ping status changed to ERROR", 15s))
      << unresolvable.Log();
  EXPECT_TRUE(reachable.WaitForLog("** DEBUG: Ping to 127.0.0.1"));
  EXPECT_TRUE(unresolvable.WaitForLog("** DEBUG: Ping to reference.invalid"));
  EXPECT_TRUE(reachable.WaitForLog("Ref1: Geting values from 1 devices", 5s));
  EXPECT_TRUE(unresolvable.WaitForLog("Ref2: Geting values from 1 devices", 5s));
  // Before the state was known neither polled, and the other rule never does.
  for (ServiceProcess* service : {&reachable, &unresolvable}) {
    const std::string log = service->Log();
    const size_t changed = log.find("Reference");
    const size_t firstPoll = log.find("Geting values");
    EXPECT_LT(changed, firstPoll);
  }
  EXPECT_EQ(reachable.Log().find("Ref2: Geting values"), std::string::npos);
  EXPECT_EQ(unresolvable.Log().find("Ref1: Geting values"), std::string::npos);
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
