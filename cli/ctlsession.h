// One korvanectl connection to the service: connects through TControlClient, keeps the
// rule list, values and settings the service sends, and waits for answers with a time
// limit by running the Qt event loop. Main thread only; needs a QCoreApplication.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm.h"
#include "alarmresult.h"
#include "global.h"
#include "mutelist.h"
#include "rule.h"
#include "ruledata.h"
#include "testrespdata.h"
#include "trapbox.h"
#include "valuedata.h"

namespace korvane {

class TControlClient;

class TCtlSession {
 public:
  // The local socket `socketPath` when `address` is this machine (the default socket when
  // it is empty), else TCP to `address`:`port`.
  TCtlSession(std::string address, int port, std::string socketPath, int timeoutMs);
  ~TCtlSession();
  TCtlSession(const TCtlSession&) = delete;
  TCtlSession& operator=(const TCtlSession&) = delete;

  // Connects and waits for the service to identify itself. ceOk, or ceUnreachable with
  // Error() saying why.
  int Open();
  // Waits until the rule list has arrived. ceOk or ceUnreachable.
  int Sync();
  // Logs in, then waits until what the service resends to a logged-in client has arrived.
  // ceOk, ceLoginRefused, ceAnotherClient or ceUnreachable. GrantedRole() then tells as what.
  int Login(const std::string& password);
  int32_t GrantedRole() const { return role_; }
  // Sets (or, with an empty `password`, removes) the operator password; the session must
  // have logged in as administrator with `administratorPassword`. ceOk, ceFailed (the service
  // refused it: its log says why) or ceUnreachable.
  int SetOperatorPassword(const std::string& administratorPassword, const std::string& password);
  // Asks for the service's warnings and waits for them: the first ones, and how many there
  // are in all (WarningCount); nullopt when the service does not answer (a version that has
  // none).
  std::optional<std::vector<std::string>> RequestWarnings();
  int32_t WarningCount() const { return warningCount_; }
  // Asks for the global settings and waits for them; false on time-out or lost connection.
  bool RequestGlobal();

  // Runs the event loop until `done` holds (true), the time limit passes or the connection
  // is lost (false). `timeoutMs` < 0: the session's limit; 0 with `forever`: no limit.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = -1);
  // Runs the event loop until the connection is lost.
  void RunUntilDisconnected();
  // Runs the event loop for `ms` milliseconds; false when the connection was lost.
  bool Listen(int ms);

  int SendData(int32_t dataCode, int32_t value, const std::vector<uint8_t>& body);

  const std::string& Error() const { return error_; }
  std::string Peer() const;
  bool Connected() const;
  // Version bytes of the service's challenge, e.g. "3.1.1".
  const std::string& Version() const { return version_; }

  const std::vector<std::unique_ptr<TRule>>& Rules() const { return rules_; }
  TRule* FindRule(int32_t id) const;
  // The rule's last value report, or a default one.
  TValueData Value(int32_t id) const;
  const std::optional<TGlobal>& Global() const { return global_; }

  // What arrived so far, for callers that wait for the next one.
  int GlobalCount() const { return globalCount_; }
  const std::vector<int32_t>& AddedIds() const { return added_; }
  const std::vector<int32_t>& ChangedIds() const { return changed_; }
  const std::vector<int32_t>& RemovedIds() const { return removed_; }
  const std::vector<TTestRespData>& TestAnswers() const { return testAnswers_; }
  const std::vector<std::string>& LogLines() const { return logLines_; }
  // The service's answers to this client's requests, in order: the request's data code and
  // the text (empty: carried out and stored).
  struct TResult {
    int32_t DataCode;
    std::string Text;
  };
  const std::vector<TResult>& Results() const { return results_; }

  // Asks for the alarm table and waits until it has arrived; false on time-out or lost
  // connection. Alarms() then holds it, kept up to date by the changes the service pushes.
  bool RequestAlarms();
  const std::map<int32_t, TAlarm>& Alarms() const { return alarms_; }
  // Asks for the mutes and waits for them.
  bool RequestMutes();
  const std::optional<TMuteList>& Mutes() const { return mutes_; }
  // Asks for the boxes that send traps and waits until they have all arrived.
  bool RequestBoxes();
  const std::vector<TTrapBox>& Boxes() const { return boxes_; }
  // Sends an alarm or box request under a new tag and waits for its answer; nullopt on
  // time-out or lost connection.
  std::optional<TAlarmResult> AlarmRequest(int32_t dataCode, const TPersist& record);

  // Asks for the trap capture and waits until all of it has arrived, as long as it keeps
  // coming: the capture file's bytes, or nullopt with Error() saying why not.
  std::optional<std::string> RequestCapture();

  // Called for each log line of the service, and for each fired rule (number, event).
  std::function<void(const std::string& line)> OnLogLine;
  std::function<void(int32_t ruleId, const TRuleData& event)> OnEvent;
  // Called for each alarm change the service pushes.
  std::function<void(const TAlarm& alarm)> OnAlarmChanged;

 private:
  void HandleData(int32_t code, int32_t value, const uint8_t* body, size_t length);
  void HandleLog(const std::string& text);
  void Wake();

  std::unique_ptr<TControlClient> client_;
  int timeoutMs_;
  std::string error_;
  std::string version_;
  bool identified_ = false;
  bool identificationFailed_ = false;
  bool failed_ = false;  // a connect error
  bool lost_ = false;    // the connection went away
  bool synced_ = false;
  std::optional<int32_t> loginResult_;
  int32_t role_ = 0;
  std::optional<int32_t> operatorPasswordResult_;
  std::optional<std::vector<std::string>> warnings_;
  int32_t warningCount_ = 0;
  std::function<void()> wake_;  // quits the loop WaitFor runs, if any

  std::vector<std::unique_ptr<TRule>> rules_;
  std::map<int32_t, TValueData> values_;
  std::optional<TGlobal> global_;
  int globalCount_ = 0;
  std::vector<int32_t> added_;
  std::vector<int32_t> changed_;
  std::vector<int32_t> removed_;
  std::vector<TTestRespData> testAnswers_;
  std::vector<std::string> logLines_;
  std::vector<TResult> results_;
  std::map<int32_t, TAlarm> alarms_;
  int alarmLists_ = 0;  // complete alarm lists received
  std::optional<TMuteList> mutes_;
  int muteLists_ = 0;
  std::vector<TTrapBox> boxes_;
  std::optional<int32_t> boxesExpected_;  // the box list under way, or done when all came
  int32_t nextTag_ = 1;
  std::map<int32_t, TAlarmResult> alarmResults_;
  std::optional<int32_t> captureSize_;  // announced; -1: refused with captureRefusal_
  std::string captureRefusal_;
  std::string capture_;
};

}  // namespace korvane
