// The service's alarms: the table, its file, its history, the mutes and the escalations, and
// the control-channel side of them (the alarm list, pushed changes, the requests). Rules report
// what their conditions see through Track; the engine calls Tick once a second, hands it the
// alarm requests and tells it of removed rules. Engine thread only.
//
// Kept on disk: the table and the mutes as XML files replaced atomically, the history as JSON
// lines. An acknowledgement or a mute is on disk (table or mutes file fsync'd, history synced)
// before it is answered; every other transition reaches the files at the next tick (the table
// fsync'd, the history written, synced with the next acknowledgement or by the system). The
// counts and times of repeats reach the table file within ten seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "alarmack.h"
#include "alarmhistory.h"
#include "alarmmute.h"
#include "alarmresult.h"
#include "alarmstore.h"
#include "alarmtable.h"
#include "alarmtracker.h"
#include "mutekeeper.h"

namespace korvane {

class TClock;
class TControlServer;
class TLogger;
class TRule;
struct TConnData;
struct TServiceOptions;

class TAlarmDesk : public TAlarmTracker {
 public:
  struct TFiles {
    std::string Table;
    std::string Mutes;
    std::string History;
  };

  // Every reference must outlive the desk; `rules` is the engine's rule list.
  TAlarmDesk(TClock& clock, TLogger& logger, TControlServer& server,
             const std::vector<std::unique_ptr<TRule>>& rules, const TServiceOptions& options,
             const TFiles& files);
  ~TAlarmDesk() override;
  TAlarmDesk(const TAlarmDesk&) = delete;
  TAlarmDesk& operator=(const TAlarmDesk&) = delete;

  // Reads the table and the mutes from their files.
  void Load();

  void Track(TRule& rule, TRuleData& event, bool actionWanted) override;
  // Mute ends, acknowledgement expiries, auto-clears, escalations, retention; pushes the
  // repeats of the last second and writes what changed.
  void Tick();
  // An alarm data code from `connection` (answered here); false for any other code.
  bool HandleData(int32_t dataCode, int32_t value, TConnData& connection, const uint8_t* body,
                  size_t length);
  // Sends `connection` the whole table, as far as its socket takes it now; ContinueList goes
  // on when the socket has taken what was queued.
  void StartList(TConnData& connection);
  void ContinueList(TConnData& connection);
  // The alarms and mutes of a removed rule go with it.
  void RuleRemoved(int32_t ruleId);
  // Writes what is not on disk yet.
  void Flush();

  // Requests from elsewhere than the control channel (the web board), recorded under `by`
  // (WebLoginName): what was done, or why nothing was.
  TAlarmResult Acknowledge(const TAlarmAck& request, const std::string& by);
  TAlarmResult Mute(TAlarmMute request, const std::string& by);

  const TAlarmTable& Table() const { return table_; }
  const TMuteList& Mutes() const { return mutes_.List(); }
  // The name that the acknowledgements, clears and mutes of `connection` are recorded under:
  // its role and who it is ("operator alice (uid 1000)", "administrator 10.0.0.5").
  static std::string LoginName(const TConnData& connection);
  // The same for a login of the web board: "operator 10.0.0.5 (web)".
  static std::string WebLoginName(int32_t role, const std::string& address);

  // Told of every change of an alarm as the connections are (a repeat once a tick), and of
  // every change of the mutes.
  std::function<void(const TAlarm& alarm)> OnChanged;
  std::function<void(const TMuteList& mutes)> OnMutesChanged;

 private:
  // One device and source that an event concerns.
  struct TPoint {
    bool Alarm;
    std::string IP;
    std::string MAC;
    std::string DeviceName;
    std::string Source;
    std::string Value;
    std::string Unit;
  };
  static std::vector<TPoint> PointsOf(const TRuleData& event);

  double Now() const;
  // The alarm of `point`, opened or repeated; `wants` says whether the action should run for
  // it. Null when the table is full.
  TAlarm* Raise(const TRule& rule, const TPoint& point, double now, bool& wants);
  TAlarm* ClearByEvent(const TRule& rule, const TPoint& point, double now);
  void Close(TAlarm& alarm, double now, const std::string& by);
  void EndAcknowledgement(TAlarm& alarm);
  void Escalate(TRule& rule, TAlarm& alarm, double now);
  void Remove(int32_t id);
  // Room for one more alarm: the oldest cleared alarm goes when the table is full; false when
  // none is cleared.
  bool MakeRoom();

  // `alarm` changed by `transition`: history line, push to every connection, table dirty.
  void Changed(TAlarm& alarm, int32_t transition);
  void Record(const TAlarm& alarm);
  void Push(const TAlarm& alarm);
  void PushMutes(TConnData* target);
  void HistoryLine(const std::string& transition, const std::string& name, const std::string& json);
  // Writes the table when a transition changed it, or repeats did a while ago (or `now`), and
  // the history lines.
  void Persist(bool now);

  void Acknowledge(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void ClearByHand(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void Mute(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void Unmute(int32_t tag, TConnData& connection, const uint8_t* body, size_t length);
  void ExpireMutes(double now);
  void Answer(TConnData& connection, int32_t tag, int32_t code, const std::string& text);
  void Answer(TConnData& connection, int32_t tag, const TAlarmResult& result);
  TRule* FindRule(int32_t id) const;

  TClock& clock_;
  TLogger& logger_;
  TControlServer& server_;
  const std::vector<std::unique_ptr<TRule>>& rules_;
  const TServiceOptions& options_;
  TAlarmStore store_;
  TAlarmHistory history_;
  TAlarmTable table_;
  TMuteKeeper mutes_;
  // When an action last ran for an open alarm, for the de-duplication window.
  std::unordered_map<int32_t, double> lastAction_;
  // Alarms repeated since the last tick: pushed once at the tick.
  std::set<int32_t> repeated_;
  bool dirty_ = false;           // a transition since the table was written
  bool repeatsUnsaved_ = false;  // repeats since then
  double savedAt_ = 0.0;
  bool storeFailed_ = false;
  size_t notKept_ = 0;          // new alarms a full table could not keep since the last line
  bool mayHaveCleared_ = true;  // false: the table holds open alarms only
  double fullReportedAt_ = 0.0;
};

}  // namespace korvane
