// The alarm table as a replay keeps it: what the service's alarm table decides for a trap
// event of a rule (open, repeat inside the de-duplication window, clear, auto-clear), on the
// replay's own time. It starts empty, and knows no acknowledgements, mutes or escalations:
// every alarm of a replay starts with a first event, as it would in a service without them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "trapverdict.h"

namespace korvane {

class TRule;
class TRuleData;

class TReplayAlarms {
 public:
  // What happened to the alarm of an event.
  enum TChange : int { acNone, acRaised, acRepeated, acCleared };

  struct TDecision {
    bool Runs = false;  // the action runs
    // Why not, when it does not.
    TTrapVerdict::TReason Reason = TTrapVerdict::trNone;
    TChange Change = acNone;
    // The alarm the event belongs to (numbered by the replay), 0 for none.
    int32_t AlarmId = 0;
    int32_t Count = 0;
    double FirstSeen = 0.0;  // seconds since 1970-01-01 UTC
  };

  // `verdict` is `rule`'s on `event` (Reported), at `now` (seconds since 1970). `tracking`
  // false: rules act as their conditions decide, as a service with AlarmTracking=0.
  TDecision Decide(const TRule& rule, const TRuleData& event, const TTrapVerdict& verdict,
                   double now, bool tracking = true);

  // "raised", "repeated", "cleared", or "" for none.
  static const char* ChangeText(TChange change);

 private:
  struct TAlarm {
    int32_t Id = 0;
    bool Open = false;
    double FirstSeen = 0.0;
    double LastSeen = 0.0;
    int32_t Count = 0;
    double LastAction = -1.0;  // when an action last ran for it while open; < 0: never
  };
  // The service's key: rule, device address and MAC, sensor or input.
  using TKey = std::tuple<const TRule*, std::string, std::string, std::string>;

  std::map<TKey, TAlarm> alarms_;
  int32_t nextId_ = 1;
};

}  // namespace korvane
