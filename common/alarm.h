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
  std::string ClearedBy;  // "normal event", "auto-clear", or the name of the login
  std::string AckBy;      // the login's name; empty: not acknowledged
  double AckAt = 0.0;
  std::string AckComment;
  double AckUntil = 0.0;  // 0: until the alarm clears; else when the acknowledgement expires
  int32_t Escalations = 0;
  double EscalatedAt = 0.0;
  int32_t Transition = alRaised;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
