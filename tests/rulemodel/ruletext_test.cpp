// The condition and action texts of the rule list, one row per kind.
#include "ruletext.h"

#include <string>

#include <gtest/gtest.h>

#include "alertcondition.h"
#include "devcondition.h"
#include "devwdcondition.h"
#include "emailaction.h"
#include "outaction.h"
#include "programaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "smsaction.h"
#include "soundaction.h"
#include "valuedata.h"
#include "valwdcondition.h"

namespace korvane {
namespace {

// ConditionText joins the condition's name and its detail with "  -  " (two spaces on each side),
// and shows the name alone when the detail is empty. A freshly built rule has the alert condition,
// whose detail is its sensor pattern.
TEST(RuleText, Conditions) {
  TRule rule(nullptr);
  TValueData none;
  auto& alert = dynamic_cast<TAlertCondition&>(rule.Condition());
  alert.SensName = "Temp*";
  EXPECT_EQ(ConditionText(rule, none), "Sensor Alert  -  Temp*");
  alert.SensName.clear();
  EXPECT_EQ(ConditionText(rule, none), "Sensor Alert");

  // The device watchdog's detail takes the device count from its list and the invalid count from
  // the live data: two devices and AlarmCount 1 give "2 device(s) / 1 invalid".
  rule.SetConditionType(ctDevWD);
  auto& devices = dynamic_cast<TDevWDCondition&>(rule.Condition());
  devices.DevList.AddItem("127.10.0.1", 80, 0);
  devices.DevList.AddItem("127.10.0.2", 80, 0);
  TValueData live;
  live.AlarmCount = 1;
  EXPECT_EQ(ConditionText(rule, live), "Device Watchdog  -  2 device(s) / 1 invalid");

  rule.SetConditionType(ctDevice);
  dynamic_cast<TDevCondition&>(rule.Condition()).IP = "127.10.0.*";
  EXPECT_EQ(ConditionText(rule, none), "Device Power-Up Init  -  127.10.0.*");
  // The system condition has no detail, so only its name shows.
  rule.SetConditionType(ctSystem);
  EXPECT_EQ(ConditionText(rule, none), "System Power-Up Init");
}

// A state of -1 shows no value at all. A value of -998 reads as "device invalid", and -999 or
// anything lower, such as -1500, reads as "sensor invalid". Any other value is printed with three
// decimals and its unit; the unit "C" is shown with a degree sign, and other units stand as given.
TEST(RuleText, ValueWatchdogShowsTheLastReport) {
  TRule rule(nullptr);
  rule.SetConditionType(ctValWD);
  struct Case {
    int state;
    double value;
    const char* unit;
    const char* text;
  } cases[] = {
      {-1, 21.5, "C", "Sensor Value Watchdog"},
      {0, -998.0, "C", "Sensor Value Watchdog  -  Temp = device invalid"},
      {1, -999.0, "C", "Sensor Value Watchdog  -  Temp = sensor invalid"},
      {1, -1500.0, "C", "Sensor Value Watchdog  -  Temp = sensor invalid"},
      {0, 21.5, "C", "Sensor Value Watchdog  -  Temp = 21.500 \u00B0C"},
      {0, -3.25, "%RH", "Sensor Value Watchdog  -  Temp = -3.250 %RH"},
  };
  for (const Case& c : cases) {
    TValueData live;
    live.State = c.state;
    live.Value = c.value;
    live.SensorName = "Temp";
    live.Unit = c.unit;
    EXPECT_EQ(ConditionText(rule, live), c.text) << c.state << " " << c.value;
  }
}

// Action texts use " - " with single spaces. A fresh rule's action is "None". The relay shows
// "output ID of IP:port", sound and program actions show their path, SMS actions show Number1 and
// e-mail shows To. Shutdown has no detail.
TEST(RuleText, Actions) {
  TRule rule(nullptr);
  EXPECT_EQ(ActionText(rule), "None");
  rule.SetActionType(atOut);
  auto& out = dynamic_cast<TOutAction&>(rule.Action());
  out.IP = "127.10.0.5";
  out.Port = 8080;
  out.OutID = 152;
  EXPECT_EQ(ActionText(rule), "Switch Relay Output - output 152 of 127.10.0.5:8080");
  rule.SetActionType(atSound);
  dynamic_cast<TSoundAction&>(rule.Action()).Sound = "/usr/share/sounds/bell.wav";
  EXPECT_EQ(ActionText(rule), "Play Sound - /usr/share/sounds/bell.wav");
  rule.SetActionType(atRun);
  dynamic_cast<TProgramAction&>(rule.Action()).Cmd = "/opt/run.sh";
  EXPECT_EQ(ActionText(rule), "Run via Service - /opt/run.sh");
  rule.SetActionType(atGuiRun);
  dynamic_cast<TProgramAction&>(rule.Action()).Cmd = "/usr/bin/xmessage";
  EXPECT_EQ(ActionText(rule), "Run Application - /usr/bin/xmessage");
  rule.SetActionType(atLocalSMS);
  dynamic_cast<TSMSAction&>(rule.Action()).Number1 = "+420777456789";
  EXPECT_EQ(ActionText(rule), "Send SMS (Local GSM Modem) - +420777456789");
  rule.SetActionType(atSoapSMS);
  dynamic_cast<TSMSAction&>(rule.Action()).Number1 = "+420723789456";
  EXPECT_EQ(ActionText(rule), "Send SMS (Remote SMS GW) - +420723789456");
  rule.SetActionType(atShutdown);
  EXPECT_EQ(ActionText(rule), "Shutdown Computer");
  rule.SetActionType(atEmail);
  dynamic_cast<TEmailAction&>(rule.Action()).To = "ops@example.org";
  EXPECT_EQ(ActionText(rule), "Send E-Mail - ops@example.org");
}

// Only -1, 0 and 1 have names; any other state, such as 7, reads as "unknown".
TEST(RuleText, States) {
  EXPECT_EQ(StateText(-1), "unknown");
  EXPECT_EQ(StateText(0), "normal");
  EXPECT_EQ(StateText(1), "alarm");
  EXPECT_EQ(StateText(7), "unknown");
}

}  // namespace
}  // namespace korvane
