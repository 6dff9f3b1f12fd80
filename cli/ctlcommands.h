// korvanectl's commands over one session with the service. Main thread only; needs a
// QCoreApplication.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "ctloptions.h"

namespace korvane {

class TCtlSession;
class TRule;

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
  enum class Need { Connection, RuleList, Login };

  int Fail(int code, const std::string& message);
  // Makes the session from the client settings file and the options, once.
  void CreateSession();
  // Connects (and syncs, and logs in, as `need` says); the exit code of the first failure.
  int Open(Need need);
  int WantArguments(size_t low, size_t high);
  std::optional<int32_t> RuleNumber(const std::string& text, TRule*& rule);

  int Status();
  int Rules();
  int Log();
  int Events();
  int Show();
  int Export();
  int Add();
  int Change();
  int Remove();
  int Settings();
  int SettingsSet();
  int Test();

  int Timeout() const;

  TCtlOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<TCtlSession> session_;
};

}  // namespace korvane
