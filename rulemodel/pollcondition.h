// Base of the conditions that poll devices on a schedule: owns the device list, the
// schedule, the confirmation delay, the edge filter and the reference-ping dependence.
// Everything here runs on the engine's thread; the device library's notifications only post
// messages to the engine, which routes them back to the subclass's HandleResult.
#pragma once

#include <cstdint>
#include <string>

#include "custcondition.h"
#include "devlist.h"
#include "recordtypes.h"

namespace korvane {

class TRuleOwner;
class TValueData;

class TPollCondition : public TCustCondition {
 public:
  TPollCondition(TRule* rule, int32_t conditionType, int recordType);
  // Closes a poll still running, so no notification outlives the condition.
  ~TPollCondition() override;

  int ReadBinary(const uint8_t* data, int length) override;
  int WriteBinary(uint8_t* buffer, int capacity) const override;
  int LoadXml(const pugi::xml_node& element) override;
  pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const override;

  // Starts a poll when it is due; a poll still running makes this one a "busy" skip.
  void Tick(double now) override;
  // Active: the reference gate decides; inactive: stops polling.
  void Activate(int32_t active, int32_t refPingState) override;
  void RefStateChanged(int32_t refPingState) override;

  // Opens a device-library thread and requests values; the thread id (also kept in
  // ThreadId) or -1.
  virtual int StartPoll() = 0;
  // Whether device `index` (entry `item` of the list) is in alarm now.
  virtual bool IsAlarm(int index, const TDevItem& item) const = 0;

  double NextPoll = kNeverDateTime;
  int32_t ThreadId = -1;  // device library thread of the running poll, -1 when none
  TDevList DevList;
  int32_t Period = 2;  // schedule code: 0 never, 1 = 2 s ... 11 = 1 h
  int32_t DelayValue = 15;
  int32_t DelayUnit = 0;   // 0 seconds, 1 minutes, 2 hours
  int32_t Periodical = 0;  // 1: repeat the action on every poll while in alarm
  int32_t Edge = 3;        // 0 never, 1 alarm only, 2 normal only, 3 both

 protected:
  // On: schedules the first poll and forgets every device's state. Off: no more polls, a
  // running poll is closed. Both report the state as unknown.
  void SetActive(bool on);
  // Confirms device `index`'s alarm or normal state after the delay: 0 no change, 1 went
  // to alarm (or still in alarm with Periodical), 2 went to normal, -1 no such device.
  int Debounce(int index);
  bool EdgeAllows(int32_t state) const;
  virtual void Evaluate() = 0;

  // Closes the running poll's thread and forgets it; logs the close when `log` is set.
  void CloseThread(bool log);
  // Records the engine's thread table entry of `threadId` as this rule's and condition's.
  void ClaimThreadEntry(int threadId);
  void SendValue(const TValueData& value) const;
  void LogLine(const std::string& text) const;
  // Whether the routine lines of a poll (started, answered, closed) are logged.
  bool LogsRoutine() const;
  TRuleOwner* Owner() const;
  double Now() const;

 private:
  template <class Self, class Cursor>
  static Cursor& Items(Self& self, Cursor& cursor);
};

}  // namespace korvane
