/*
 * Words a rule's condition, action and state for the rule list, using the rule itself and its last
 * value report. Each text is chosen by the rule's type number. The condition or action object is
 * then cast to the class that type should have, and when the cast fails the text falls back to a
 * shorter form or to an empty string.
 */
#include "ruletext.h"

#include <cstdint>
#include <cstdio>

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

// Values the value watchdog reports instead of a reading.
constexpr double kDeviceInvalid = -998.0;
// -998 exactly means device invalid; -999 and anything below it means sensor invalid.
constexpr double kSensorInvalid = -999.0;

// The columns print numbers with %u.
std::string Unsigned(int32_t value) {
  // A negative number such as -1 prints as 4294967295, as a %u column would print it.
  return std::to_string(static_cast<uint32_t>(value));
}

std::string ValueWatchdogText(const TValueData& live) {
  const std::string head = "Sensor Value Watchdog";
  // A state of -1, which StateText calls unknown, shows only the heading, without a sensor or
  // value.
  if (live.State == -1) {
    return head;
  }
  if (live.Value == kDeviceInvalid) {
    return head + "  -  " + live.SensorName + " = device invalid";
  }
  if (live.Value <= kSensorInvalid) {
    return head + "  -  " + live.SensorName + " = sensor invalid";
  }
  char value[64];
  // Three decimals: a value of 21.5 prints as "21.500".
  std::snprintf(value, sizeof value, "%.3f", live.Value);
  // "C" gets a degree sign, giving for example "Temp = 21.500 °C". Any other unit, even an empty
  // one, follows after a plain space.
  const std::string unit = live.Unit == "C" ? " \u00B0C" : " " + live.Unit;
  return head + "  -  " + live.SensorName + " = " + value + unit;
}

template <class T>
const T* As(const TRule& rule) {
  // Gives null when the object is not a T; every caller checks for that.
  return dynamic_cast<const T*>(&rule.Condition());
}

template <class T>
const T* ActionAs(const TRule& rule) {
  return dynamic_cast<const T*>(&rule.Action());
}

}  // namespace

std::string ConditionText(const TRule& rule, const TValueData& live) {
  switch (rule.ConditionType) {
    case ctAlert:
      if (const auto* alert = As<TAlertCondition>(rule); alert && !alert->SensName.empty()) {
        return "Sensor Alert  -  " + alert->SensName;
      }
      return "Sensor Alert";
    case ctDevWD: {
      const auto* watchdog = As<TDevWDCondition>(rule);
      // A condition object of another class counts as 0 devices.
      const int32_t devices = watchdog != nullptr ? watchdog->DevList.Count() : 0;
      return "Device Watchdog  -  " + Unsigned(devices) + " device(s) / " +
             Unsigned(live.AlarmCount) + " invalid";
    }
    case ctValWD:
      return ValueWatchdogText(live);
    case ctDevice: {
      const auto* device = As<TDevCondition>(rule);
      // Without a device condition the heading keeps its separator and shows no address.
      return "Device Power-Up Init  -  " + (device != nullptr ? device->IP : std::string());
    }
    case ctSystem:
      return "System Power-Up Init";
    // Condition types not listed get an empty text.
    default:
      return {};
  }
}

std::string ActionText(const TRule& rule) {
  switch (rule.ActionType) {
    case atNone:
      return "None";
    case atOut:
      if (const auto* out = ActionAs<TOutAction>(rule)) {
        return "Switch Relay Output - output " + Unsigned(out->OutID) + " of " + out->IP + ":" +
               Unsigned(out->Port);
      }
      // A failed cast falls through to the empty text at the end.
      break;
    case atSound:
      if (const auto* sound = ActionAs<TSoundAction>(rule)) {
        return "Play Sound - " + sound->Sound;
      }
      break;
    case atRun:
    case atGuiRun:
      if (const auto* program = ActionAs<TProgramAction>(rule)) {
        return (rule.ActionType == atRun ? "Run via Service - " : "Run Application - ") +
               program->Cmd;
      }
      break;
    case atLocalSMS:
    case atSoapSMS:
      if (const auto* sms = ActionAs<TSMSAction>(rule)) {
        return (rule.ActionType == atLocalSMS ? "Send SMS (Local GSM Modem) - "
                                              : "Send SMS (Remote SMS GW) - ") +
               sms->Number1;
      }
      break;
    case atShutdown:
      return "Shutdown Computer";
    case atEmail:
      if (const auto* email = ActionAs<TEmailAction>(rule)) {
        return "Send E-Mail - " + email->To;
      }
      break;
    default:
      break;
  }
  return {};
}

std::string StateText(int state) {
  switch (state) {
    case 0:
      return "normal";
    case 1:
      return "alarm";
    default:
      return "unknown";
  }
}

}  // namespace korvane
