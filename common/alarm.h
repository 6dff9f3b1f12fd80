// One alarm as the service keeps it: what is or was in alarm for one key (rule, device,
// source), since when, how often, and who acknowledged it. The service sends it to the
// desktop programs, stores its table as XML and writes its history as JSON lines.
//
// An alarm is opened by an event in the alarm state and closed (cleared) by one in the normal
// state for the same key; a further raise of a cleared alarm opens the same alarm again, as a
// new episode (first seen, count and escalations start afresh). Times are seconds since
// 1970-01-01 UTC; 0 means "not set".
#pragma once

#include <cstdint>
#include <string>

#include "persist.h"

namespace korvane {

// What changed an alarm last (`Transition`).
enum AlarmTransition : int32_t {
  alRaised = 1,        // opened (first time or again after a clear)
  alRepeated = 2,      // a further alarm event while open
  alCleared = 3,       // closed: a normal event, its auto-clear time, or by hand
  alAcknowledged = 4,  // someone acknowledged it
  alAckEnded = 5,      // its acknowledgement expired
  alEscalated = 6,     // the rule's escalation action ran for it
  alRemoved = 7,       // it left the table (retention, cap, or its rule was removed)
};

// Whose alarm it is (`Kind`): a rule's, or one the service raises about a box itself. The
// service's own alarms have no rule (RuleID 0) and carry their name as the rule name.
enum AlarmKind : int32_t {
  akRule = 0,
  akTrapPath = 1,     // "trap path broken": the box answers polls, its traps do not arrive
  akUnreachable = 2,  // "box unreachable": the box has fallen silent and answers no poll
};

class TAlarm : public TPersist {
 public:
  TAlarm();

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;
  // The alarm as one JSON object (times in RFC 3339 UTC, null when not set; open and
  // acknowledged as booleans). `brief` leaves out what is not set and the transition.
  std::string Json(bool brief = false) const;

  bool IsOpen() const { return Open != 0; }
  bool IsAcknowledged() const { return !AckBy.empty(); }
  // Whether the acknowledgement holds at `now`: one until clear while the alarm's episode
  // lasts, one with an expiry until then.
  bool AckHolds(double now) const;

  // The name of a transition as the history and korvanectl write it: "raised", ...
  static const char* TransitionName(int32_t transition);
  // The name of one of the service's own alarms ("trap path broken"); null for a rule's.
  static const char* KindName(int32_t kind);

  int32_t ID = 0;
  int32_t RuleID = 0;
  std::string RuleName;
  std::string IP;   // the device's address; a device watchdog's "address:port"
  std::string MAC;  // empty when not known
  std::string DeviceName;
  std::string Source;  // sensor or input name; a device watchdog's device "address:port"
  int32_t Open = 1;    // 1 open, 0 cleared
  double FirstSeen = 0.0;
  double LastSeen = 0.0;
  int32_t Count = 0;  // alarm events of this episode
  std::string Value;  // of the last alarm event
  std::string Unit;
  double ClearedAt = 0.0;
  // "normal event", "auto-clear", "poll" (a poll saw the normal state), the name of the login;
  // for the service's own alarms what ended them ("trap", "answer", ...)
  std::string ClearedBy;
  std::string AckBy;  // the login's name; empty: not acknowledged
  double AckAt = 0.0;
  std::string AckComment;
  double AckUntil = 0.0;  // 0: until the alarm clears; else when the acknowledgement expires
  int32_t Escalations = 0;
  double EscalatedAt = 0.0;
  int32_t Transition = alRaised;
  // Appended fields: absent in the records of older programs.
  int32_t Kind = akRule;
  std::string RaisedBy;  // empty: by an event; "poll": a poll saw the alarm state

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
