// korvanectl's commands over one session with the service. Main thread only; needs a
// QCoreApplication.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarmresult.h"
#include "ctloptions.h"

namespace korvane {

class TCtlSession;
class TRule;
struct TGlobalField;

class TCtlCommands {
 public:
  // `out` and `err` must outlive this object.
  TCtlCommands(TCtlOptions options, std::ostream& out, std::ostream& err);
  ~TCtlCommands();
  TCtlCommands(const TCtlCommands&) = delete;
  TCtlCommands& operator=(const TCtlCommands&) = delete;

  // Runs the command of the options; the exit code (CtlExit).
  int Run();

 private:
  // The table of commands names the members that run them.
  friend struct TCtlCommand;

  // What a command needs of the session before it can talk; the login comes on top when
  // the command logs in.
  enum class Need { Connection, RuleList };

  int Fail(int code, const std::string& message);
  // Makes the session from the client settings file and the options, once.
  void CreateSession();
  // Connects (and syncs, as `need` says, and logs in when the command does); the exit code
  // of the first failure.
  int Open(Need need);
  int WantArguments(size_t low, size_t high);
  // The rule number that argument `index` gives; nullopt after the usage error is written.
  std::optional<int32_t> NumberArgument(size_t index);
  // Connects (logging in when the command does) and finds the rule that argument 0 numbers;
  // the exit code of the first failure (usage, connection, no such rule).
  int OpenForRule(const TRule*& rule);
  std::optional<int32_t> RuleNumber(const std::string& text, TRule*& rule);

  // The value of a secret setting, typed on the terminal or read from standard input
  // (`value` must be "-"); nullopt after the error is written.
  std::optional<std::string> ReadSecretSetting(const TGlobalField& field, const std::string& value);

  // Connects and prints what the session's handlers receive, as -f and --wait say.
  int Listen();

  int Help();
  int Status();
  int Rules();
  int Log();
  int Events();
  int Show();
  int Export();
  int Add();
  int Change();
  int Remove();
  int Enable();
  int Disable();
  // Sets rule N's Enabled field to `enabled` and waits for the service's confirmation.
  int SetEnabled(int32_t enabled);
  int Settings();
  int SettingsSet();
  int Test();
  int OperatorPassword();
  int AlarmList();
  int Ack();
  int Clear();
  int Mute();
  int Unmute();
  int MuteList();
  int Capture();
  int Replay();
  int BoxList();
  int Box();

  // The numbers of the arguments from `first` on; nullopt after the usage error is written.
  std::optional<std::vector<int32_t>> IdArguments(size_t first, const char* what);
  // Prints the service's answer to an alarm request; the exit code.
  int Answered(const std::optional<TAlarmResult>& result);

  int Timeout() const;

  TCtlOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<TCtlSession> session_;
  int32_t login_ = 0;          // the role the command logs in as (Role)
  std::string loginPassword_;  // the password it logged in with
};

}  // namespace korvane
