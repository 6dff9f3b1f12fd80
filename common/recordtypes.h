// Numbers that name record classes on the wire and in the rules file.
#pragma once

namespace korvane {

// Record type codes: the value of a record's header items.
enum RecordType : int {
  rtGlobal = 1,
  rtRule = 2,
  rtAlertCondition = 3,
  rtSysCondition = 4,
  rtDevCondition = 5,
  rtValWDCondition = 6,
  rtDevWDCondition = 7,
  rtNoneAction = 8,
  rtOutAction = 9,
  rtSoundAction = 10,
  rtRunAction = 11,
  rtGuiRunAction = 12,
  rtLocalSMSAction = 13,
  rtShutdownAction = 14,
  rtEmailAction = 15,
  rtDevItem = 16,
  rtDevList = 17,
  rtRuleData = 18,
  rtExecData = 19,
  rtSoapSMSAction = 20,
  rtTestData = 21,
  rtValueData = 22,
  rtTestRespData = 23,
  rtAlarm = 30,
  rtAlarmAck = 31,
  rtAlarmIds = 32,
  rtAlarmMute = 33,
  rtMuteList = 34,
  rtAlarmResult = 35,
  rtRuleAlarm = 36,
  rtTryResult = 40,
  rtTryHit = 41,
  rtTrapBox = 46,
  rtRuleAlarmPoll = 47,
};

// A rule's `ConditionType`: which condition class it owns.
enum ConditionType : int {
  ctAlert = 0,   // sensor or input alert received as an SNMP trap
  ctDevWD = 1,   // device watchdog (polling)
  ctValWD = 2,   // sensor value watchdog (polling)
  ctDevice = 3,  // device power-up (cold-start trap)
  ctSystem = 4,  // the service started
  ctLast = ctSystem,
};

// A rule's `ActionType`: which action class it owns.
enum ActionType : int {
  atNone = 0,
  atOut = 1,
  atSound = 2,
  atRun = 3,
  atGuiRun = 4,
  atLocalSMS = 5,
  atSoapSMS = 6,
  atShutdown = 7,
  atEmail = 8,
  atLast = atEmail,
};

// Date-times are days since 30 December 1899 with the time of day as fraction; this one
// stands for "never".
inline constexpr double kNeverDateTime = 2147483647.0;

}  // namespace korvane
