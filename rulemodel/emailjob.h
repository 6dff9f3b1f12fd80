// The files of one outgoing e-mail and the script that hands it to the mail program.
//
// For a message with base path B (the service's home folder, "/email_", the tick count, and
// "_N" when that name is taken) the job writes
//   B.sub  the subject and CR LF, UTF-8
//   B.txt  the body, CR LF after every line, UTF-8
//   B.sh   mode 0700: logs a line to B.log, runs the mail program with stderr to B.log,
//          appends B.log to mailsend1.15b5.log in the home folder, removes B.*, and ends with
//          the mail program's exit code
// Every value in the script is shell-quoted. The SMTP password is never written to a file
// or a command line: Start passes it to the script in the environment variable
// KORVANE_SMTP_PASS, which the mail program inherits and reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runlimit.h"
#include "runprogram.h"

namespace korvane {

class TGlobal;
class TEmailAction;

// One job per message; it copies the settings it needs and owns nothing else. The service
// thread uses it; the script it starts runs on its own.
class TEmailJob {
 public:
  static constexpr const char* kMailerName = "mailsend1.15b5";
  static constexpr const char* kPasswordVariable = "KORVANE_SMTP_PASS";

  // Copies what it needs from `global` (the SMTP settings) and `action` (the recipients);
  // `serviceDir` holds the mail program, `homeDir` the message files and the mail log (no
  // trailing separators; an empty `homeDir` is `serviceDir`).
  TEmailJob(const TGlobal& global, const TEmailAction& action, std::string ruleName,
            std::string serviceDir, std::string homeDir = {});

  // The mail program's arguments after its path, for the message files `subPath` and
  // `txtPath`: -smtp, -port, -f, -t, -cc/+cc, -bcc/+bcc, -cs "UTF-8", then with SMTP login
  // -auth, -starttls (when asked), -user, and -subject-file, -attach. No password.
  std::vector<std::string> MailerArguments(const std::string& subPath,
                                           const std::string& txtPath) const;

  // Writes the three files for the expanded `subject` and `body` with `tick` (the
  // millisecond tick count) in the name and `now` in the script's log line. Returns 0, or -1
  // when a file could not be written (files written so far stay).
  int Write(const std::string& subject, const std::string& body,
            std::chrono::system_clock::time_point now, int32_t tick);

  // Starts the script written by Write; does not wait. Returns 0 when it was started.
  // `slot`, when given, is held until the script has ended; `ended`, when given, is then
  // called (on another thread) with the script's exit code, which is the mail program's.
  int Start(std::shared_ptr<TRunLimit::TSlot> slot = {}, TProgramEnded ended = {}) const;

  // Write with the current time and tick count, then Start: the e-mail action's send
  // operation. Returns 0 when the script was started, else -1.
  int Send(const std::string& subject, const std::string& body,
           std::shared_ptr<TRunLimit::TSlot> slot = {}, TProgramEnded ended = {});

  // Base path of the files of the last Write ("" before).
  const std::string& BasePath() const { return basePath_; }
  std::string ScriptPath() const { return basePath_ + ".sh"; }

  // The system's millisecond tick count (time since boot) as a signed 32-bit number.
  static int32_t TickCount();

 private:
  std::string Script(std::chrono::system_clock::time_point now) const;

  std::string server_;
  int32_t port_;
  std::string from_;
  bool auth_;
  bool starttls_;
  std::string user_;
  std::string password_;
  std::string to_;
  std::string cc_;
  std::string bcc_;
  std::string ruleName_;
  std::string serviceDir_;
  std::string homeDir_;
  std::string basePath_;
};

}  // namespace korvane
