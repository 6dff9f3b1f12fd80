#include "emailjob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>
#include <utility>

#include "commandline.h"
#include "emailaction.h"
#include "filedescriptor.h"
#include "global.h"
#include "runprogram.h"

namespace korvane {
namespace {

// How many "_N" suffixes are tried when a tick's base name is taken by a message in flight.
constexpr int kMaxNameTries = 1000;

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// `text` with CR LF after every line; a final line break makes no extra empty line.
std::string WithCrLfLines(std::string_view text) {
  std::string result;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      result.append(text.substr(start)).append("\r\n");
      break;
    }
    result.append(text.substr(start, end - start)).append("\r\n");
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return result;
}

// Creates or replaces `path` with `content` and exactly mode `mode`. With `exclusive` an
// existing file makes it fail with errno EEXIST.
bool WriteFile(const std::string& path, std::string_view content, mode_t mode, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  TFileDescriptor file(::open(path.c_str(), flags, mode));
  if (!file.IsOpen()) {
    return false;
  }
  // A file that existed keeps its old mode through O_TRUNC, and the umask may have taken
  // bits the script needs.
  return file.SetMode(mode) && file.WriteAll(content) && file.Close();
}

std::string LocalTimeText(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace

TEmailJob::TEmailJob(const TGlobal& global, const TEmailAction& action, std::string ruleName,
                     std::string serviceDir, std::string homeDir)
    : server_(global.SmtpServer),
      port_(global.SmtpPort),
      from_(global.SmtpFrom),
      auth_(global.SmtpAuth != 0),
      starttls_(global.SmtpStarttls != 0),
      user_(global.SmtpUser),
      password_(global.SmtpPass),
      to_(action.To),
      cc_(Trimmed(action.Cc)),
      bcc_(Trimmed(action.Bcc)),
      ruleName_(std::move(ruleName)),
      serviceDir_(std::move(serviceDir)),
      homeDir_(homeDir.empty() ? serviceDir_ : std::move(homeDir)) {}

std::vector<std::string> TEmailJob::MailerArguments(const std::string& subPath,
                                                    const std::string& txtPath) const {
  std::vector<std::string> arguments = {
      "-smtp", server_, "-port", std::to_string(static_cast<uint32_t>(port_)),
      "-f",    from_,   "-t",    to_};
  if (cc_.empty()) {
    arguments.insert(arguments.end(), {"+cc"});
  } else {
    arguments.insert(arguments.end(), {"-cc", cc_});
  }
  if (bcc_.empty()) {
    arguments.insert(arguments.end(), {"+bcc"});
  } else {
    arguments.insert(arguments.end(), {"-bcc", bcc_});
  }
  arguments.insert(arguments.end(), {"-cs", "UTF-8"});
  if (auth_) {
    arguments.insert(arguments.end(), {"-auth"});
    if (starttls_) {
      arguments.insert(arguments.end(), {"-starttls"});
    }
    // The password goes to the mail program in kPasswordVariable, never as "-pass".
    arguments.insert(arguments.end(), {"-user", user_});
  }
  arguments.insert(arguments.end(),
                   {"-subject-file", subPath, "-attach", txtPath + ",text/plain,i"});
  return arguments;
}

std::string TEmailJob::Script(std::chrono::system_clock::time_point now) const {
  const std::string log = ShellQuote(basePath_ + ".log");
  std::string mailer = ShellQuote(serviceDir_ + "/" + kMailerName);
  for (const std::string& argument : MailerArguments(basePath_ + ".sub", basePath_ + ".txt")) {
    mailer += " " + ShellQuote(argument);
  }
  const std::string logLine =
      LocalTimeText(now) + ": Rule " + ruleName_ + ": Send e-mail to " + to_;
  std::string script = "#!/bin/sh\n";
  // printf, not echo: some echo builtins turn backslashes in the text into control codes.
  script += "printf '%s\\n' " + ShellQuote(logLine) + " >> " + log + "\n";
  script += mailer + " 2>> " + log + "\n";
  script += "sent=$?\n";
  script += "cat -- " + log + " >> " + ShellQuote(homeDir_ + "/" + kMailerName + ".log") + "\n";
  // The .sub file goes last: while it exists the base name counts as taken (see Write).
  script += "rm -f -- " + log + " " + ShellQuote(basePath_ + ".txt") + " " +
            ShellQuote(basePath_ + ".sh") + " " + ShellQuote(basePath_ + ".sub") + "\n";
  script += "exit $sent\n";
  return script;
}

int TEmailJob::Write(const std::string& subject, const std::string& body,
                     std::chrono::system_clock::time_point now, int32_t tick) {
  // A message whose script has not finished still has its .sub file; creating that file
  // exclusively claims the name, even against another process doing the same. The other
  // two files are created exclusively too: a file or link that someone placed under the
  // name must never be written through, so such a name counts as taken as well.
  const std::string tickBase = homeDir_ + "/email_" + std::to_string(tick);
  for (int n = 0; n < kMaxNameTries; ++n) {
    basePath_ = n == 0 ? tickBase : tickBase + "_" + std::to_string(n);
    if (!WriteFile(basePath_ + ".sub", WithCrLfLines(subject + "\n"), 0600, true)) {
      if (errno != EEXIST) {
        return -1;
      }
      continue;
    }
    // Of the files below, one that already existed (EEXIST) is not ours to remove.
    bool taken = false;
    const std::pair<std::string, std::string> rest[] = {{basePath_ + ".txt", WithCrLfLines(body)},
                                                        {ScriptPath(), Script(now)}};
    std::vector<std::string> created = {basePath_ + ".sub"};
    for (const auto& [path, content] : rest) {
      if (!WriteFile(path, content, path == ScriptPath() ? 0700 : 0600, true)) {
        taken = errno == EEXIST;
        if (!taken) {
          created.push_back(path);
        }
        break;
      }
      created.push_back(path);
    }
    if (created.size() == 3 && !taken) {
      return 0;
    }
    for (const std::string& path : created) {
      ::unlink(path.c_str());
    }
    if (!taken) {
      return -1;
    }
  }
  return -1;
}

int TEmailJob::Start(std::shared_ptr<TRunLimit::TSlot> slot, TProgramEnded ended) const {
  std::vector<std::string> environment;
  if (auth_) {
    environment.push_back(std::string(kPasswordVariable) + "=" + password_);
  }
  return SpawnProgram(ScriptPath(), "", environment, std::move(slot), std::move(ended)) > 0 ? 0
                                                                                            : -1;
}

int TEmailJob::Send(const std::string& subject, const std::string& body,
                    std::shared_ptr<TRunLimit::TSlot> slot, TProgramEnded ended) {
  if (Write(subject, body, std::chrono::system_clock::now(), TickCount()) != 0) {
    return -1;
  }
  return Start(std::move(slot), std::move(ended));
}

int32_t TEmailJob::TickCount() {
  timespec sinceBoot{};
  ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
  const int64_t milliseconds =
      static_cast<int64_t>(sinceBoot.tv_sec) * 1000 + sinceBoot.tv_nsec / 1'000'000;
  // The counter is 32 bits wide and wraps, going negative after about 24.8 days.
  return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

}  // namespace korvane
