/*
 * Turns rule events into alarms and keeps them: raised, repeated, cleared, acknowledged,
 * escalated, muted, kept and removed, with a table file, a mutes file and a history. Track splits
 * an event into points, and Raise or ClearByEvent changes the table. Each transition ends in
 * Record, which appends a history line and pushes the alarm to the control connections and
 * OnChanged; repeats wait in repeated_ and are pushed once at the next Tick. Tick runs expiries,
 * auto-clears, escalations and retention, then Persist writes what changed. Acknowledgements and
 * mutes are written before they are answered, and are undone when the write fails.
 */
#include "alarmdesk.h"

#include <algorithm>
#include <chrono>

#include "alarmack.h"
#include "alarmids.h"
#include "alarmresult.h"
#include "clock.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "datetime.h"
#include "escalation.h"
#include "jsontext.h"
#include "logger.h"
#include "peercredentials.h"
#include "recordtypes.h"
#include "rule.h"
#include "ruledata.h"
#include "serverconnection.h"
#include "serviceoptions.h"

namespace korvane {
namespace {

// A list transfer queues no more than this for a connection at a time; it goes on as the
// socket takes the bytes.
constexpr size_t kListWindowBytes = 64 * 1024;
// The "table is full" line is logged at most once per this many seconds; the new alarms dropped in
// between add up in notKept_.
constexpr double kFullReportSeconds = 60.0;
// Repeats change no state, only counts and times: under a steady stream of them the table file
// is rewritten this often, not at every tick.
constexpr double kRepeatSaveSeconds = 10.0;
// Acknowledgement comments share the length limit of mute comments.
constexpr size_t kMaxAckComment = TAlarmMute::kMaxComment;

// Count and word in agreement: Plural(1, "alarm", "alarms") gives "1 alarm", and Plural(0, ...)
// gives "0 alarms".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The history's time source calls the clock through a captured reference, so the clock must live
// as long as the desk.
TAlarmDesk::TAlarmDesk(TClock& clock, TLogger& logger, TControlServer& server,
                       const std::vector<std::unique_ptr<TRule>>& rules,
                       const TServiceOptions& options, const TFiles& files)
    : clock_(clock),
      logger_(logger),
      server_(server),
      rules_(rules),
      options_(options),
      store_(files.Table, files.Mutes),
      history_(files.History, [&clock] { return clock.WallNow(); }) {}

TAlarmDesk::~TAlarmDesk() {
  // Persist(true) also writes repeat-only changes that are still inside their ten-second wait.
  Flush();
}

std::string TAlarmDesk::WebLoginName(int32_t role, const std::string& address) {
  // Any role other than roOperator is named administrator.
  return (role == roOperator ? "operator " : "administrator ") + address + " (web)";
}

std::string TAlarmDesk::LoginName(const TConnData& connection) {
  std::string name = connection.Role == roOperator ? "operator" : "administrator";
  // Who it was: the local user the kernel names, or the address of a network peer.
  if (const auto* peer = dynamic_cast<const TServerConnection*>(&connection)) {
    name += " " + (peer->Credentials() ? UserText(peer->Credentials()->Uid)
                                       : peer->Address().to_string());
  }
  return name;
}

double TAlarmDesk::Now() const {
  // Seconds since the epoch as a double. Every alarm and mute time here (FirstSeen, AckUntil,
  // Until, ClearedAt) is compared in this unit.
  return std::chrono::duration<double>(clock_.WallNow().time_since_epoch()).count();
}

TRule* TAlarmDesk::FindRule(int32_t id) const {
  // Linear search of the engine's rules; null when no rule has the ID.
  const auto found =
      std::find_if(rules_.begin(), rules_.end(), [id](const auto& rule) { return rule->ID == id; });
  return found != rules_.end() ? found->get() : nullptr;
}

void TAlarmDesk::Load() {
  std::string problems;
  store_.Load(table_, mutes_, problems);
  if (!problems.empty()) {
    // The collected problems are logged without their last two characters.
    logger_.Log("Alarms: " + problems.substr(0, problems.size() - 2));
  }
  // The number of history files to keep comes from the options and is set at load.
  history_.KeptFiles = options_.LogFileCount;
  logger_.Log("Alarms: " + Plural(table_.Size(), "alarm", "alarms") + " (" +
              std::to_string(table_.OpenCount()) + " open) and " +
              Plural(mutes_.List().Mutes.size(), "mute", "mutes") + " loaded");
}

// --- Events --------------------------------------------------------------------------------

std::vector<TAlarmDesk::TPoint> TAlarmDesk::PointsOf(const TRuleData& event) {
  std::vector<TPoint> points;
  if (event.Source == esDeviceWatchdog) {
    // One alarm per watched device: the devices that went to alarm and those back to normal.
    for (const auto* list : {&event.NewInvalid, &event.NewOk}) {
      for (int i = 0; i < list->Count(); ++i) {
        const TDevItem& item = *list->Item(i);
        const std::string device = item.IP + ":" + std::to_string(item.Port);
        points.push_back({list == &event.NewInvalid, device, "", "", device, item.SrcStatus, ""});
      }
    }
    return points;
  }
  points.push_back({event.AlarmState == 1, event.IP, event.MAC, event.DeviceName, event.SensorName,
                    event.Value, event.Unit});
  return points;
}

void TAlarmDesk::Track(TRule& rule, TRuleData& event, bool actionWanted) {
  // A negative AlarmState tracks nothing; the action still runs when it is wanted.
  if (event.AlarmState < 0) {
    if (actionWanted) {
      rule.Action().Execute(event);
    }
    return;
  }
  const double now = Now();
  bool wanted = false;    // some point wants the action
  bool runnable = false;  // ... and is not muted
  int32_t shown = 0;      // the alarm whose macros the event carries
  // The alarms whose action will really run; only they start a new de-duplication window.
  std::vector<int32_t> raisedOrRepeated;
  for (const TPoint& point : PointsOf(event)) {
    bool wants = true;
    // wants stays true for a clearing point, so a normal event can want the action too. Only Raise
    // can turn it off.
    TAlarm* alarm = point.Alarm ? Raise(rule, point, now, wants) : ClearByEvent(rule, point, now);
    const bool muted = wants && mutes_.Find(rule.ID, point.IP) != nullptr;
    // shown takes the first alarm found, then moves to each later alarm whose action can run. With
    // A muted and B runnable, the event carries B's macros.
    if (alarm != nullptr && (shown == 0 || (wants && !muted))) {
      shown = alarm->ID;
    }
    // Only raised or repeated points stamp lastAction_. A clear has already erased its entry in
    // Close.
    if (alarm != nullptr && point.Alarm && wants && !muted) {
      raisedOrRepeated.push_back(alarm->ID);
    }
    wanted = wanted || wants;
    runnable = runnable || (wants && !muted);
  }
  if (!actionWanted || !wanted) {
    return;
  }
  // Every point that wanted the action is muted: the rule's muted count goes up and the action is
  // skipped.
  if (!runnable) {
    mutes_.CountMuted(rule.Name);
    return;
  }
  // By ID: making room for a new alarm may have removed others meanwhile.
  if (const TAlarm* alarm = table_.FindId(shown)) {
    // The action's alarm macros come from the shown alarm; its age is measured at this event.
    event.Alarm.ID = alarm->ID;
    event.Alarm.FirstSeen = alarm->FirstSeen;
    event.Alarm.Count = alarm->Count;
    event.Alarm.AgeSeconds = now - alarm->FirstSeen;
    event.Alarm.AckBy = alarm->AckBy;
    event.Alarm.AckComment = alarm->AckComment;
  }
  for (const int32_t id : raisedOrRepeated) {
    lastAction_[id] = now;
  }
  rule.Action().Execute(event);
}

TAlarm* TAlarmDesk::Raise(const TRule& rule, const TPoint& point, double now, bool& wants) {
  // An alarm is identified by rule, IP, MAC and source together; the same device under another
  // rule is a separate alarm.
  TAlarm* alarm = table_.Find(TAlarmTable::Key(rule.ID, point.IP, point.MAC, point.Source));
  // A repeat of an open alarm. With DedupWindow 60 and the last action at 100, a repeat at 130
  // wants nothing; one at 170 wants the action unless an acknowledgement still holds.
  if (alarm != nullptr && alarm->IsOpen()) {
    ++alarm->Count;
    alarm->LastSeen = now;
    alarm->Value = point.Value;
    alarm->Unit = point.Unit;
    const auto last = lastAction_.find(alarm->ID);
    const bool inWindow = rule.Alarm.DedupWindow > 0 && last != lastAction_.end() &&
                          now - last->second < rule.Alarm.DedupWindow;
    wants = !inWindow && !alarm->AckHolds(now);
    // A repeat is pushed once at the next tick and saved within kRepeatSaveSeconds, rather than
    // recorded as a transition.
    repeated_.insert(alarm->ID);
    repeatsUnsaved_ = true;
    return alarm;
  }
  // Only an unknown key needs room. A closed alarm with this key is reopened under its old ID.
  if (alarm == nullptr) {
    if (!MakeRoom()) {
      ++notKept_;
      return nullptr;  // the action runs as it would without an alarm table
    }
    TAlarm fresh;
    fresh.RuleID = rule.ID;
    fresh.IP = point.IP;
    fresh.MAC = point.MAC;
    fresh.Source = point.Source;
    // The pointer refers into the table; removals through MakeRoom happen before this, not after.
    alarm = &table_.Add(std::move(fresh));
  }
  // A new episode. An acknowledgement until clear ended with the last one; one with an expiry
  // still in the future holds on.
  alarm->Open = 1;
  alarm->RuleName = rule.Name;
  alarm->DeviceName = point.DeviceName;
  alarm->FirstSeen = now;
  alarm->LastSeen = now;
  alarm->Count = 1;
  alarm->Value = point.Value;
  alarm->Unit = point.Unit;
  alarm->ClearedAt = 0.0;
  alarm->ClearedBy.clear();
  alarm->Escalations = 0;
  alarm->EscalatedAt = 0.0;
  // An acknowledgement until clear (AckUntil 0) or one whose expiry has passed is dropped. One
  // with AckUntil still in the future is kept and keeps wants false.
  if (alarm->IsAcknowledged() && !(alarm->AckUntil > 0.0 && alarm->AckHolds(now))) {
    alarm->AckBy.clear();
    alarm->AckAt = 0.0;
    alarm->AckComment.clear();
    alarm->AckUntil = 0.0;
  }
  wants = !alarm->AckHolds(now);
  // Changed marks the transition, takes the alarm out of repeated_, dirties the table and records
  // it.
  Changed(*alarm, alRaised);
  return alarm;
}

TAlarm* TAlarmDesk::ClearByEvent(const TRule& rule, const TPoint& point, double now) {
  TAlarm* alarm = table_.Find(TAlarmTable::Key(rule.ID, point.IP, point.MAC, point.Source));
  // An unknown or already closed alarm gives null, so a normal event for it shows and changes
  // nothing.
  if (alarm == nullptr || !alarm->IsOpen()) {
    return nullptr;
  }
  // The value of the normal event is kept, so the cleared alarm shows what ended it.
  alarm->Value = point.Value;
  alarm->Unit = point.Unit;
  Close(*alarm, now, "normal event");
  return alarm;
}

void TAlarmDesk::Close(TAlarm& alarm, double now, const std::string& by) {
  alarm.Open = 0;
  alarm.ClearedAt = now;
  alarm.ClearedBy = by;
  // A cleared alarm lets MakeRoom search again. Dropping lastAction_ means the next episode's
  // first action is not held back by the old window.
  mayHaveCleared_ = true;
  lastAction_.erase(alarm.ID);
  Changed(alarm, alCleared);
}

bool TAlarmDesk::MakeRoom() {
  // AlarmLimit counts open and cleared alarms alike.
  if (table_.Size() < static_cast<size_t>(options_.AlarmLimit)) {
    return true;
  }
  if (!mayHaveCleared_) {
    return false;  // a full table of open alarms is not searched again for every new one
  }
  const auto& alarms = table_.Alarms();
  // Cleared alarms sort before open ones, and the earliest cleared comes first. With one cleared
  // at 50, one cleared at 20 and one open, the alarm cleared at 20 goes.
  const auto oldest =
      std::min_element(alarms.begin(), alarms.end(), [](const auto& a, const auto& b) {
        // Open alarms sort last; among cleared ones the earliest cleared first.
        if (a.second.IsOpen() != b.second.IsOpen()) {
          return !a.second.IsOpen();
        }
        return a.second.ClearedAt < b.second.ClearedAt;
      });
  // Only open alarms are left. The flag stays false until Close sets it again, so later calls
  // return at once.
  if (oldest == alarms.end() || oldest->second.IsOpen()) {
    mayHaveCleared_ = false;
    return false;
  }
  // Remove records the removal before the alarm leaves the table.
  Remove(oldest->first);
  return true;
}

// --- Changes -------------------------------------------------------------------------------

void TAlarmDesk::Changed(TAlarm& alarm, int32_t transition) {
  // The transition is kept on the alarm, so the history line and the pushed bytes carry it.
  alarm.Transition = transition;
  repeated_.erase(alarm.ID);
  dirty_ = true;
  Record(alarm);
}

void TAlarmDesk::Record(const TAlarm& alarm) {
  HistoryLine(TAlarm::TransitionName(alarm.Transition), "alarm", alarm.Json(true));
  Push(alarm);
}

void TAlarmDesk::HistoryLine(const std::string& transition, const std::string& name,
                             const std::string& json) {
  history_.Append(
      TJsonObject().Time("time", Now()).Text("transition", transition).Raw(name, json).Json());
}

void TAlarmDesk::Push(const TAlarm& alarm) {
  // OnChanged is told even when no connection is open.
  if (OnChanged) {
    OnChanged(alarm);
  }
  // With no connections the record is not built at all.
  if (server_.Connections().empty()) {
    return;
  }
  const std::vector<uint8_t> record = alarm.Bytes();
  // A null target sends the alarm to each connection.
  server_.SendData(dcAlarmChanged, alarm.ID, nullptr, record.data(), record.size());
}

void TAlarmDesk::PushMutes(TConnData* target) {
  // Only a change, sent with a null target, reaches every connection and OnMutesChanged. An answer
  // to dcMuteList goes to the asking connection alone.
  if (target == nullptr && OnMutesChanged) {
    OnMutesChanged(mutes_.List());
  }
  const std::vector<uint8_t> record = mutes_.List().Bytes();
  server_.SendData(dcMuteList, 0, target, record.data(), record.size());
}

void TAlarmDesk::EndAcknowledgement(TAlarm& alarm) {
  // All four acknowledgement fields are cleared together, so IsAcknowledged and AckHolds see no
  // acknowledgement afterwards.
  alarm.AckBy.clear();
  alarm.AckAt = 0.0;
  alarm.AckComment.clear();
  alarm.AckUntil = 0.0;
  Changed(alarm, alAckEnded);
}

void TAlarmDesk::Escalate(TRule& rule, TAlarm& alarm, double now) {
  // A mute holds the escalation back; it runs at the first tick after the mute ended.
  if (mutes_.Find(rule.ID, alarm.IP) != nullptr) {
    return;
  }
  // The count and time are set before the event is built, so TEscalation::Event sees this
  // escalation's number.
  ++alarm.Escalations;
  alarm.EscalatedAt = now;
  Changed(alarm, alEscalated);
  rule.LogLine("Alarm " + std::to_string(alarm.ID) + " not acknowledged for " +
               std::to_string(static_cast<long long>(now - alarm.FirstSeen)) + " s, escalation " +
               std::to_string(alarm.Escalations));
  // The escalation runs the rule's escalation action, not its alarm action.
  const auto event = TEscalation::Event(rule, alarm, now);
  rule.Alarm.Escalation().Execute(*event);
}

void TAlarmDesk::Remove(int32_t id) {
  // An unknown ID is ignored, so removing an alarm twice does nothing.
  TAlarm* alarm = table_.FindId(id);
  if (alarm == nullptr) {
    return;
  }
  // Recorded before the erase, so the history and the connections get the alarm's last state with
  // alRemoved.
  alarm->Transition = alRemoved;
  Record(*alarm);
  lastAction_.erase(id);
  repeated_.erase(id);
  table_.Remove(id);
  dirty_ = true;
}

void TAlarmDesk::RuleRemoved(int32_t ruleId) {
  // IDs are collected first, because Remove erases from the map being walked.
  std::vector<int32_t> gone;
  for (const auto& [id, alarm] : table_.Alarms()) {
    if (alarm.RuleID == ruleId) {
      gone.push_back(id);
    }
  }
  for (const int32_t id : gone) {
    Remove(id);
  }
  const std::vector<TAlarmMute> ended = mutes_.RemoveRule(ruleId);
  for (const TAlarmMute& mute : ended) {
    HistoryLine("unmuted", "mute", mute.Json());
  }
  // The mutes file is written and pushed only when the rule had mutes.
  if (!ended.empty()) {
    store_.SaveMutes(mutes_);
    PushMutes(nullptr);
  }
}

// --- Tick ----------------------------------------------------------------------------------

void TAlarmDesk::Tick() {
  // Mutes expire first, so an escalation held back by a mute runs in the same tick that the mute
  // ends.
  const double now = Now();
  ExpireMutes(now);
  mutes_.ReportMuted(now, [this](const std::string& line) { logger_.Log(line); });

  // A lookup by rule ID for this tick.
  std::unordered_map<int32_t, TRule*> rules;
  for (const auto& rule : rules_) {
    rules.emplace(rule->ID, rule.get());
  }
  std::vector<int32_t> gone;
  // Alarms to remove are only collected here, because Remove would erase from the map while it is
  // walked.
  for (auto& [id, alarm] : table_.Alarms()) {
    const auto found = rules.find(alarm.RuleID);
    if (found == rules.end()) {
      gone.push_back(id);  // its rule went while the service was not running
      continue;
    }
    TRule& rule = *found->second;
    // Only an acknowledgement with an expiry ends here; one until clear (AckUntil 0) ends when a
    // new episode starts.
    if (alarm.IsAcknowledged() && alarm.AckUntil > 0.0 && now >= alarm.AckUntil) {
      EndAcknowledgement(alarm);
    }
    // With AutoClear 300 and LastSeen 1000, the alarm closes at the first tick at or after 1300.
    if (alarm.IsOpen() && rule.Alarm.AutoClear > 0 &&
        now - alarm.LastSeen >= rule.Alarm.AutoClear) {
      Close(alarm, now, "auto-clear");
    }
    if (TEscalation::Due(alarm, rule.Alarm, now)) {
      Escalate(rule, alarm, now);
    }
    // A cleared alarm stays for AlarmRetentionSeconds after ClearedAt, then goes.
    if (!alarm.IsOpen() && now - alarm.ClearedAt >= options_.AlarmRetentionSeconds) {
      gone.push_back(id);
    }
  }
  for (const int32_t id : gone) {
    Remove(id);
  }

  // One push per repeated alarm per tick; FindId skips alarms that were removed meanwhile.
  for (const int32_t id : repeated_) {
    if (const TAlarm* alarm = table_.FindId(id)) {
      Push(*alarm);
    }
  }
  repeated_.clear();
  // notKept_ starts again at zero only when the line is logged, so the count covers everything
  // since the last report.
  if (notKept_ > 0 && now - fullReportedAt_ >= kFullReportSeconds) {
    logger_.Log("Alarms: the table is full (" + std::to_string(options_.AlarmLimit) +
                " alarms, none cleared): " + Plural(notKept_, "new alarm", "new alarms") +
                " not kept");
    notKept_ = 0;
    fullReportedAt_ = now;
  }
  // Repeat-only changes wait for their interval; transitions are written now.
  Persist(false);
}

void TAlarmDesk::Persist(bool now) {
  bool failed = false;
  const double time = Now();
  // A transition writes at once. Repeats alone, last saved at 100, wait at a tick at 105 and are
  // written at 110. A failed write keeps both flags, so the next tick tries again.
  if (dirty_ || (repeatsUnsaved_ && (now || time - savedAt_ >= kRepeatSaveSeconds))) {
    failed = !store_.SaveTable(table_);
    if (!failed) {
      dirty_ = false;
      repeatsUnsaved_ = false;
      savedAt_ = time;
    }
  }
  // History lines are written at each call; they are synced only by the Flush(true) calls of the
  // requests.
  failed = !history_.Flush(false) || failed;
  // Logged once when writing starts to fail, not at every tick; a successful pass resets
  // storeFailed_.
  if (failed && !storeFailed_) {
    logger_.Log("Alarms: the alarm table or its history could not be written (" +
                store_.TablePath() + ", " + history_.Path() + ")");
  }
  storeFailed_ = failed;
}

void TAlarmDesk::Flush() {
  Persist(true);
}

void TAlarmDesk::ExpireMutes(double now) {
  const std::vector<TAlarmMute> ended = mutes_.Expire(now);
  if (ended.empty()) {
    return;
  }
  for (const TAlarmMute& mute : ended) {
    HistoryLine("mute ended", "mute", mute.Json());
    logger_.Log("Alarms: mute " + std::to_string(mute.ID) + " of " + mute.Target() + " ended");
  }
  store_.SaveMutes(mutes_);
  PushMutes(nullptr);
}

// --- Alarm list ----------------------------------------------------------------------------

void TAlarmDesk::StartList(TConnData& connection) {
  // AlarmListNext is the next alarm ID to send, or -1 when no list is running. The header record
  // carries the alarm count.
  connection.AlarmListNext = 0;
  if (server_.SendData(dcAlarmList, static_cast<int32_t>(table_.Size()), &connection, nullptr, 0) <
      0) {
    connection.AlarmListNext = -1;
    return;
  }
  ContinueList(connection);
}

void TAlarmDesk::ContinueList(TConnData& connection) {
  // The loop stops once kListWindowBytes are queued for the connection; ContinueList resumes it
  // later.
  while (connection.AlarmListNext >= 0 &&
         TControlServer::QueuedBytes(connection) < kListWindowBytes) {
    // Resuming by ID copes with alarms added or removed between calls: the list goes on at the
    // first ID at or above AlarmListNext.
    const auto next = table_.Alarms().lower_bound(connection.AlarmListNext);
    if (next == table_.Alarms().end()) {
      connection.AlarmListNext = -1;
      server_.SendData(dcAlarmListEnd, 0, &connection, nullptr, 0);
      return;
    }
    const std::vector<uint8_t> record = next->second.Bytes();
    if (server_.SendData(dcAlarmListed, next->first, &connection, record.data(), record.size()) <
        0) {
      connection.AlarmListNext = -1;  // the connection is going
      return;
    }
    // One past the ID just sent, so the next lower_bound skips it.
    connection.AlarmListNext = next->first + 1;
  }
}

// --- Requests ------------------------------------------------------------------------------

bool TAlarmDesk::HandleData(int32_t dataCode, int32_t value, TConnData& connection,
                            const uint8_t* body, size_t length) {
  // For the requests, value is the tag that their answer carries back.
  switch (dataCode) {
    case dcAlarmList:
      StartList(connection);
      return true;
    case dcMuteList:
      PushMutes(&connection);
      return true;
    case dcAlarmAck:
      Acknowledge(value, connection, body, length);
      return true;
    case dcAlarmClear:
      ClearByHand(value, connection, body, length);
      return true;
    case dcAlarmMute:
      Mute(value, connection, body, length);
      return true;
    case dcAlarmUnmute:
      Unmute(value, connection, body, length);
      return true;
    default:
      return false;
  }
}

void TAlarmDesk::Answer(TConnData& connection, int32_t tag, int32_t code, const std::string& text) {
  Answer(connection, tag, TAlarmResult(code, text));
}

void TAlarmDesk::Answer(TConnData& connection, int32_t tag, const TAlarmResult& result) {
  const std::vector<uint8_t> record = result.Bytes();
  server_.SendData(dcAlarmResult, tag, &connection, record.data(), record.size());
}

void TAlarmDesk::Acknowledge(int32_t tag, TConnData& connection, const uint8_t* body,
                             size_t length) {
  TAlarmAck request;
  if (request.ReadBinary(body, static_cast<int>(length)) < 0) {
    return Answer(connection, tag, arBadRequest, "The acknowledgement could not be read");
  }
  Answer(connection, tag, Acknowledge(request, LoginName(connection)));
}

TAlarmResult TAlarmDesk::Acknowledge(const TAlarmAck& request, const std::string& by) {
  // An empty ID list is treated as unreadable.
  if (request.Ids.empty()) {
    return {arBadRequest, "The acknowledgement could not be read"};
  }
  const double now = Now();
  // Every ID is checked before any alarm changes, so a request with one unknown ID changes
  // nothing.
  for (const int32_t id : request.Ids) {
    if (table_.FindId(id) == nullptr) {
      return {arUnknownAlarm, "No alarm " + std::to_string(id)};
    }
  }
  // Without "until clear" the expiry must lie ahead. !(Until > now) also turns away a NaN expiry.
  if (request.UntilClear == 0 && !(request.Until > now)) {
    return {arExpiryPassed, "The acknowledgement's expiry " + LocalTimeText(request.Until) +
                                " is not in the future"};
  }
  if (request.Comment.size() > kMaxAckComment) {
    return {arBadRequest,
            "The comment is longer than " + std::to_string(kMaxAckComment) + " bytes"};
  }
  // Applied, then stored; a table that cannot be written undoes the change.
  std::vector<TAlarm> before;
  // Copies of the alarms before the change, for the undo below.
  for (const int32_t id : request.Ids) {
    TAlarm& alarm = *table_.FindId(id);
    before.push_back(alarm);
    alarm.AckBy = by;
    alarm.AckAt = now;
    alarm.AckComment = request.Comment;
    alarm.AckUntil = request.UntilClear != 0 ? 0.0 : request.Until;
    alarm.Transition = alAcknowledged;
  }
  // The table is written at once, not at the tick, so the answer can state that the
  // acknowledgement is stored.
  if (!store_.SaveTable(table_)) {
    for (const TAlarm& alarm : before) {
      *table_.FindId(alarm.ID) = alarm;
    }
    logger_.Log("Alarms: acknowledgement not stored, " + store_.TablePath() +
                " could not be written");
    return {arNotStored, "The acknowledgement could not be stored"};
  }
  std::string ids;
  for (const int32_t id : request.Ids) {
    TAlarm& alarm = *table_.FindId(id);
    // Record pushes the full alarm now, so a pending repeat push would be redundant.
    repeated_.erase(id);
    Record(alarm);
    ids += (ids.empty() ? "" : ", ") + std::to_string(id);
  }
  dirty_ = false;  // the whole table was just written
  repeatsUnsaved_ = false;
  // The history is synced before the answer goes out.
  history_.Flush(true);
  const std::string until =
      request.UntilClear != 0 ? "until clear" : "until " + LocalTimeText(request.Until);
  logger_.Log("Alarms: " + Plural(request.Ids.size(), "alarm", "alarms") + " (" + ids +
              ") acknowledged by " + by + " " + until);
  return {arDone, Plural(request.Ids.size(), "alarm", "alarms") + " acknowledged " + until};
}

void TAlarmDesk::ClearByHand(int32_t tag, TConnData& connection, const uint8_t* body,
                             size_t length) {
  TAlarmIds request;
  // Unreadable bytes and an empty ID list get the same answer.
  if (request.ReadBinary(body, static_cast<int>(length)) < 0 || request.Ids.empty()) {
    return Answer(connection, tag, arBadRequest, "The clear request could not be read");
  }
  for (const int32_t id : request.Ids) {
    if (table_.FindId(id) == nullptr) {
      return Answer(connection, tag, arUnknownAlarm, "No alarm " + std::to_string(id));
    }
  }
  const double now = Now();
  size_t cleared = 0;
  // Alarms already closed are not counted, so the answer can say "0 alarms cleared" and still be
  // arDone.
  for (const int32_t id : request.Ids) {
    TAlarm& alarm = *table_.FindId(id);
    if (alarm.IsOpen()) {
      // Close records and dirties the table; the file is written at the next tick.
      Close(alarm, now, LoginName(connection));
      ++cleared;
    }
  }
  logger_.Log("Alarms: " + Plural(cleared, "alarm", "alarms") + " cleared by " +
              LoginName(connection));
  Answer(connection, tag, arDone, Plural(cleared, "alarm", "alarms") + " cleared");
}

void TAlarmDesk::Mute(int32_t tag, TConnData& connection, const uint8_t* body, size_t length) {
  TAlarmMute request;
  if (request.ReadBinary(body, static_cast<int>(length)) < 0) {
    return Answer(connection, tag, arBadRequest, "The mute request could not be read");
  }
  Answer(connection, tag, Mute(std::move(request), LoginName(connection)));
}

TAlarmResult TAlarmDesk::Mute(TAlarmMute request, const std::string& by) {
  const double now = Now();
  // RuleID 0 means a mute by device address pattern instead of by rule.
  if (request.RuleID != 0 && FindRule(request.RuleID) == nullptr) {
    return {arBadRequest, "No rule " + std::to_string(request.RuleID)};
  }
  if (request.RuleID == 0 &&
      (request.DevicePattern.empty() || request.DevicePattern.size() > TAlarmMute::kMaxPattern)) {
    return {arBadRequest, "A mute names a rule, or a device address pattern of 1 to " +
                              std::to_string(TAlarmMute::kMaxPattern) + " characters"};
  }
  // !(Until > now) also turns away a NaN end.
  if (!(request.Until > now)) {
    return {arNoEnd, "A mute needs an end in the future"};
  }
  if (request.Comment.size() > TAlarmMute::kMaxComment) {
    return {arBadRequest,
            "The comment is longer than " + std::to_string(TAlarmMute::kMaxComment) + " bytes"};
  }
  if (mutes_.Full()) {
    return {arLimitReached, "There are " + std::to_string(TMuteList::kMaxMutes) + " mutes already"};
  }
  request.By = by;
  request.Created = now;
  // Add gives back the stored mute with its ID, which is needed to undo it and to report it.
  const TAlarmMute mute = mutes_.Add(request);
  // The mute is only kept when its file could be written.
  if (!store_.SaveMutes(mutes_)) {
    mutes_.Remove(mute.ID);
    logger_.Log("Alarms: mute not stored, " + store_.MutesPath() + " could not be written");
    return {arNotStored, "The mute could not be stored"};
  }
  HistoryLine("muted", "mute", mute.Json());
  history_.Flush(true);
  PushMutes(nullptr);
  logger_.Log("Alarms: mute " + std::to_string(mute.ID) + " of " + mute.Target() + " until " +
              LocalTimeText(mute.Until) + " by " + mute.By +
              (mute.Comment.empty() ? "" : " (" + mute.Comment + ")"));
  return {arDone, "Mute " + std::to_string(mute.ID) + " of " + mute.Target() + " until " +
                      LocalTimeText(mute.Until)};
}

void TAlarmDesk::Unmute(int32_t tag, TConnData& connection, const uint8_t* body, size_t length) {
  TAlarmIds request;
  if (request.ReadBinary(body, static_cast<int>(length)) < 0 || request.Ids.empty()) {
    return Answer(connection, tag, arBadRequest, "The unmute request could not be read");
  }
  for (const int32_t id : request.Ids) {
    if (mutes_.FindId(id) == nullptr) {
      return Answer(connection, tag, arUnknownMute, "No mute " + std::to_string(id));
    }
  }
  // A copy of the whole keeper is taken for the rollback when the mutes file cannot be written.
  const TMuteKeeper before = mutes_;
  std::vector<TAlarmMute> ended;
  for (const int32_t id : request.Ids) {
    // A duplicated ID is not found a second time, so each mute ends once and is counted once.
    if (const TAlarmMute* mute = mutes_.FindId(id)) {
      ended.push_back(*mute);
      mutes_.Remove(id);
    }
  }
  if (!store_.SaveMutes(mutes_)) {
    mutes_ = before;
    return Answer(connection, tag, arNotStored, "The mutes could not be stored");
  }
  for (const TAlarmMute& mute : ended) {
    HistoryLine("unmuted", "mute", mute.Json());
    logger_.Log("Alarms: mute " + std::to_string(mute.ID) + " of " + mute.Target() + " ended by " +
                LoginName(connection));
  }
  history_.Flush(true);
  PushMutes(nullptr);
  // The count is of the mutes actually ended, duplicates left out.
  Answer(connection, tag, arDone, Plural(ended.size(), "mute", "mutes") + " ended");
}

}  // namespace korvane
