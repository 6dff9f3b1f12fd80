/*
 * Watches boxes that send traps for silence, and uses one poller both for silent boxes and for
 * boxes whose trap-rule alarms have been open for a long time. TrapHeard learns boxes and records
 * their trap times. Tick gathers the due boxes and alarm addresses into one bounded round, starts
 * the poller and writes the boxes file. RoundDone takes the round's results: Judge passes silent
 * boxes to Trouble, which raises "trap path broken" or "box unreachable", and values read from a
 * box are offered to the rules. The per-address TWatch map holds timing beyond the stored record,
 * and roundStart_ ties a round to its results so that a trap arriving meanwhile outranks the poll.
 * Load must run first, because it sets startedAt_, the silence baseline and the states restored
 * from the alarm table.
 */
#include "silencewatch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>

#include "alarmdesk.h"
#include "alarmresult.h"
#include "clock.h"
#include "conndata.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "datetime.h"
#include "global.h"
#include "globalfield.h"
#include "logger.h"
#include "outaction.h"
#include "pattern.h"
#include "pollcondition.h"
#include "rule.h"
#include "ruledata.h"
#include "serviceoptions.h"

namespace korvane {
namespace {

// Trap times change with every trap, and boxes are learned from traps: the file takes them this
// often at most (a box learned shortly before a crash is learned again by its next trap).
constexpr double kTrapTimesSaveSeconds = 60.0;
// Traps refused by TrapBoxLimit are only counted, and Tick reports the count in one log line at
// most this often, so a flood of new senders cannot flood the log.
constexpr double kNotLearnedReportSeconds = 60.0;
// Boxes polled in one round at most; the others wait for the next round.
constexpr size_t kRoundLimit = 1000;
// The port used when neither the box's own setting nor any rule names one.
constexpr int kDefaultWebPort = 80;
// Times are seconds in doubles: a whole period between two instants may read a hair short.
constexpr double kSlack = 0.001;

// Whether `period` seconds have passed from `since` to `now`.
bool Passed(double now, double since, double period) {
  // With period 300, since 1000.0 and now 1299.9995, 299.9995 >= 299.999 holds, so the period
  // counts as passed despite rounding. With period 0 this reads "now has reached `since`", which
  // Tick uses for NextCheck.
  return now - since >= period - kSlack;
}

// Rounds to whole seconds: 299.6 gives "300 s".
std::string Seconds(double seconds) {
  return std::to_string(std::llround(seconds)) + " s";
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 boxes".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Only IPv4 text parses; a pattern or IPv6 text gives an error and so false. Set uses this to
// decide whether a request that matched no box may add one.
bool IsAddress(const std::string& text) {
  boost::system::error_code error;
  boost::asio::ip::make_address_v4(text, error);
  return !error;
}

}  // namespace

// Only stores the references and hands the poster to the poller; no box is known until Load reads
// the file.
TSilenceWatch::TSilenceWatch(TClock& clock, TLogger& logger, TControlServer& server,
                             TAlarmDesk& desk, const std::vector<std::unique_ptr<TRule>>& rules,
                             const TGlobal& global, const TServiceOptions& options,
                             std::shared_ptr<TMessagePoster> poster, std::string boxesPath,
                             TOffer offer)
    : clock_(clock),
      logger_(logger),
      server_(server),
      desk_(desk),
      rules_(rules),
      global_(global),
      options_(options),
      offer_(std::move(offer)),
      boxes_(std::move(boxesPath)),
      poller_(std::move(poster)) {}

// Writes pending changes on destruction, so trap times held since the last periodic save survive
// an orderly stop.
TSilenceWatch::~TSilenceWatch() {
  Flush();
}

// Wall time as seconds in a double; every box and watch time uses this scale, so it compares
// directly with LastTrap read from the file.
double TSilenceWatch::Now() const {
  return std::chrono::duration<double>(clock_.WallNow().time_since_epoch()).count();
}

// --- Boxes and their silence ---------------------------------------------------------------

void TSilenceWatch::Load() {
  // A load problem is logged and the watch goes on with whatever boxes_ then holds.
  if (const std::string problem = boxes_.Load(); !problem.empty()) {
    logger_.Log("Trap boxes: " + problem);
  }
  // startedAt_ lets TrapHeard tell a gap across a stop from a gap while running; defaultSilence_
  // is the baseline, so Tick sees no change of the default on its first call.
  startedAt_ = Now();
  defaultSilence_ = global_.TrapSilence;
  size_t inTrouble = 0;
  for (auto& [address, box] : boxes_.All()) {
    TWatch& watch = watch_[address];
    // Every box's silence starts now, so a box is not found silent merely because the service was
    // stopped.
    watch.Since = startedAt_;
    // The alarm table says which boxes were in trouble; they are polled again at once.
    if (desk_.OpenOwn(akUnreachable, address) != nullptr) {
      box.State = bsUnreachable;
    } else if (desk_.OpenOwn(akTrapPath, address) != nullptr) {
      box.State = bsTrapPathBroken;
    }
    if (box.State != bsOk) {
      // NextCheck equal to the start makes the box due on the first Tick.
      watch.NextCheck = startedAt_;
      ++inTrouble;
    }
  }
  // An alarm of a box that is no longer known would never clear.
  std::set<std::string> orphans;
  // Only open alarms of the watch's own kinds are considered; rule alarms are left to the rules.
  for (const auto& [id, alarm] : desk_.Table().Alarms()) {
    if (alarm.Kind != akRule && alarm.IsOpen() && boxes_.Find(alarm.IP) == nullptr) {
      orphans.insert(alarm.IP);
    }
  }
  for (const std::string& address : orphans) {
    desk_.ClearOwn(akTrapPath, address, "box forgotten", "");
    desk_.ClearOwn(akUnreachable, address, "box forgotten", "");
  }
  logger_.Log("Trap boxes: " + Plural(boxes_.All().size(), "box", "boxes") + " loaded (" +
              std::to_string(inTrouble) + " in trouble)");
}

int32_t TSilenceWatch::SilenceOf(const TTrapBox& box) const {
  // kDefaultSilence resolves to the global TrapSilence; zero or a negative value means off (0); a
  // positive value below kMinPollPeriodSeconds is raised to it.
  const int32_t silence =
      box.Silence == TTrapBox::kDefaultSilence ? global_.TrapSilence : box.Silence;
  return silence <= 0 ? 0 : std::max(silence, kMinPollPeriodSeconds);
}

std::string TSilenceWatch::NameOf(const TTrapBox& box) {
  return box.DeviceName.empty() ? box.Address : box.DeviceName + " (" + box.Address + ")";
}

void TSilenceWatch::TrapHeard(const TRuleData& event) {
  const double now = Now();
  TTrapBox* box = boxes_.Find(event.IP);
  if (box == nullptr) {
    // Traps are easily forged: what they teach is bounded.
    if (boxes_.All().size() >= static_cast<size_t>(options_.TrapBoxLimit)) {
      ++notLearned_;
      return;
    }
    box = &boxes_.Add(event.IP, now);
    // A learned box's silence is counted from the moment it was learned.
    watch_[event.IP].Since = now;
    logger_.Log("Box " + event.IP + " learned from its first trap");
  }
  // An empty MAC or name in a trap keeps the value already known.
  if (!event.MAC.empty()) {
    box->MAC = event.MAC;
  }
  if (!event.DeviceName.empty()) {
    box->DeviceName = event.DeviceName;
  }
  // A gap across a stop of the service is not the box's.
  if (box->LastTrap >= startedAt_) {
    box->LongestGap = std::max(box->LongestGap, now - box->LastTrap);
  }
  box->LastTrap = now;
  // The counter saturates at the int32 maximum instead of overflowing.
  if (box->Traps < std::numeric_limits<int32_t>::max()) {
    ++box->Traps;
  }
  // Trap times only set trapsChanged_, so Tick writes them at most every kTrapTimesSaveSeconds.
  trapsChanged_ = true;
  // Any trap ends either kind of trouble; the message names the state that ends.
  if (box->State != bsOk) {
    Recover(*box, "trap", "traps arrive again",
            box->State == bsTrapPathBroken ? "Traps of " + NameOf(*box) + " arrive again"
                                           : NameOf(*box) + " sends traps again");
  }
}

void TSilenceWatch::Tick() {
  const double now = Now();
  // A new default restarts the silence of the boxes it applies to.
  if (global_.TrapSilence != defaultSilence_) {
    defaultSilence_ = global_.TrapSilence;
    for (auto& [address, box] : boxes_.All()) {
      if (box.Silence == TTrapBox::kDefaultSilence) {
        watch_[address].Since = now;
      }
    }
  }
  std::vector<std::string> due;
  for (auto& [address, box] : boxes_.All()) {
    const int32_t silence = SilenceOf(box);
    TWatch& watch = watch_[address];
    // An unwatched box is never polled for silence, and any trouble it had is cleared at once.
    if (silence == 0) {
      if (box.State != bsOk) {
        Recover(box, "silence rule off", "not watched any more", "");
      }
      continue;
    }
    // Silence runs from the later of the last trap and Since. Example: silence 300, LastTrap 1000,
    // Since 1200 after a settings change: due from 1500.
    const double quietSince = std::max(box.LastTrap, watch.Since);
    // A sound box is due once its silence has passed; a box in trouble is due at NextCheck, which
    // Judge sets one silence period ahead, so it is polled again every period until it recovers.
    if (box.State == bsOk ? Passed(now, quietSince, silence) : Passed(now, watch.NextCheck, 0)) {
      due.push_back(address);
    }
  }
  // One round at a time: while one runs, due boxes simply stay due and are picked up on a later
  // tick.
  if (!poller_.Busy()) {
    const std::vector<std::string> alarms = AlarmsToCheck(now);
    std::vector<TBoxPoller::TTarget> targets;
    std::set<std::string> taken;
    // Built at most once per round, and only if some box has no port of its own.
    std::optional<std::unordered_map<std::string, int>> rulePorts;  // made when needed
    // A box is polled on its own port, else on one that a rule names for its address, else 80.
    const auto portOf = [&](const std::string& address) {
      if (const TTrapBox* box = boxes_.Find(address); box != nullptr && box->Port > 0) {
        return static_cast<int>(box->Port);
      }
      if (!rulePorts) {
        rulePorts = RulePorts();
      }
      const auto named = rulePorts->find(address);
      return named != rulePorts->end() ? named->second : kDefaultWebPort;
    };
    // Silence polls come first, then alarm checks. The taken set makes an address listed twice a
    // single target, marked by the first list that named it. Past kRoundLimit the rest wait for a
    // later round.
    for (const std::vector<std::string>* list : std::array{&std::as_const(due), &alarms}) {
      for (const std::string& address : *list) {
        if (targets.size() < kRoundLimit && taken.insert(address).second) {
          targets.push_back({address, portOf(address)});
          TWatch& watch = watch_[address];
          // LastPolled lets AlarmsToCheck wait a whole PollConfirmAge before reading the address
          // again; AlarmsChecked tells RoundDone to log read failures for this address.
          watch.LastPolled = now;
          watch.AlarmsChecked = list == &alarms;
        }
      }
    }
    std::string error;
    if (!targets.empty()) {
      // roundStart_ is the instant RoundDone and Judge measure against: silence is judged as of
      // the start, and traps after it overtake the poll.
      roundStart_ = now;
      const bool started = poller_.Start(std::move(targets), error);
      // A failure to start is logged once, until a start succeeds again.
      if (!started && !startFailed_) {
        logger_.Log("Trap boxes: polls could not start: " + error);
      }
      startFailed_ = !started;
    }
  }
  // Box settings are written at once; changes only to trap times wait at least
  // kTrapTimesSaveSeconds since the last write.
  if (changed_ || (trapsChanged_ && now - savedAt_ >= kTrapTimesSaveSeconds)) {
    Save();
  }
  if (notLearned_ > 0 && now - notLearnedReportedAt_ >= kNotLearnedReportSeconds) {
    logger_.Log("Trap boxes: " + Plural(notLearned_, "trap", "traps") +
                " from addresses not learned: the service knows " +
                Plural(boxes_.All().size(), "box", "boxes") +
                ", the most its setting TrapBoxLimit allows");
    notLearned_ = 0;
    notLearnedReportedAt_ = now;
  }
}

std::vector<std::string> TSilenceWatch::AlarmsToCheck(double now) {
  std::vector<std::string> addresses;
  // A PollConfirmAge of 0 or less turns alarm checks off; a positive age is raised to
  // kMinPollPeriodSeconds.
  if (global_.PollConfirmAge <= 0) {
    return addresses;
  }
  const double age = std::max(global_.PollConfirmAge, kMinPollPeriodSeconds);
  std::unordered_map<int32_t, const TRule*> checked;  // trap rules that polls may check
  for (const auto& rule : rules_) {
    // Only enabled rules with an alert condition and PollConfirm set have alarms that polls may
    // check.
    if (rule->Enabled != 0 && rule->ConditionType == ctAlert && rule->Alarm.PollConfirm != 0) {
      checked.emplace(rule->ID, rule.get());
    }
  }
  if (checked.empty()) {
    return addresses;
  }
  for (const auto& [id, alarm] : desk_.Table().Alarms()) {
    // Example: with an age of 600, an alarm first seen at 1000 is not checked before 1600; if
    // polled at 1600, it is checked next at 2200 at the earliest. One address with several such
    // alarms is listed once per alarm; Tick's taken set drops the repeats.
    if (alarm.Kind != akRule || !alarm.IsOpen() || !Passed(now, alarm.FirstSeen, age) ||
        !checked.contains(alarm.RuleID)) {
      continue;
    }
    // Only boxes the service knows are polled: any sender can forge a trap, and so an alarm,
    // in the name of any address, but the boxes learned from traps are bounded.
    if (boxes_.Find(alarm.IP) != nullptr && Passed(now, watch_[alarm.IP].LastPolled, age)) {
      addresses.push_back(alarm.IP);
    }
  }
  return addresses;
}

std::unordered_map<std::string, int> TSilenceWatch::RulePorts() const {
  // emplace never replaces an entry, so for an address named by several rules the first rule in
  // list order wins.
  std::unordered_map<std::string, int> ports;  // the first rule in list order that names one
  for (const auto& rule : rules_) {
    if (const auto* poll = dynamic_cast<const TPollCondition*>(&rule->Condition())) {
      for (int i = 0; i < poll->DevList.Count(); ++i) {
        ports.emplace(poll->DevList.Item(i)->IP, poll->DevList.Item(i)->Port);
      }
    }
    // Both the rule's own action and its alarm's escalation action may be relays naming a port.
    for (const TCustAction* action : {&rule->Action(), &rule->Alarm.Escalation()}) {
      if (const auto* relay = dynamic_cast<const TOutAction*>(action)) {
        ports.emplace(relay->IP, relay->Port);
      }
    }
  }
  return ports;
}

// --- Poll results --------------------------------------------------------------------------

bool TSilenceWatch::RoundDone(int threadId) {
  // An empty result means the finished thread was not this poller's round; the caller passes the
  // message on elsewhere.
  auto results = poller_.Done(threadId);
  if (!results) {
    return false;
  }
  const double now = Now();
  const bool confirming = global_.PollConfirmAge > 0;
  for (const TBoxPoller::TResult& result : *results) {
    const std::string& address = result.Target.Address;
    ++counts_.Polls;
    ++(result.Answered ? counts_.Answered : counts_.NotAnswered);
    TTrapBox* box = boxes_.Find(address);
    // A trap that came while the box was polled is newer than what the poll read.
    const bool overtaken = box != nullptr && box->LastTrap >= roundStart_;
    if (box != nullptr) {
      box->LastCheck = now;
      // Values read: "answered"; an answer without values: "answered: " and its error; no answer:
      // the error alone.
      box->CheckResult = result.HasValues  ? "answered"
                         : result.Answered ? "answered: " + result.Error
                                           : result.Error;
      if (!overtaken) {
        Judge(*box, result, now);
      }
    }
    TWatch& watch = watch_[address];
    if (result.HasValues && confirming && !overtaken) {
      offer_(address, result.Values);
    }
    // Read failures for alarm checks are logged only when the outcome changes: the first failure
    // and the first success after failures.
    if (watch.AlarmsChecked) {
      const std::string endpoint = address + ":" + std::to_string(result.Target.Port);
      if (!result.HasValues && !watch.ReadFailed) {
        logger_.Log("Box " + endpoint + " could not be read to check its alarms: " + result.Error);
      } else if (result.HasValues && watch.ReadFailed) {
        logger_.Log("Box " + endpoint + " can be read again to check its alarms");
      }
      watch.ReadFailed = !result.HasValues;
      watch.AlarmsChecked = false;
    }
  }
  return true;
}

void TSilenceWatch::Judge(TTrapBox& box, const TBoxPoller::TResult& result, double now) {
  const int32_t silence = SilenceOf(box);
  if (silence == 0) {
    return;
  }
  TWatch& watch = watch_[box.Address];
  const double quietSince = std::max(box.LastTrap, watch.Since);
  // Silence is judged as of the round's start; a sound box not yet silent then was polled only for
  // its alarms.
  if (box.State == bsOk && !Passed(roundStart_, quietSince, silence)) {
    return;  // read for its alarms, not for its silence
  }
  // The box is polled again after one more silence period unless a trap recovers it first.
  watch.NextCheck = now + silence;
  // Any answer, even one without values, proves the box is reachable, so the fault lies on the
  // trap path.
  if (result.Answered) {
    Trouble(box, bsTrapPathBroken, "");
  } else {
    Trouble(box, bsUnreachable, result.Error);
  }
}

void TSilenceWatch::Trouble(TTrapBox& box, int32_t state, const std::string& detail) {
  const std::string name = NameOf(box);
  // As long as it had been silent when the poll started.
  const std::string quiet =
      Seconds(roundStart_ - std::max(box.LastTrap, watch_[box.Address].Since));
  // A LastTrap of 0 marks a box that was named by hand and has never sent a trap.
  const std::string silent = box.LastTrap > 0.0 ? "no trap for " + quiet
                                                : "no trap in the " + quiet + " since it was named";
  // The count and the log line change only with the state; a box that stays in trouble is raised
  // again at each poll without counting twice.
  const bool news = box.State != state;
  if (state == bsTrapPathBroken) {
    // Moving from one trouble state to the other clears the other alarm first, so the watch keeps
    // at most one of its two alarms open per box.
    if (box.State == bsUnreachable) {
      desk_.ClearOwn(akUnreachable, box.Address, "answer", "");
    }
    desk_.RaiseOwn(akTrapPath, box.Address, box.DeviceName,
                   box.LastTrap > 0.0 ? "last trap " + LocalTimeText(box.LastTrap) : "no trap yet",
                   "Traps of " + name + " do not arrive: " + silent +
                       ", yet the box answers polls (check its trap target, a firewall, the "
                       "community or the SNMPv3 keys)");
    if (news) {
      ++counts_.TrapPathBroken;
      logger_.Log("Box " + name + ": trap path broken, " + silent + " while the box answers polls");
    }
  } else {
    if (box.State == bsTrapPathBroken) {
      desk_.ClearOwn(akTrapPath, box.Address, "no answer", "");
    }
    desk_.RaiseOwn(
        akUnreachable, box.Address, box.DeviceName, detail,
        name + " is unreachable: " + silent + " and no answer to a poll (" + detail + ")");
    if (news) {
      ++counts_.Unreachable;
      logger_.Log("Box " + name + ": box unreachable, " + silent + " and no answer: " + detail);
    }
  }
  box.State = state;
}

void TSilenceWatch::Recover(TTrapBox& box, const std::string& by, const std::string& why,
                            const std::string& message) {
  // Both alarms are cleared whatever the state, which also serves boxes that are forgotten or not
  // watched any more; the log line is written only on leaving trouble.
  desk_.ClearOwn(akTrapPath, box.Address, by, message);
  desk_.ClearOwn(akUnreachable, box.Address, by, message);
  if (box.State != bsOk) {
    logger_.Log("Box " + NameOf(box) + ": " + why);
  }
  box.State = bsOk;
}

// --- Requests ------------------------------------------------------------------------------

bool TSilenceWatch::HandleData(int32_t dataCode, int32_t value, TConnData& connection,
                               const uint8_t* body, size_t length) {
  // Every box code is answered here; any other code returns false and is left to the caller.
  switch (dataCode) {
    case dcBoxList:
      List(connection);
      return true;
    case dcBoxSet:
      Set(value, connection, body, length);
      return true;
    case dcBoxForget:
      Forget(value, connection, body, length);
      return true;
    default:
      return false;
  }
}

void TSilenceWatch::List(TConnData& connection) {
  const auto& boxes = boxes_.All();
  // The count goes first, then each record with its position; a failed send ends the list, because
  // the connection is going.
  if (server_.SendData(dcBoxList, static_cast<int32_t>(boxes.size()), &connection, nullptr, 0) <
      0) {
    return;
  }
  int32_t position = 0;
  for (const auto& [address, box] : boxes) {
    TTrapBox sent = box;
    // Only the copy carries the silence in force; the stored record keeps its own setting, such as
    // kDefaultSilence.
    sent.SilenceInForce = SilenceOf(box);
    const std::vector<uint8_t> record = sent.Bytes();
    if (server_.SendData(dcBoxListed, position++, &connection, record.data(), record.size()) < 0) {
      return;  // the connection is going
    }
  }
}

void TSilenceWatch::Answer(TConnData& connection, int32_t tag, int32_t code,
                           const std::string& text) {
  const std::vector<uint8_t> record = TAlarmResult(code, text).Bytes();
  server_.SendData(dcAlarmResult, tag, &connection, record.data(), record.size());
}

void TSilenceWatch::Set(int32_t tag, TConnData& connection, const uint8_t* body, size_t length) {
  TTrapBox request;
  // The address field holds a pattern or an address; empty or overlong text is refused before
  // matching.
  if (request.ReadBinary(body, static_cast<int>(length)) < 0 || request.Address.empty() ||
      request.Address.size() > TTrapBox::kMaxAddress) {
    return Answer(connection, tag, arBadRequest, "The box request could not be read");
  }
  // A silence may be kept, the default, 0 (off) or at least kMinPollPeriodSeconds.
  if (request.Silence != TTrapBox::kKeepSilence && request.Silence != TTrapBox::kDefaultSilence &&
      request.Silence != 0 && request.Silence < kMinPollPeriodSeconds) {
    return Answer(connection, tag, arBadRequest,
                  "A box's longest silence is 0 (off), the default or at least " +
                      std::to_string(kMinPollPeriodSeconds) + " seconds");
  }
  if (request.Port != TTrapBox::kKeepPort && (request.Port < 0 || request.Port > 65535)) {
    return Answer(connection, tag, arBadRequest,
                  "A web port is 0 (from the rules, else 80) "
                  "or 1 to 65535");
  }
  const double now = Now();
  // A copy of the whole map, so that a failed write can undo both additions and changes.
  const TTrapBoxes::TBoxes before = boxes_.All();
  const TPattern pattern(request.Address);
  std::vector<std::string> matched;
  for (const auto& [address, box] : boxes_.All()) {
    if (pattern.Matches(address)) {
      matched.push_back(address);
    }
  }
  // A pattern that matches no box adds one only if it is a plain IPv4 address; anything else is
  // refused.
  if (matched.empty()) {
    if (!IsAddress(request.Address)) {
      return Answer(connection, tag, arBadRequest, "No box matches " + request.Address);
    }
    boxes_.Add(request.Address, now);  // named by hand: watched as if it had just sent a trap
    matched.push_back(request.Address);
  }
  for (const std::string& address : matched) {
    TTrapBox& box = *boxes_.Find(address);
    if (request.Silence != TTrapBox::kKeepSilence) {
      box.Silence = request.Silence;
    }
    if (request.Port != TTrapBox::kKeepPort) {
      box.Port = request.Port;
    }
  }
  // A failed write restores the boxes; the watches are changed only after a successful write, so
  // nothing else needs undoing.
  if (!Save()) {
    boxes_.All() = before;
    return Answer(connection, tag, arNotStored, "The boxes could not be stored");
  }
  std::string settings;
  // The answer and log line name only the settings the request changed.
  if (request.Silence != TTrapBox::kKeepSilence) {
    settings += request.Silence == TTrapBox::kDefaultSilence ? "longest silence default"
                : request.Silence == 0                       ? "silence rule off"
                                       : "longest silence " + Seconds(request.Silence);
  }
  if (request.Port != TTrapBox::kKeepPort) {
    settings += (settings.empty() ? "" : ", ") + (request.Port == 0
                                                      ? std::string("web port from the rules")
                                                      : "web port " + std::to_string(request.Port));
  }
  for (const std::string& address : matched) {
    // The silence of a box whose settings changed is counted from now.
    TWatch& watch = watch_[address];
    watch.Since = now;
    TTrapBox& box = *boxes_.Find(address);
    // A box in trouble is polled on the next Tick under its new settings instead of waiting for
    // its old NextCheck.
    if (box.State != bsOk) {
      watch.NextCheck = now;
    }
  }
  const std::string what = Plural(matched.size(), "box", "boxes") + " (" + request.Address + ")" +
                           (settings.empty() ? "" : ": " + settings);
  logger_.Log("Trap boxes: " + what + " set by " + TAlarmDesk::LoginName(connection));
  Answer(connection, tag, arDone, what);
}

void TSilenceWatch::Forget(int32_t tag, TConnData& connection, const uint8_t* body, size_t length) {
  TTrapBox request;
  if (request.ReadBinary(body, static_cast<int>(length)) < 0 || request.Address.empty() ||
      request.Address.size() > TTrapBox::kMaxAddress) {
    return Answer(connection, tag, arBadRequest, "The box request could not be read");
  }
  // `gone` holds copies, so that Recover can still clear their alarms by address after the boxes
  // leave the map.
  const TTrapBoxes::TBoxes before = boxes_.All();
  const TPattern pattern(request.Address);
  std::vector<TTrapBox> gone;
  for (const auto& [address, box] : before) {
    if (pattern.Matches(address)) {
      gone.push_back(box);
      boxes_.Remove(address);
    }
  }
  if (gone.empty()) {
    return Answer(connection, tag, arBadRequest, "No box matches " + request.Address);
  }
  // The removed boxes come back on a failed write, and their alarms and watches stay as they were.
  if (!Save()) {
    boxes_.All() = before;
    return Answer(connection, tag, arNotStored, "The boxes could not be stored");
  }
  // Recover works on the copies: their alarms clear, then their watch timing is dropped.
  for (TTrapBox& box : gone) {
    Recover(box, "box forgotten", "forgotten", "");
    watch_.erase(box.Address);
  }
  const std::string what =
      Plural(gone.size(), "box", "boxes") + " (" + request.Address + ") forgotten";
  logger_.Log("Trap boxes: " + what + " by " + TAlarmDesk::LoginName(connection));
  Answer(connection, tag, arDone, what);
}

// --- File ----------------------------------------------------------------------------------

bool TSilenceWatch::Save() {
  // The change flags clear only on success, so a failed write is retried by a later Tick or Flush;
  // the failure is logged once until a write succeeds.
  const bool saved = boxes_.Save();
  if (saved) {
    changed_ = false;
    trapsChanged_ = false;
    savedAt_ = Now();
  } else if (!saveFailed_) {
    logger_.Log("Trap boxes: " + boxes_.Path() + " could not be written");
  }
  saveFailed_ = !saved;
  return saved;
}

void TSilenceWatch::Flush() {
  // Writes only when some change, including trap times alone, has not been written yet.
  if (changed_ || trapsChanged_) {
    Save();
  }
}

}  // namespace korvane
