// What rules, conditions and actions need from the engine that owns them. The engine
// implements it; tests may give a fake. Unless said otherwise, only the engine's thread
// calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "messageposter.h"
#include "runlimit.h"

namespace korvane {

class TAlarmTracker;
class TGlobal;
class TRuleData;
class TSmsWays;
struct TThreadEntry;

class TRuleOwner {
 public:
  virtual ~TRuleOwner() = default;

  // Queues one line for the service log; any thread may call it. The line is written on
  // the engine's thread when the queue reaches it.
  virtual void PostRuleLog(std::string line) = 0;
  // Posts a message to the engine's event loop; any thread may call it while the engine
  // lives. Threads that may outlive the engine keep the Poster() instead.
  virtual void PostMessage(uint32_t message, intptr_t wParam, intptr_t lParam) = 0;
  virtual std::shared_ptr<TMessagePoster> Poster() = 0;

  // Sends a data message to every connected program.
  virtual void SendToAll(int32_t dataCode, int32_t value, const uint8_t* body, size_t length) = 0;

  // The current local date-time (days since 30 December 1899).
  virtual double Now() const = 0;
  virtual const TGlobal& Global() const = 0;
  // 0 unknown, 1 not used, 2 reachable, 3 not reachable.
  virtual int32_t RefPingState() const = 0;
  // Folder of the service executable and its helper programs, without a trailing separator.
  virtual const std::string& ServiceFolder() const = 0;
  // Folder of the service's own files (settings, rules, log, the e-mail job's files); the
  // service folder unless the installation keeps its state elsewhere.
  virtual const std::string& HomeFolder() const { return ServiceFolder(); }
  // Entry of the XML thread table for `threadId` (0..99).
  virtual TThreadEntry& ThreadEntry(int threadId) = 0;
  // The ways out of the SMS actions; null in a program that sends no SMS.
  virtual TSmsWays* SmsWays() { return nullptr; }
  // How many child processes and worker threads one rule's action may have running at once.
  virtual int ActionRunLimit() const { return kDefaultRunLimit; }
  // Polls log only changes of state, errors and polls skipped as busy, not every poll and
  // answer.
  virtual bool QuietPollLog() const { return false; }
  // What the engine counts for its metrics and hands to its outputs: an action of rule
  // `ruleId` ran for `event` (its pop-up and macros done), the action's own work ended with
  // `result` (negative: it failed), a poll was due and started or skipped as busy.
  virtual void EventFired(int32_t /*ruleId*/, const TRuleData& /*event*/) {}
  virtual void ActionRan(int32_t /*actionType*/, int /*result*/) {}
  virtual void PollDue(bool /*busy*/) {}
  // The alarm table that rules report their events to; null where none is kept (the rules
  // then run their actions as the conditions decide).
  virtual TAlarmTracker* AlarmTracker() { return nullptr; }
};

}  // namespace korvane
