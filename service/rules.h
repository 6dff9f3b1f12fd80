// The service's rule engine: owns the rules, the global settings, the log, the control
// server, the trap receiver and the rule used for test actions, and does all the service's
// work on one thread, as timer ticks and posted messages of its event loop. Constructing it
// starts the service (except that the control server listens only after Server().Start());
// destroying it stops the service.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "clock.h"
#include "eventloop.h"
#include "global.h"
#include "logger.h"
#include "netsmsways.h"
#include "pingcounter.h"
#include "pingthrd.h"
#include "ruleowner.h"
#include "rulestore.h"
#include "serviceoptions.h"
#include "threadentry.h"
#include "trapindex.h"

namespace korvane {

struct TConnData;
class TAlarmDesk;
class TControlServer;
class TRule;
class TRuleData;
class TRulesFile;
class TSecretBox;
class TSettingsFile;
class TSnmpRcv;
class TWebBridge;

class TRules : public TRuleOwner {
 public:
  // Timer ids of the event loop.
  enum : int { kTickTimer = 1, kSyncTimer = 2, kPingTimer = 3 };

  // `executablePath` names the service folder (helper programs) and, with its extension
  // replaced, the settings, rules, log and key files in the home folder (HomeFolder in
  // paths.h: KORVANE_HOME or the service folder). `io` must outlive the engine and keep
  // running its loop. Runs on the system's clocks, with `wallClock` as the calendar time.
  TRules(boost::asio::io_context& io, const std::string& executablePath,
         TLogger::TClock wallClock = std::chrono::system_clock::now);
  // The same on `clock` (which must outlive the engine): its timer periods (tick, rule-list
  // transfer, ping) and the calendar time of its rules follow the clock.
  TRules(boost::asio::io_context& io, const std::string& executablePath, TClock& clock);
  ~TRules() override;
  TRules(const TRules&) = delete;
  TRules& operator=(const TRules&) = delete;

  TControlServer& Server() { return *server_; }
  // Any thread: stops the service promptly. Traps still queued are dropped instead of
  // offered to the rules, the receiver stops, the stop line counts what was dropped, and
  // then `stopped` runs on the service thread (where the caller ends the loop).
  void Stop(std::function<void()> stopped);
  TRule* FindRule(int32_t id) const;
  const std::vector<std::unique_ptr<TRule>>& RuleList() const { return rules_; }

  // The control server's data messages and client announcements.
  void HandleData(int32_t dataCode, int32_t value, TConnData& connection, const uint8_t* body,
                  size_t length);

  // TRuleOwner
  void PostRuleLog(std::string line) override;
  void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  std::shared_ptr<TMessagePoster> Poster() override { return poster_; }
  void SendToAll(int32_t dataCode, int32_t value, const uint8_t* body, size_t length) override;
  double Now() const override;
  const TGlobal& Global() const override { return global_; }
  int32_t RefPingState() const override { return refPingState_; }
  const std::string& ServiceFolder() const override { return serviceFolder_; }
  const std::string& HomeFolder() const override { return homeFolder_; }
  TThreadEntry& ThreadEntry(int threadId) override;
  TSmsWays* SmsWays() override { return &smsWays_; }
  int ActionRunLimit() const override { return options_.ActionRunLimit; }
  bool QuietPollLog() const override { return options_.QuietPollLog; }
  TAlarmTracker* AlarmTracker() override;

  TAlarmDesk& Alarms() { return *alarms_; }
  TWebBridge& Web() { return *web_; }

 private:
  // Runs on `clock`, or on `ownClock` when `clock` is null.
  TRules(boost::asio::io_context& io, const std::string& executablePath,
         std::unique_ptr<TClock> ownClock, TClock* clock);

  void WndProc(uint32_t message, intptr_t wParam, intptr_t lParam);
  void OnTimer(int timerId);
  void StopStep(std::function<void()>& stopped, intptr_t step);
  // Stopping: whether the time for writing queued rule log lines is over.
  bool PastStopLogBudget();
  void Log(const std::string& text) { logger_.Log(text); }

  // Rules file.
  void LoadConfig();
  // Numbers that repeat or leave no room above them get new ones.
  void MendRuleNumbers();
  // A free rule number: one past `largest`, or the lowest one free when there is none past.
  int32_t NextRuleId(int32_t largest) const;
  // Writes the rules file now when no write was made this tick; else the tick writes it.
  void StoreRulesSoon();
  void StoreRules();
  // The rules file could not be written: the changes since the last write are undone.
  void UndoChange(const TRuleStore::TUndo& undo);
  // dcRequestResult to `connection`, if it is still the logged-in one.
  void AnswerRequest(TConnData* connection, int32_t dataCode, const std::string& text);

  // Rule list transfer to newly connected programs.
  void SyncTick();
  // The next rules of the transfer to `connection`, as many as its socket takes now.
  void SendRulesToClient(TConnData& connection);
  bool SendRuleToClient(size_t index, TConnData& connection);
  // Sends a rule record to every connection; only the logged-in one gets its secrets.
  void SendRuleToAll(int32_t dataCode, const TRule& rule);
  void SendSecretsAfterLogin(TConnData& connection);

  // Requests of the logged-in client.
  void AddRule(const uint8_t* body, size_t length, TConnData& requester);
  void ChangeRule(int32_t id, const uint8_t* body, size_t length, TConnData& requester);
  void RemoveRule(int32_t id, TConnData& requester);
  void TestAction(const uint8_t* body, size_t length);

  // Global settings.
  void LoadSettings();
  // Empty, or why the settings file could not be written.
  std::string StoreSettings();
  void SendSettings(TConnData& connection);
  // The service's warnings (rules that forged traps can fire) as dcWarnings.
  void SendWarnings(TConnData& connection);
  void SetSettings(const uint8_t* body, size_t length, TConnData& requester);
  void ApplySettings(int32_t previousSnmpPort, bool trapSecurityChanged);
  void SendGlobalToAll();

  // Traps and device-library completions.
  // A trap off the receiver's queue: offered to the rules, or counted while stopping.
  void TrapArrived(TRuleData& event);
  void SnmpProcess(TRuleData& event);
  // One line a second at most about traps that a full queue turned away.
  void ReportDroppedTraps();
  // One line a second at most per rule whose actions its run limit turned away.
  void ReportSkippedActions();
  void ReportSkippedActions(TRule& rule);
  void OutDone(int threadId);
  void ConditionDone(int conditionKind, int deviceIndex, int threadId);

  // Reference ping.
  void UpdatePingNeed();
  void SendPingState();
  void StartPing();
  // A ping thread reported; `thread` only identifies it among the running ones.
  void PingDone(int result, intptr_t thread);

  std::unique_ptr<TClock> ownClock_;  // the system's, when no clock was given
  TClock& clock_;
  TEventLoop loop_;
  std::shared_ptr<TMessagePoster> poster_;
  std::string serviceFolder_;
  std::string homeFolder_;
  std::string settingsPath_;
  std::string rulesPath_;
  std::vector<std::unique_ptr<TRule>> rules_;
  // The rules of rules_ by the traps that may fire them; kept with every change of the list.
  TTrapIndex trapIndex_;
  TGlobal global_;
  TServiceOptions options_;
  TLogger logger_;
  std::unique_ptr<TSecretBox> secrets_;
  std::unique_ptr<TSettingsFile> settingsFile_;
  std::unique_ptr<TRulesFile> rulesFile_;
  std::unique_ptr<TRuleStore> store_;
  std::unique_ptr<TControlServer> server_;
  std::unique_ptr<TSnmpRcv> snmp_;
  std::unique_ptr<TAlarmDesk> alarms_;
  std::unique_ptr<TWebBridge> web_;
  std::unique_ptr<TRule> testRule_;
  int32_t refPingState_ = 0;
  std::array<TThreadEntry, kThreadTableSize> threads_{};
  TNetSmsWays smsWays_;
  // Set by Stop from any thread: traps handled from then on are only counted.
  std::atomic<bool> stopping_{false};
  uint64_t trapsDroppedAtStop_ = 0;
  uint64_t logLinesDroppedAtStop_ = 0;
  std::optional<std::chrono::steady_clock::time_point> stopLogDeadline_;
  // Three equal ping results in a row decide refPingState_.
  TPingCounter pingCounter_;
  // Pings under way, freed when their result is handled; last, so that they are joined
  // first when the engine goes (their results are dropped by the closed poster).
  std::vector<std::unique_ptr<TPingThrd>> pings_;
};

}  // namespace korvane
