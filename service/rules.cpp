/*
 * The engine. It owns the rule list and the desks around it, and runs them all on one message loop
 * thread. The constructor wires the control server, logger, outputs, alarm, silence, web and
 * capture desks and the SNMP receiver to callbacks into this object, loads settings and rules, and
 * starts the one-second tick. Other threads post messages through poster_ or the loop, and WndProc
 * dispatches them. Timers drive the tick, the rule list transfer and the reference ping. Rule
 * edits go through store_, which hands back undo records when a write fails. Stopping takes two
 * posted steps, so queued traps drain first.
 */
#include "rules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_set>
#include <utility>

#include <boost/asio/post.hpp>

#include "alarmdesk.h"
#include "capturedesk.h"
#include "controlprotocol.h"
#include "controlserver.h"
#include "datetime.h"
#include "enginemessages.h"
#include "globalfield.h"
#include "inifile.h"
#include "journal.h"
#include "journalfields.h"
#include "outaction.h"
#include "outputs.h"
#include "paths.h"
#include "polledevents.h"
#include "rule.h"
#include "ruledata.h"
#include "rulesfile.h"
#include "secretbox.h"
#include "servicemetrics.h"
#include "settingsfile.h"
#include "silencewatch.h"
#include "snmprcv.h"
#include "systemclock.h"
#include "temporaryfiles.h"
#include "testdata.h"
#include "testrespdata.h"
#include "trapcapture.h"
#include "trapevent.h"
#include "trapexposure.h"
#include "valuedata.h"
#include "valwdcondition.h"
#include "velmarapi.h"
#include "webbridge.h"

namespace korvane {
namespace {

// The tick writes rules, ticks conditions, alarms and metrics once a second. The sync timer pushes
// rule list transfers every 100 ms, and the ping timer runs every 10 s while any rule needs the
// reference ping.
constexpr int kTickMs = 1000;
constexpr int kSyncMs = 100;
// The rule list transfer queues no more than this for a connection: it goes on as the
// connection's socket takes the bytes, so a fast reader gets the list at once and a slow
// one holds no more of it in the service than this.
constexpr size_t kSyncWindowBytes = 64 * 1024;
constexpr int kPingMs = 10000;
// The engine's own message for the two steps of Stop: w the callback, l the step.
constexpr uint32_t kStopMessage = WM_SETTINGS_APPLY + 100;
// The web board starts once the loop runs: the control server's logins are set up by then.
constexpr uint32_t kWebStartMessage = WM_SETTINGS_APPLY + 101;
// At a stop, rule log lines still queued (behind a backlog of traps, say) are written for
// this long at most; the rest are dropped and counted, so that the stop stays prompt.
constexpr auto kStopLogBudget = std::chrono::milliseconds(500);

// The relay actions of `rule`: its action and its escalation action, where they switch outputs.
std::vector<TOutAction*> RelayActions(const TRule& rule) {
  // Both the action and the escalation action are checked; a failed dynamic_cast leaves an action
  // out, so the result holds zero, one or two entries.
  std::vector<TOutAction*> relays;
  for (TCustAction* action : {&rule.Action(), &rule.Alarm.Escalation()}) {
    if (auto* out = dynamic_cast<TOutAction*>(action)) {
      relays.push_back(out);
    }
  }
  return relays;
}

// Whether the rule holds a device password.
bool HasDevicePassword(const TRule& rule) {
  const auto relays = RelayActions(rule);
  return std::any_of(relays.begin(), relays.end(),
                     [](const TOutAction* out) { return !out->Pass.empty(); });
}

// The rule's record with its device passwords left out, for connections not logged in.
std::vector<uint8_t> EncodeWithoutSecrets(const TRule& rule, const std::vector<uint8_t>& full) {
  // A rule without a device password sends its full record unchanged, which spares a decode.
  if (!HasDevicePassword(rule)) {
    return full;
  }
  int result = -1;
  // The copy is rebuilt from the record with no engine, so clearing its passwords leaves the live
  // rule as it is.
  TRule copy(nullptr, full.data(), static_cast<int>(full.size()), result);
  for (TOutAction* out : RelayActions(copy)) {
    out->Pass.clear();
  }
  return copy.Bytes();
}

// `home`/<executable's name with `extension`>: the service's own files keep the executable's
// name wherever they lie.
std::string HomeFile(const std::string& home, const std::string& executablePath,
                     const char* extension) {
  // With no slash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
  // becomes the name.
  const std::string name = executablePath.substr(executablePath.find_last_of('/') + 1);
  return home + "/" + ChangeFileExt(name, extension);
}

}  // namespace

// Runs on the wall clock through a TSystemClock that the engine owns.
TRules::TRules(boost::asio::io_context& io, const std::string& executablePath,
               TLogger::TClock wallClock)
    : TRules(io, executablePath, std::make_unique<TSystemClock>(std::move(wallClock)), nullptr) {}

// Borrows a clock that the caller must keep alive for longer than the engine.
TRules::TRules(boost::asio::io_context& io, const std::string& executablePath, TClock& clock)
    : TRules(io, executablePath, nullptr, &clock) {}

// clock_ refers to the borrowed clock when one is given, otherwise to the owned one; the loop and
// the logger both read time through clock_.
TRules::TRules(boost::asio::io_context& io, const std::string& executablePath,
               std::unique_ptr<TClock> ownClock, TClock* clock)
    : ownClock_(std::move(ownClock)),
      clock_(clock != nullptr ? *clock : *ownClock_),
      loop_(io, clock_),
      poster_(std::make_shared<TMessagePoster>(
          [this](uint32_t m, intptr_t w, intptr_t l) { loop_.Post(m, w, l); })),
      serviceFolder_(DirectoryOf(executablePath)),
      homeFolder_(korvane::HomeFolder(executablePath)),
      settingsPath_(HomeFile(homeFolder_, executablePath, ".ini")),
      rulesPath_(HomeFile(homeFolder_, executablePath, ".xml")),
      logger_(HomeFile(homeFolder_, executablePath, ".log"), [this] { return clock_.WallNow(); }) {
  // Both handlers run on the loop's thread: WndProc for posted messages and OnTimer for timers.
  loop_.SetHandlers([this](uint32_t m, intptr_t w, intptr_t l) { WndProc(m, w, l); },
                    [this](int id) { OnTimer(id); });
  // Each logged line also goes to the control connections, but only once server_ exists.
  logger_.OnLog = [this](const std::string& text) {
    if (server_) {
      server_->SendText(text);
    }
  };
  if (TJournal::UnderSystemd()) {
    // Under systemd each line also goes to the journal, with fields drawn from its text. The
    // callback lets JournalFieldsOf tell whether a name in the line belongs to a rule.
    logger_.OnLine = [this](const std::string& text) {
      TJournal::Send(text, JournalFieldsOf(text, [this](std::string_view name) {
                       return std::any_of(rules_.begin(), rules_.end(),
                                          [&](const auto& rule) { return rule->Name == name; });
                     }));
    };
  }
  // The lines of one turn of the loop are written together.
  logger_.Defer = [&io](std::function<void()> job) { boost::asio::post(io, std::move(job)); };
  // The secret box is made first, because both files seal and unseal their secrets with it.
  secrets_ = std::make_unique<TSecretBox>(HomeFile(homeFolder_, executablePath, ".key"));
  settingsFile_ = std::make_unique<TSettingsFile>(settingsPath_, *secrets_);
  rulesFile_ = std::make_unique<TRulesFile>(rulesPath_, *secrets_);
  // The store answers requests and logs through the engine's own AnswerRequest and Log.
  store_ = std::make_unique<TRuleStore>(
      *rulesFile_,
      [this](TConnData* connection, int32_t dataCode, const std::string& text) {
        AnswerRequest(connection, dataCode, text);
      },
      [this](const std::string& line) { Log(line); });

  server_ = std::make_unique<TControlServer>(io, settingsPath_, logger_);
  // Every request arriving on a connection reaches HandleData.
  server_->OnData = [this](int32_t code, int32_t value, TConnData& connection, const uint8_t* body,
                           size_t length) { HandleData(code, value, connection, body, length); };
  // After a login, an administrator is sent the passwords that the rule list transfer left out,
  // and every connection that logs in starts receiving the alarm list.
  server_->OnAuthorized = [this](TConnData& connection) {
    if (connection.Role == roAdministrator) {
      SendSecretsAfterLogin(connection);
    }
    alarms_->StartList(connection);
  };
  // When a connection's send queue drains, the rule transfer, the alarm list and the capture
  // transfer each continue from where they stopped.
  server_->OnDrained = [this](TConnData& connection) {
    SendRulesToClient(connection);
    alarms_->ContinueList(connection);
    captures_->Continue(connection);
  };

  // Its threads log through the engine's queue.
  outputs_ = std::make_unique<TOutputs>([this](std::string line) { PostRuleLog(std::move(line)); });
  // Settings and rules load before the desks below are built, since those desks are built from
  // global_, options_ and rules_.
  LoadConfig();
  outputs_->Apply(global_);
  // The alarm desk loads its saved alarms, mutes and history before anything can change them.
  alarms_ = std::make_unique<TAlarmDesk>(
      clock_, logger_, *server_, rules_, options_,
      TAlarmDesk::TFiles{HomeFile(homeFolder_, executablePath, ".alarms.xml"),
                         HomeFile(homeFolder_, executablePath, ".mutes.xml"),
                         HomeFile(homeFolder_, executablePath, ".history.jsonl")});
  alarms_->Load();
  silence_ = std::make_unique<TSilenceWatch>(
      clock_, logger_, *server_, *alarms_, rules_, global_, options_, poster_,
      HomeFile(homeFolder_, executablePath, ".boxes.xml"),
      [this](const std::string& address, const velmarapi::TValues& values) {
        OfferPolledValues(address, values);
      });
  silence_->Load();
  web_ = std::make_unique<TWebBridge>(
      io, clock_, logger_, *server_, *alarms_, options_,
      TWebBridge::TFiles{HomeFile(homeFolder_, executablePath, ".web.crt"),
                         HomeFile(homeFolder_, executablePath, ".web.key")});
  // Alarm changes go to the web board and, while outputs_ still exists, to the outputs, stamped
  // with wall time in seconds since the epoch.
  alarms_->OnChanged = [this](const TAlarm& alarm, bool transition) {
    web_->AlarmChanged(alarm);
    if (outputs_) {  // gone first when the engine stops
      outputs_->PublishAlarm(
          alarm, transition,
          std::chrono::duration<double>(clock_.WallNow().time_since_epoch()).count());
    }
  };
  alarms_->OnMutesChanged = [this](const TMuteList& mutes) { web_->MutesChanged(mutes); };
  // Posting delays web_->Apply until the loop's first turn.
  loop_.Post(kWebStartMessage, 0, 0);

  std::shared_ptr<TTrapCapture> capture;
  // Capture is on only for a positive TrapCapture. The capture desk and the receiver share the
  // same capture object, or both get none.
  if (options_.TrapCapture > 0) {
    capture = std::make_shared<TTrapCapture>(HomeFile(homeFolder_, executablePath, ".pcap"),
                                             static_cast<size_t>(options_.TrapCapture));
    if (const std::string news = capture->TakeNews(); !news.empty()) {
      Log(news);
    }
  }
  captures_ = std::make_unique<TCaptureDesk>(*server_, global_, capture,
                                             static_cast<size_t>(options_.TrapCapture));
  snmp_ = std::make_unique<TSnmpRcv>(loop_, global_, logger_, serviceFolder_ + "/mibs",
                                     static_cast<size_t>(options_.TrapQueueLimit), capture);
  snmp_->Start();
  // SnmpState is 1 while the receiver runs and 0 when it does not.
  global_.SnmpState = snmp_->Running() ? 1 : 0;
  const std::vector<std::string> warnings = TrapExposureWarnings(global_, rules_);
  // Only the first kWarningsSent warnings are logged in full; if two more follow, one line reports
  // "2 more rules".
  for (size_t i = 0; i < warnings.size() && i < kWarningsSent; ++i) {
    Log("Warning: " + warnings[i]);
  }
  if (warnings.size() > kWarningsSent) {
    Log("Warning: " + std::to_string(warnings.size() - kWarningsSent) +
        " more rules can be fired by SNMP v1/v2c traps from any sender");
  }

  // testRule_ is the single rule that TestAction reloads for each test request.
  testRule_ = std::make_unique<TRule>(this);
  loop_.SetTimer(kTickTimer, kTickMs);
}

TRules::~TRules() {
  // The outputs' threads end first: they post their log lines to the loop.
  outputs_.reset();
  // A change made in the last tick is still to be written.
  if (store_->Pending()) {
    // Without this write, a change made after the last tick would be lost.
    StoreRules();
  }
  // Threads that outlive the engine may still try to post; from here on nothing arrives.
  poster_->Close();
  // Device requests still under way would report to rules that are about to go.
  for (int id = 0; id < kThreadTableSize; ++id) {
    // Only table entries that name a rule have a device request open.
    if (threads_[static_cast<size_t>(id)].Rule != nullptr) {
      velmarapi::XmlClose(id);
    }
  }
  // Each desk goes before the ones it was built on: the receiver, capture, silence and web before
  // the alarm desk, and all of them before the server. The logger's callbacks, which use server_
  // and rules_, are cleared before rules_ is emptied.
  testRule_.reset();
  snmp_.reset();
  captures_.reset();
  silence_.reset();
  alarms_->OnChanged = nullptr;
  alarms_->OnMutesChanged = nullptr;
  web_.reset();
  alarms_.reset();
  server_.reset();
  logger_.OnLog = nullptr;
  logger_.OnLine = nullptr;
  rules_.clear();
}

// --- Messages and timers ---------------------------------------------------------------

void TRules::WndProc(uint32_t message, intptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_PING_DONE:
      PingDone(static_cast<int>(wParam), lParam);
      break;
    case WM_SNMP_EVENT:
      // wParam carries a pointer to the event.
      TrapArrived(*reinterpret_cast<TRuleData*>(wParam));
      break;
    // A batch of events: each one the engine processes is then handed to the capture desk, all
    // stamped with one wall time for the whole batch.
    case TSnmpRcv::kEventsMessage: {
      const double now = std::chrono::duration<double>(clock_.WallNow().time_since_epoch()).count();
      for (auto& event : *reinterpret_cast<TSnmpRcv::TEvents*>(wParam)) {
        if (TrapArrived(*event)) {
          captures_->Keep(std::move(event), now);
        }
      }
      break;
    }
    case WM_RULE_LOG:
      // During a stop, lines are written until the budget runs out; after that they are only
      // counted.
      if (stopping_ && PastStopLogBudget()) {
        ++logLinesDroppedAtStop_;
      } else {
        Log(*reinterpret_cast<const std::string*>(wParam));
      }
      break;
    case WM_OUT_DONE:
      OutDone(static_cast<int>(lParam));
      break;
    case WM_VALUES_DONE:
      ConditionDone(ctValWD, -1, static_cast<int>(lParam));
      break;
    case WM_DEVICES_DONE:
      ConditionDone(ctDevWD, static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case WM_SMS_SENT:
      Log("SMS sent successfully: Rslt=" + std::to_string(static_cast<uint32_t>(wParam)) +
          ", ID=" + std::to_string(static_cast<uint32_t>(lParam)));
      break;
    case WM_SMS_FAILED:
      Log("Sending SMS failed: Rslt=" + std::to_string(static_cast<uint32_t>(wParam)) +
          ", ID=" + std::to_string(static_cast<uint32_t>(lParam)));
      break;
    case WM_SMS_EXCEPTION:
      Log("**** SOAP_SMS EXCEPTION");
      break;
    case WM_SETTINGS_APPLY:
      // SetSettings posts the previous SNMP port in lParam and whether trap security changed in
      // wParam.
      ApplySettings(static_cast<int32_t>(lParam), wParam != 0);
      break;
    case WM_BOXES_DONE:
      // When the silence watch does not take the finished round, the device request is closed here
      // so it is not left open.
      if (!silence_->RoundDone(static_cast<int>(lParam))) {
        velmarapi::XmlClose(static_cast<int>(lParam));
        Log("Force close xml thread [id=" + std::to_string(lParam) + "]");
      }
      break;
    case WM_TEST_RESULT: {
      // A tested action that finishes later (e-mail, SMS through a device) answers now.
      TTestRespData answer;
      // Every connection hears the late test result.
      answer.Result = static_cast<int32_t>(wParam);
      const std::vector<uint8_t> record = answer.Bytes();
      server_->SendData(dcTest, 0, nullptr, record.data(), record.size());
      break;
    }
    case kWebStartMessage:
      web_->Apply(global_);
      break;
    case kStopMessage:
      // wParam points to the stop callback passed with PostOwned; step 1 moves it on into the
      // message for step 2.
      StopStep(*reinterpret_cast<std::function<void()>*>(wParam), lParam);
      break;
    default:
      break;
  }
}

bool TRules::TrapArrived(TRuleData& event) {
  if (snmp_) {
    // Dequeued is called for every event, including dropped ones, so the receiver learns of each
    // event that leaves its queue.
    snmp_->Dequeued();
  }
  // After Stop, events are counted instead of processed; a false result keeps the batch case from
  // handing them to the capture desk.
  if (stopping_) {
    ++trapsDroppedAtStop_;
    return false;
  }
  SnmpProcess(event);
  return true;
}

void TRules::Stop(std::function<void()> stopped) {
  // stopping_ takes effect at once for messages already queued, and step 1 is posted behind them.
  stopping_ = true;
  loop_.PostOwned(kStopMessage, std::make_unique<std::function<void()>>(std::move(stopped)), 1);
}

void TRules::StopStep(std::function<void()>& stopped, intptr_t step) {
  if (step == 1) {
    // Every trap queued before the stop request has been dropped by now. Once the receiver
    // has stopped no trap follows, so a second step behind those it queued meanwhile
    // counts them all.
    snmp_->Stop();
    loop_.PostOwned(kStopMessage, std::make_unique<std::function<void()>>(std::move(stopped)), 2);
    return;
  }
  // Pending rule changes are written, and alarm and silence state flushed, before the caller is
  // told the engine stopped.
  if (store_->Pending()) {
    StoreRules();
  }
  alarms_->Flush();
  silence_->Flush();
  Log("Service stopping: " + std::to_string(trapsDroppedAtStop_) + " queued traps dropped, " +
      std::to_string(logLinesDroppedAtStop_) + " queued log lines dropped");
  if (stopped) {
    stopped();
  }
}

bool TRules::PastStopLogBudget() {
  const auto now = std::chrono::steady_clock::now();
  // The budget starts with the first log line checked during a stop, not with Stop itself, and
  // lasts 500 ms from then.
  if (!stopLogDeadline_) {
    stopLogDeadline_ = now + kStopLogBudget;
  }
  return now > *stopLogDeadline_;
}

void TRules::OnTimer(int timerId) {
  switch (timerId) {
    case kTickTimer: {
      store_->Tick();
      // A change made in this tick or an earlier one is written here, once the store reports it
      // pending.
      if (store_->Pending()) {
        StoreRules();
      }
      ReportDroppedTraps();
      ReportSkippedActions();
      const double now = Now();
      // Only enabled rules tick their conditions, with now as a date-time value.
      for (const auto& rule : rules_) {
        if (rule->Enabled != 0) {
          rule->Condition().Tick(now);
        }
      }
      // The poll clear age is never below kMinPollPeriodSeconds.
      alarms_->SetPollClearAge(std::max(global_.PollConfirmAge, kMinPollPeriodSeconds));
      alarms_->Tick();
      silence_->Tick();
      UpdateMetrics();
      break;
    }
    case kSyncTimer:
      SyncTick();
      break;
    case kPingTimer:
      StartPing();
      break;
    default:
      break;
  }
}

void TRules::PostRuleLog(std::string line) {
  // A rule on the engine's own thread (a trap's match, a poll's answer) logs at once, in the
  // order of its work: queued behind a backlog of traps its lines would come long after.
  if (loop_.Io().get_executor().running_in_this_thread()) {
    Log(line);
    return;
  }
  // The message owns the line until WndProc logs or drops it.
  loop_.PostOwned(WM_RULE_LOG, std::make_unique<std::string>(std::move(line)), 0);
}

void TRules::PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  // Goes through poster_, so a post made after the destructor closes it does not arrive.
  poster_->Post(message, wParam, lParam);
}

void TRules::SendToAll(int32_t dataCode, int32_t value, const uint8_t* body, size_t length) {
  server_->SendData(dataCode, value, nullptr, body, length);
}

double TRules::Now() const {
  return ToDateTime(clock_.WallNow());
}

TAlarmTracker* TRules::AlarmTracker() {
  // Null while alarm tracking is off, and OfferPolledValues relies on that.
  return options_.AlarmTracking ? alarms_.get() : nullptr;
}

TThreadEntry& TRules::ThreadEntry(int threadId) {
  // at throws for an id outside the table.
  return threads_.at(static_cast<size_t>(threadId));
}

TRule* TRules::FindRule(int32_t id) const {
  // A linear search by ID that returns null when no rule matches.
  const auto found =
      std::find_if(rules_.begin(), rules_.end(), [id](const auto& rule) { return rule->ID == id; });
  return found != rules_.end() ? found->get() : nullptr;
}

void TRules::HandleData(int32_t dataCode, int32_t value, TConnData& connection, const uint8_t* body,
                        size_t length) {
  switch (dataCode) {
    case dcClientAnnounced:
      // The timer starts only if it is not already running; a running timer picks up the announced
      // connection on its next tick.
      if (value == kClientAnnouncedValue && !loop_.TimerRunning(kSyncTimer)) {
        loop_.SetTimer(kSyncTimer, kSyncMs);
      }
      break;
    case dcRuleAdd:
      // For this and the requests below, a nonzero value is ignored.
      if (value == 0) {
        AddRule(body, length, connection);
      }
      break;
    case dcRuleChange:
      ChangeRule(value, body, length, connection);
      break;
    case dcRuleRemove:
      RemoveRule(value, connection);
      break;
    case dcGlobal:
      if (value == 0) {
        SendSettings(connection);
      }
      break;
    case dcGlobalSet:
      if (value == 0) {
        SetSettings(body, length, connection);
      }
      break;
    case dcTest:
      if (value == 0) {
        TestAction(body, length);
      }
      break;
    case dcWarnings:
      SendWarnings(connection);
      break;
    default:
      // Other codes go to the capture desk, then the silence watch, then the alarm desk, stopping
      // at the first that takes them.
      if (!captures_->HandleData(dataCode, value, connection, body, length) &&
          !silence_->HandleData(dataCode, value, connection, body, length)) {
        alarms_->HandleData(dataCode, value, connection, body, length);
      }
      break;
  }
}

// --- Rules file ----------------------------------------------------------------------------

void TRules::LoadConfig() {
  pugi::xml_document document;
  const bool parsed = rulesFile_->Read(document);
  // The store counts as damaged only when a file exists but did not parse; a missing file means
  // starting with no rules.
  store_->SetDamaged(!parsed && std::filesystem::exists(rulesPath_));
  // Settings load before the rules, since rules and options_ are used from here on.
  LoadSettings();
  // Left by a store that was killed before it could finish; they may hold sealed secrets.
  if (const int removed =
          RemoveTemporaryFiles(rulesPath_) + TIniFile(settingsPath_).RemoveStaleTemporaries();
      removed > 0) {
    Log(std::to_string(removed) + " temporary files of interrupted stores removed");
  }

  for (const pugi::xml_node element : TRulesFile::RuleElements(document)) {
    // Messages are handled between rules, so a long list does not hold up the loop.
    loop_.ProcessMessages();
    int result = -1;
    auto rule = std::make_unique<TRule>(this, element, result);
    // One unreadable rule empties the whole list and marks the store damaged; no partial set runs.
    if (result < 0) {
      Log("Load configuration failed");
      rules_.clear();
      store_->SetDamaged(true);
      return;
    }
    rule->LogLine("New rule was loaded");
    rules_.push_back(std::move(rule));
  }
  // Numbers are mended before the trap index is filled.
  MendRuleNumbers();
  for (const auto& rule : rules_) {
    trapIndex_.Add(*rule);
  }

  // The ping need sets refPingState_ before conditions are activated with it.
  UpdatePingNeed();
  for (const auto& rule : rules_) {
    loop_.ProcessMessages();
    if (rule->Enabled == 0) {
      continue;
    }
    rule->Condition().Activate(1, refPingState_);
    // Each enabled rule is offered a service start event once.
    TRuleData start(esServiceStart, ekOther);
    rule->Condition().Process(start);
  }
  Log("All rules was activated");
}

void TRules::MendRuleNumbers() {
  std::unordered_set<int32_t> used;
  std::vector<TRule*> renumbered;
  int32_t largest = 0;
  // The first rule with each valid number keeps it; later duplicates, numbers of 0 or below, and
  // the int32 maximum are renumbered. Numbers 3, 3, 0 become 3, 4, 5.
  for (const auto& rule : rules_) {
    // A number at the top would leave no number for the next rule.
    if (rule->ID <= 0 || rule->ID == std::numeric_limits<int32_t>::max() ||
        !used.insert(rule->ID).second) {
      renumbered.push_back(rule.get());
    } else {
      largest = std::max(largest, rule->ID);
    }
  }
  for (TRule* rule : renumbered) {
    const int32_t old = rule->ID;
    rule->ID = NextRuleId(largest);
    largest = std::max(largest, rule->ID);
    // The old number is reported as taken when another rule kept it, otherwise as out of range.
    rule->LogLine("Rule number " + std::to_string(old) +
                  (used.contains(old) ? " is taken by another rule" : " is out of range") +
                  ", renumbered to " + std::to_string(rule->ID));
    used.insert(rule->ID);
  }
  // Renumbering counts as a change and is queued for writing like a client's edit.
  if (!renumbered.empty()) {
    store_->Changed();
    StoreRulesSoon();
  }
}

int32_t TRules::NextRuleId(int32_t largest) const {
  // Normally the new number is one above the largest. Near the int32 top it falls back to the
  // smallest positive number no rule holds: rules 1, 2 and 4 give 3.
  if (largest < std::numeric_limits<int32_t>::max() - 1) {
    return std::max(largest, 0) + 1;
  }
  std::unordered_set<int32_t> used;
  for (const auto& rule : rules_) {
    used.insert(rule->ID);
  }
  int32_t id = 1;
  while (used.contains(id)) {
    ++id;
  }
  return id;
}

void TRules::StoreRulesSoon() {
  // Writes only when the store says a write is due; otherwise a later tick writes the pending
  // change.
  if (store_->WriteDue()) {
    StoreRules();
  }
}

void TRules::StoreRules() {
  std::string error;
  if (store_->Write(rules_, error)) {
    return;
  }
  Log("Store configuration to file failed");
  const std::vector<TRuleStore::TUndo> undo = store_->TakeUndo();
  // Each change the store hands back is undone on the live list.
  for (const TRuleStore::TUndo& change : undo) {
    UndoChange(change);
  }
  if (!undo.empty()) {
    // A rule put back in the middle of the list: the index is filed again in list order.
    trapIndex_.Clear();
    for (const auto& rule : rules_) {
      trapIndex_.Add(*rule);
    }
    UpdatePingNeed();
    Log(std::to_string(undo.size()) + " rule changes undone: " + error);
  }
  // The store is settled even when there was nothing to undo.
  store_->Settle("The rules file could not be written, the change was undone: " + error);
}

void TRules::UndoChange(const TRuleStore::TUndo& undo) {
  using TKind = TRuleStore::TUndo::TKind;
  if (undo.Kind == TKind::Removed) {
    int result = -1;
    auto rule = std::make_unique<TRule>(this, undo.Before.data(),
                                        static_cast<int>(undo.Before.size()), result);
    if (result <= 0) {
      return;  // read from the engine's own record: cannot happen
    }
    // The restored rule gets its old number back and its old position, clamped to the end of the
    // list.
    rule->ID = undo.Id;
    const size_t position = std::min(undo.Position, rules_.size());
    TRule& restored =
        **rules_.insert(rules_.begin() + static_cast<std::ptrdiff_t>(position), std::move(rule));
    // Back in its place in the list, and so in the order the index offers traps.
    trapIndex_ = TTrapIndex();
    for (const auto& kept : rules_) {
      trapIndex_.Add(*kept);
    }
    // Connections are told again, with passwords only for the logged-in one.
    SendRuleToAll(dcRuleAdd, restored);
    if (restored.Enabled != 0) {
      restored.Condition().Activate(1, refPingState_);
    }
    restored.LogLine("Rule was restored");
    UpdatePingNeed();
    return;
  }
  TRule* rule = FindRule(undo.Id);
  if (rule == nullptr) {
    return;
  }
  // An added rule is stopped, announced as removed and taken out of the index and the list. Its
  // skipped actions are reported first, since the tick will no longer find it.
  if (undo.Kind == TKind::Added) {
    rule->Condition().Activate(0, refPingState_);
    server_->SendData(dcRuleRemove, undo.Id, nullptr, nullptr, 0);
    rule->LogLine("New rule was removed again");
    ReportSkippedActions(*rule);
    trapIndex_.Remove(*rule);
    std::erase_if(rules_, [rule](const auto& r) { return r.get() == rule; });
    return;
  }
  // The rule reads back its previous record; its ID is set again afterwards, as ChangeRule does.
  rule->ReadBinary(undo.Before.data(), static_cast<int>(undo.Before.size()));
  rule->ID = undo.Id;
  trapIndex_.Update(*rule);
  SendRuleToAll(dcRuleChange, *rule);
  rule->Condition().Activate(rule->Enabled != 0 ? 1 : 0, refPingState_);
  rule->LogLine("Rule change was undone");
  UpdatePingNeed();
}

void TRules::AnswerRequest(TConnData* connection, int32_t dataCode, const std::string& text) {
  // Only the connection that asked, while it is still the logged-in one, hears the answer.
  if (connection == nullptr || connection != server_->AuthorizedConnection()) {
    return;
  }
  // The text is sent with its terminating zero, hence size + 1.
  server_->SendData(dcRequestResult, dataCode, connection, text.c_str(), text.size() + 1);
}

// --- Rule list transfer --------------------------------------------------------------------

void TRules::SyncTick() {
  // A connection that has not announced its client type yet is left for the transfer its
  // announcement starts: taken now, it would be sent no rules and count as done.
  const auto waiting = [](const TConnData& connection) {
    return connection.State == csConnected && connection.ClientType == 0;
  };
  const std::vector<TConnData*> connections = server_->Connections();
  for (TConnData* connection : connections) {
    if (waiting(*connection)) {
      continue;
    }
    if (connection->State == csConnected) {
      // A new connection starts at rule 0. If announcing the state fails, it stays csSyncing and
      // the next tick sends its rules without the announcement.
      connection->State = csSyncing;
      connection->RuleIndex = 0;
      if (server_->SendData(dcSyncState, csSyncing, connection, nullptr, 0) < 0) {
        continue;
      }
    }
    SendRulesToClient(*connection);
  }

  // The timer stops only when every announced connection has finished. Each finished connection is
  // told its final state once, and RuleIndex -1 marks that it has been told.
  for (TConnData* connection : connections) {
    if (waiting(*connection)) {
      continue;
    }
    if (connection->State == csConnected || connection->State == csSyncing) {
      return;  // not finished: the timer goes on
    }
    if (connection->RuleIndex != -1) {
      connection->RuleIndex = -1;
      server_->SendData(dcSyncState, connection->State, connection, nullptr, 0);
    }
  }
  loop_.KillTimer(kSyncTimer);
}

void TRules::SendRulesToClient(TConnData& connection) {
  // A connection that logged in meanwhile gets no further rules.
  while (connection.State == csSyncing &&
         TControlServer::QueuedBytes(connection) < kSyncWindowBytes) {
    // An empty list finishes the transfer at once.
    if (rules_.empty()) {
      connection.State = csSynced;
    } else if (!SendRuleToClient(static_cast<size_t>(connection.RuleIndex), connection)) {
      return;  // the same rule is tried again on the next tick
    } else if (static_cast<size_t>(++connection.RuleIndex) >= rules_.size()) {
      connection.State = csSynced;
    }
  }
}

bool TRules::SendRuleToClient(size_t index, TConnData& connection) {
  if (index >= rules_.size()) {
    return true;  // the rule went away meanwhile; the transfer moves on
  }
  const TRule& rule = *rules_[index];
  const std::vector<uint8_t> full = rule.Bytes();
  // An empty record means the rule could not be encoded; returning false keeps RuleIndex where it
  // is.
  if (full.empty()) {
    Log("Store rule failed");
    return false;
  }
  // Client types other than 1 and 2 receive no rules, but the transfer still moves on.
  if (connection.ClientType != 1 && connection.ClientType != 2) {
    return true;
  }
  // Connections still in the transfer have not logged in.
  const std::vector<uint8_t> record = EncodeWithoutSecrets(rule, full);
  if (server_->SendData(dcRuleAdd, rule.ID, &connection, record.data(), record.size()) < 0) {
    return false;
  }
  TValueData value;
  // Only a value watchdog condition carries a current value; other rules send state and alarm
  // count alone.
  if (const auto* watchdog = dynamic_cast<const TValWDCondition*>(&rule.Condition());
      watchdog != nullptr && rule.ConditionType == ctValWD) {
    value.Value = watchdog->CurrentValue;
    value.SensorName = watchdog->SensorName;
    value.Unit = watchdog->Unit;
  }
  value.State = rule.Condition().LastState;
  value.AlarmCount = rule.Condition().AlarmCount();
  const std::vector<uint8_t> valueRecord = value.Bytes();
  return server_->SendData(dcRuleValue, rule.ID, &connection, valueRecord.data(),
                           valueRecord.size()) >= 0;
}

void TRules::SendRuleToAll(int32_t dataCode, const TRule& rule) {
  const std::vector<uint8_t> full = rule.Bytes();
  const std::vector<uint8_t> withoutSecrets = EncodeWithoutSecrets(rule, full);
  const TConnData* authorized = server_->AuthorizedConnection();
  for (TConnData* connection : server_->Connections()) {
    // Only the logged-in connection gets the record with device passwords.
    const auto& record = connection == authorized ? full : withoutSecrets;
    server_->SendData(dataCode, rule.ID, connection, record.data(), record.size());
  }
}

void TRules::SendSecretsAfterLogin(TConnData& connection) {
  for (const auto& rule : rules_) {
    if (HasDevicePassword(*rule)) {
      const std::vector<uint8_t> full = rule->Bytes();
      // Sent as a change, the full record replaces the copy without passwords that this connection
      // received before it logged in.
      server_->SendData(dcRuleChange, rule->ID, &connection, full.data(), full.size());
    }
  }
  if (TGlobalField::HasSecrets(global_)) {
    SendSettings(connection);
  }
}

// --- Requests of the logged-in client ------------------------------------------------------

void TRules::AddRule(const uint8_t* body, size_t length, TConnData& requester) {
  const auto refuse = [&](const std::string& why) {
    Log(why);
    store_->Answer(&requester, dcRuleAdd, why);
  };
  // RuleLimit caps the list; a refusal is logged and also answered to the requester.
  if (rules_.size() >= static_cast<size_t>(options_.RuleLimit)) {
    refuse("New rule refused: the service holds " + std::to_string(rules_.size()) +
           " rules, the most that its setting RuleLimit allows");
    return;
  }
  int result = -1;
  auto rule = std::make_unique<TRule>(this, body, static_cast<int>(length), result);
  if (result <= 0) {
    refuse("New rule settings invalid");
    return;
  }
  // The client's number serves only as a floor: rules numbered 2 and 7 with a client number of 0
  // give 8.
  int32_t largest = rule->ID;
  for (const auto& existing : rules_) {
    largest = std::max(largest, existing->ID);
  }
  rule->ID = NextRuleId(largest);
  // The rule is encoded again after renumbering, so a rule that cannot be written out is refused
  // before it joins the list.
  if (rule->Bytes().empty()) {
    refuse("New rule settings invalid");
    return;
  }
  rules_.push_back(std::move(rule));
  TRule& added = *rules_.back();
  trapIndex_.Add(added);
  SendRuleToAll(dcRuleAdd, added);
  if (added.Enabled != 0) {
    added.Condition().Activate(1, refPingState_);
    added.LogLine("New rule was created and activated");
  } else {
    added.LogLine("New rule was created, disabled");
  }
  UpdatePingNeed();
  // Undoing an add needs only the rule's number.
  store_->Changed({TRuleStore::TUndo::TKind::Added, added.ID, {}, 0}, &requester, dcRuleAdd);
  StoreRulesSoon();
}

void TRules::ChangeRule(int32_t id, const uint8_t* body, size_t length, TConnData& requester) {
  TRule* rule = FindRule(id);
  if (rule == nullptr) {
    store_->Answer(&requester, dcRuleChange, "There is no rule " + std::to_string(id));
    return;
  }
  int result = -1;
  // The record is parsed into a throwaway rule first, so only a readable record touches the live
  // rule.
  const TRule check(nullptr, body, static_cast<int>(length), result);
  if (result <= 0) {
    // unreadable: the rule stays as it was
    store_->Answer(&requester, dcRuleChange, "Rule settings invalid");
    return;
  }
  // The previous record is the undo if the write fails.
  std::vector<uint8_t> before = rule->Bytes();
  const int32_t wasEnabled = rule->Enabled;
  // A condition that the change replaces stops with its old object; one that stays stops
  // here when the rule is disabled.
  if (check.Enabled == 0 && wasEnabled != 0) {
    rule->Condition().Activate(0, refPingState_);
  }
  rule->ReadBinary(body, static_cast<int>(length));
  // The rule keeps its number whatever the record holds.
  rule->ID = id;
  trapIndex_.Update(*rule);
  // Clients hear of the change only while the rule still encodes.
  if (!rule->Bytes().empty()) {
    SendRuleToAll(dcRuleChange, *rule);
  }
  // Enabled rules are activated again, whether the condition is new or unchanged.
  if (rule->Enabled != 0) {
    rule->Condition().Activate(1, refPingState_);
  }
  if (rule->Enabled != wasEnabled) {
    rule->LogLine(rule->Enabled != 0 ? "Rule was enabled" : "Rule was disabled");
  } else {
    rule->LogLine("Rule was changed");
  }
  UpdatePingNeed();
  store_->Changed({TRuleStore::TUndo::TKind::Changed, id, std::move(before), 0}, &requester,
                  dcRuleChange);
  StoreRulesSoon();
}

void TRules::RemoveRule(int32_t id, TConnData& requester) {
  TRule* rule = FindRule(id);
  if (rule == nullptr) {
    store_->Answer(&requester, dcRuleRemove, "There is no rule " + std::to_string(id));
    return;
  }
  // The list position is saved so that a failed write can put the rule back in the same place.
  const auto position =
      static_cast<size_t>(std::find_if(rules_.begin(), rules_.end(),
                                       [rule](const auto& r) { return r.get() == rule; }) -
                          rules_.begin());
  std::vector<uint8_t> before = rule->Bytes();
  rule->Condition().Activate(0, refPingState_);
  server_->SendData(dcRuleRemove, id, nullptr, nullptr, 0);
  rule->LogLine("Rule was removed");
  alarms_->RuleRemoved(id);
  ReportSkippedActions(*rule);  // the next tick would not find it
  // The index hands out rule pointers, so the rule leaves the index before the list frees it.
  trapIndex_.Remove(*rule);
  std::erase_if(rules_, [rule](const auto& r) { return r.get() == rule; });
  UpdatePingNeed();
  store_->Changed({TRuleStore::TUndo::TKind::Removed, id, std::move(before), position}, &requester,
                  dcRuleRemove);
  StoreRulesSoon();
}

void TRules::TestAction(const uint8_t* body, size_t length) {
  int result = -1;
  // The test's rule is encoded and read back into testRule_, so one rule object serves every test.
  TTestData request(this, body, static_cast<int>(length), result);
  bool ready = result > 0;
  if (ready) {
    const std::vector<uint8_t> record = request.TestRule().Bytes();
    ready = !record.empty() &&
            testRule_->ReadBinary(record.data(), static_cast<int>(record.size())) > 0;
  }
  if (!ready) {
    // A failure is only logged; the client gets no answer.
    Log("Test action failed");
    return;
  }
  testRule_->Action().Execute(request.TestEvent());
}

// --- Global settings -----------------------------------------------------------------------

void TRules::LoadSettings() {
  settingsFile_->Load(global_);
  options_ = TServiceOptions::Read(TIniFile(settingsPath_));
  logger_.Enabled = global_.LogFileEnable != 0;
  logger_.KeptFiles = options_.LogFileCount;
  velmarapi::TLibSettings library = velmarapi::GetSettings();
  // The setting is in seconds and the library expects milliseconds: 5 gives 5000.
  library.ReadTimeoutMs = options_.DeviceReadTimeoutSeconds * 1000;
  velmarapi::SetSettings(library);
}

std::string TRules::StoreSettings() {
  // errno is cleared so that a failure which sets no errno shows no stale cause.
  errno = 0;
  if (settingsFile_->Store(global_)) {
    Log("Store global settings to INI file " + settingsPath_);
    return {};
  }
  const int error = errno;
  Log("Store global settings failed, could not write to INI file " + settingsPath_);
  struct stat status {};
  // lstat does not follow links, so a symbolic link at the path also counts as not a regular file.
  const bool irregular = ::lstat(settingsPath_.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  // The not-a-regular-file cause comes first, then the errno text, otherwise no cause at all.
  const std::string why = irregular    ? " (not a regular file)"
                          : error != 0 ? " (" + std::string(std::strerror(error)) + ")"
                                       : std::string();
  return "The settings file " + settingsPath_ + " could not be written" + why +
         ", the settings stay as they were";
}

void TRules::SendSettings(TConnData& connection) {
  // The current ping state is copied into global_ so the record carries it.
  global_.RefPingState = refPingState_;
  TGlobal sent = global_;
  if (&connection != server_->AuthorizedConnection()) {
    TGlobalField::ClearSecrets(sent);  // passwords and keys go only to the logged-in client
  }
  const std::vector<uint8_t> record = sent.Bytes();
  if (!record.empty()) {
    server_->SendData(dcGlobal, 0, &connection, record.data(), record.size());
  }
}

void TRules::SendWarnings(TConnData& connection) {
  const std::vector<std::string> warnings = TrapExposureWarnings(global_, rules_);
  std::string body;
  for (size_t i = 0; i < warnings.size() && i < kWarningsSent; ++i) {
    // Each warning is zero-terminated. The value carries the full count, which can be more than
    // the number sent.
    body.append(warnings[i]).push_back('\0');
  }
  server_->SendData(dcWarnings, static_cast<int32_t>(warnings.size()), &connection, body.data(),
                    body.size());
}

void TRules::SetSettings(const uint8_t* body, size_t length, TConnData& requester) {
  const int32_t previousPort = global_.SnmpPort;
  // Read into a copy: a damaged record must not leave half-changed settings in force. The
  // copy starts from the settings in force, so a program that knows fewer settings than the
  // service leaves the others as they are.
  TGlobal received = global_;
  if (received.ReadBinary(body, static_cast<int>(length)) <= 0) {
    store_->Answer(&requester, dcGlobalSet, "Settings invalid");
    return;
  }
  // Only a change of trap versions, community or users counts as a trap security change; the port
  // is compared separately in ApplySettings.
  const bool trapSecurityChanged = received.TrapVersions != global_.TrapVersions ||
                                   received.TrapCommunity != global_.TrapCommunity ||
                                   received.TrapUsers != global_.TrapUsers;
  // The new settings take effect before storing, because StoreSettings writes global_.
  TGlobal previous = std::exchange(global_, received);
  if (std::string error = StoreSettings(); !error.empty()) {
    // What is in force stays what a restart would read.
    global_ = std::move(previous);
    store_->Answer(&requester, dcGlobalSet, error);
    return;
  }
  store_->Answer(&requester, dcGlobalSet, {});
  // Applying is posted, so it runs after this request's handling ends.
  loop_.Post(WM_SETTINGS_APPLY, trapSecurityChanged ? 1 : 0, previousPort);
}

void TRules::ApplySettings(int32_t previousSnmpPort, bool trapSecurityChanged) {
  outputs_->Apply(global_);
  // The receiver restarts when it is not running, its port changed or trap security changed.
  // SnmpState -1 reports a failed restart in the records sent next.
  if (global_.SnmpState != 1 || global_.SnmpPort != previousSnmpPort || trapSecurityChanged) {
    snmp_->Stop();
    snmp_->Start();
    global_.SnmpState = snmp_->Running() ? 1 : -1;
  }
  SendGlobalToAll();
  // After sending, -1 becomes 0, so a failed restart is reported only in that one round of
  // records.
  global_.SnmpState = snmp_->Running() ? 1 : 0;
  web_->Apply(global_);
}

void TRules::SendGlobalToAll() {
  for (TConnData* connection : server_->Connections()) {
    // Each connection gets its own copy, with secrets cleared for every connection except the
    // logged-in one.
    TGlobal sent = global_;
    if (connection != server_->AuthorizedConnection()) {
      TGlobalField::ClearSecrets(sent);
    }
    const std::vector<uint8_t> record = sent.Bytes();
    server_->SendData(dcGlobal, 0, connection, record.data(), record.size());
  }
}

// --- Traps and device-library completions --------------------------------------------------

void TRules::SnmpProcess(TRuleData& event) {
  ++counters_.TrapsReceived;
  Log(TrapLogLine(event));
  // Events that are not traps go to every enabled rule in list order; traps go only to the index's
  // candidates.
  if (event.Source != esTrap) {
    for (const auto& rule : rules_) {
      if (rule->Enabled != 0) {
        rule->Condition().Process(event);
      }
    }
    return;
  }
  // The silence watch hears of every trap before the rules do.
  silence_->TrapHeard(event);
  // Only the conditions the trap may fire: the same rules fire, in list order.
  for (const TRule* rule : trapIndex_.Candidates(event)) {
    if (rule->Enabled != 0) {
      rule->Condition().Process(event);
    }
  }
}

void TRules::ReportDroppedTraps() {
  // Counts taken from the receiver are added to the metrics counters and logged.
  if (const size_t dropped = snmp_->TakeDropped(); dropped > 0) {
    counters_.TrapsDropped += dropped;
    Log(std::to_string(dropped) + " traps dropped, receiver overloaded");
  }
  const TSnmpRcv::TRefusals refused = snmp_->TakeRefused();
  for (size_t reason = 0; reason < refused.size(); ++reason) {
    // Refusals are counted per reason, by position in the refusal table.
    counters_.TrapsRefused[reason] += refused[reason];
  }
  if (const std::string line = TSnmpRcv::RefusedText(refused); !line.empty()) {
    Log(line);
  }
  // Loss and news of the capture file are logged only while capture is on.
  if (const auto& capture = captures_->Capture()) {
    if (const size_t lost = capture->TakeLost(); lost > 0) {
      Log(std::to_string(lost) + " datagrams not captured, capture overloaded");
    }
    if (const std::string news = capture->TakeNews(); !news.empty()) {
      Log(news);
    }
  }
}

void TRules::ReportSkippedActions() {
  for (const auto& rule : rules_) {
    ReportSkippedActions(*rule);
  }
  // The test rule's skipped actions are reported too.
  ReportSkippedActions(*testRule_);
}

void TRules::ReportSkippedActions(TRule& rule) {
  // Reports only when something was skipped, together with how many runs are still going.
  if (const uint64_t skipped = rule.Runs().TakeSkipped(); skipped > 0) {
    counters_.ActionsSkippedBusy += skipped;
    Log(rule.Name + ": " + std::to_string(skipped) + " actions skipped, " +
        std::to_string(rule.Runs().Running()) + " still running");
  }
}

void TRules::EventFired(int32_t ruleId, const TRuleData& event) {
  // Counted per rule ID, and the outputs get each fired event.
  ++counters_.RuleEvents[ruleId];
  outputs_->PublishEvent(ruleId, event);
}

void TRules::ActionRan(int32_t actionType, int result) {
  // Keyed by action type and by whether the result was non-negative.
  ++counters_.ActionsRun[{actionType, result >= 0}];
}

void TRules::PollDue(bool busy) {
  // A busy poll counts as skipped, any other as made.
  ++(busy ? counters_.PollsSkippedBusy : counters_.Polls);
}

void TRules::UpdateMetrics() {
  // Gauges are gathered only while the metrics output is on.
  if (!outputs_->MetricsOn()) {
    return;
  }
  TServiceGauges gauges;
  gauges.Connections = server_->Connections().size();
  gauges.LoginsRefused = server_->RefusedLogins();
  gauges.TrapQueue = snmp_->Waiting();
  for (const auto& [id, alarm] : alarms_->Table().Alarms()) {
    if (alarm.IsOpen()) {
      ++gauges.AlarmsOpen;
      gauges.AlarmsUnacknowledged += alarm.IsAcknowledged() ? 0 : 1;
    }
  }
  gauges.ActionsMuted = alarms_->MutedActions();
  const TSilenceWatch::TCounts& boxes = silence_->Counts();
  gauges.BoxPollsAnswered = boxes.Answered;
  gauges.BoxPollsNotAnswered = boxes.NotAnswered;
  gauges.TrapPathBroken = boxes.TrapPathBroken;
  gauges.BoxUnreachable = boxes.Unreachable;
  gauges.RaisedByPoll = alarms_->PollCounts().Raised;
  gauges.ClearedByPoll = alarms_->PollCounts().Cleared;
  gauges.Outputs = outputs_->Stats();
  outputs_->UpdateMetrics(ServiceMetrics(counters_, gauges, rules_));
}

void TRules::OutDone(int threadId) {
  // A thread id outside the table is ignored.
  if (threadId < 0 || threadId >= kThreadTableSize) {
    return;
  }
  // A copy, because the table entry is reset below while the match still needs it.
  const TThreadEntry entry = threads_[static_cast<size_t>(threadId)];
  // The relay action that sent the setup: a rule's action or its escalation action.
  const auto relayOf = [&entry](const TRule& rule) -> TCustAction* {
    for (TCustAction* action : {&rule.Action(), &rule.Alarm.Escalation()}) {
      if (&rule == entry.Rule && action == entry.Action && action->Kind() == atOut) {
        return action;
      }
    }
    return nullptr;
  };
  const auto found = std::find_if(rules_.begin(), rules_.end(),
                                  [&](const auto& rule) { return relayOf(*rule) != nullptr; });
  if (found != rules_.end()) {
    relayOf(**found)->HandleResult(threadId);
  } else if (TCustAction* test = relayOf(*testRule_)) {
    test->HandleResult(threadId);
  }
  // The request is closed and its entry freed whether or not anything matched.
  velmarapi::XmlClose(threadId);
  threads_[static_cast<size_t>(threadId)] = TThreadEntry{};
  Log("Close xml thread [id=" + std::to_string(threadId) + "]");
}

void TRules::ConditionDone(int conditionKind, int deviceIndex, int threadId) {
  if (threadId < 0 || threadId >= kThreadTableSize) {
    return;
  }
  const TThreadEntry& entry = threads_[static_cast<size_t>(threadId)];
  const auto found = std::find_if(rules_.begin(), rules_.end(), [&](const auto& rule) {
    // The condition pointer and kind guard against a condition that was replaced while the request
    // ran.
    return rule.get() == entry.Rule && &rule->Condition() == entry.Condition &&
           rule->Condition().Kind() == conditionKind;
  });
  // Any result other than -1 means the condition handled the request itself.
  if (found != rules_.end() && (*found)->Condition().HandleResult(deviceIndex, threadId) != -1) {
    return;
  }
  // The rule is gone or its condition was replaced while the request ran.
  if (conditionKind == ctValWD || deviceIndex == -1) {
    velmarapi::XmlClose(threadId);
    threads_[static_cast<size_t>(threadId)] = TThreadEntry{};
    Log("Force close xml thread [id=" + std::to_string(threadId) + "]");
  }
}

void TRules::OfferPolledValues(const std::string& address, const velmarapi::TValues& values) {
  // Without an alarm table a polled alarm state would run the action at every poll.
  if (AlarmTracker() == nullptr) {
    return;
  }
  // Polled states go only to enabled rules with PollConfirm set, among the trap index's
  // candidates.
  for (const auto& event : PolledEvents(address, values)) {
    for (const TRule* rule : trapIndex_.Candidates(*event)) {
      if (rule->Enabled != 0 && rule->Alarm.PollConfirm != 0) {
        rule->Condition().Process(*event);
      }
    }
  }
}

// --- Reference ping ------------------------------------------------------------------------

void TRules::UpdatePingNeed() {
  // A rule needs the ping when it is enabled and its RefActiv is neither -1 nor 0.
  const bool needed = std::any_of(rules_.begin(), rules_.end(), [](const auto& rule) {
    return rule->Enabled != 0 && rule->Condition().RefActiv != -1 &&
           rule->Condition().RefActiv != 0;
  });
  // With no need, the state is pinned at 1, psNotUsed. Starting the timer sets 0, psUnknown, until
  // three equal results decide.
  if (!needed) {
    loop_.KillTimer(kPingTimer);
    refPingState_ = 1;
    pingCounter_.Reset(refPingState_);
  } else if (!loop_.TimerRunning(kPingTimer)) {
    loop_.SetTimer(kPingTimer, kPingMs);
    refPingState_ = 0;
    pingCounter_.Reset(refPingState_);
  }
  // Clients get the state on every call, whether it changed or not.
  SendPingState();
}

void TRules::StartPing() {
  // The thread posts its own address as the key of its result; it is freed on this thread.
  pings_.push_back(std::make_unique<TPingThrd>(
      global_.RefAddr, [poster = poster_](int result, TPingThrd* thread) {
        // The shared pointer keeps the poster alive for the thread's lifetime; after the
        // destructor closes it, a late post goes nowhere.
        poster->Post(WM_PING_DONE, result, reinterpret_cast<intptr_t>(thread));
      }));
  Log("** DEBUG: Ping to " + global_.RefAddr);
}

void TRules::PingDone(int result, intptr_t thread) {
  // Erasing destroys the finished TPingThrd on this thread, joining its thread.
  std::erase_if(pings_, [thread](const auto& ping) {
    return reinterpret_cast<intptr_t>(ping.get()) == thread;
  });
  // Only three equal results in a row change the state: when the state is OK, two failures then a
  // success leave it unchanged and reset both counts.
  if (!pingCounter_.Apply(result)) {
    return;
  }
  refPingState_ = pingCounter_.State();
  for (const auto& rule : rules_) {
    if (rule->Enabled != 0) {
      // Only enabled rules hear of the new state.
      rule->Condition().RefStateChanged(refPingState_);
    }
  }
  SendPingState();
  Log(refPingState_ == TPingCounter::psOk ? "Reference ping status changed to OK"
                                          : "Reference Ping status changed to ERROR");
}

void TRules::SendPingState() {
  // A null connection sends to every connection, as SendToAll does.
  server_->SendData(dcPingState, refPingState_, nullptr, nullptr, 0);
}

}  // namespace korvane
