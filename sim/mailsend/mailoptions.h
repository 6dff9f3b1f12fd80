// The command line of the mail program (mailsend1.15b5), as the e-mail script writes it.
#pragma once

#include <string>
#include <vector>

namespace korvane {

struct TMailOptions {
  std::string Server;                // -smtp
  int Port = 25;                     // -port
  std::string From;                  // -f
  std::vector<std::string> To;       // -t a,b  (comma-separated lists)
  std::vector<std::string> Cc;       // -cc a,b  (+cc: none)
  std::vector<std::string> Bcc;      // -bcc a,b  (+bcc: none)
  std::string Charset = "us-ascii";  // -cs
  bool Auth = false;                 // -auth
  bool Starttls = false;             // -starttls
  std::string User;                  // -user
  std::string Password;              // -pass, else the environment (kPasswordVariable)
  std::string SubjectFile;           // -subject-file
  std::string Subject;               // -sub (when there is no subject file)
  std::string BodyFile;              // -attach "path,text/plain,i"
  int ConnectTimeoutSeconds = 10;    // -ct
  bool Help = false;                 // --help, -h
};

inline constexpr const char* kPasswordVariable = "KORVANE_SMTP_PASS";

// Reads `arguments` (without the program name). `environmentPassword` is the value of
// kPasswordVariable or nullptr. Returns "" or a one-line error message.
std::string ParseMailOptions(const std::vector<std::string>& arguments,
                             const char* environmentPassword, TMailOptions& options);

// The text that --help prints.
const char* MailUsage();

}  // namespace korvane
