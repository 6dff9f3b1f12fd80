// korvanectl's command line: the command, its arguments and the options. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Exit codes of korvanectl.
enum CtlExit : int {
  ceOk = 0,
  ceFailed = 1,         // the request failed: unknown rule, bad file, no answer...
  ceUsage = 2,          // bad command line, or no password to log in with
  ceUnreachable = 3,    // the service is down, not a Korvane service, or went away
  ceLoginRefused = 4,   // wrong password, or the operator's where the administrator's is needed
  ceAnotherClient = 5,  // another client is logged in
};

struct TCtlOptions {
  std::string Command;                 // empty: none given
  std::vector<std::string> Arguments;  // what follows the command, options taken out
  bool Help = false;

  std::optional<std::string> Address;  // override the client settings file
  std::optional<int> Port;
  std::optional<std::string> SocketPath;  // the service's local socket on this machine
  std::optional<std::string> ConfigPath;  // another client settings file
  std::optional<std::string> PasswordFile;
  std::optional<int> TimeoutSeconds;
  bool Operator = false;  // log in with the operator password

  bool Json = false;
  bool Follow = false;
  bool Yes = false;
  int WaitMs = 1000;            // how long `log` and `events` without -f listen
  std::string State = "alarm";  // test event state
  std::optional<std::string> TestIp;
  std::optional<std::string> OutputPath;
  bool Remove = false;                      // operator-password --remove
  bool All = false;                         // alarms: cleared ones too; replay: every rule named
  std::optional<std::string> Comment;       // ack, mute
  bool UntilClear = false;                  // ack
  std::optional<int> ForSeconds;            // ack, mute: --for DURATION
  std::optional<std::string> RulesPath;     // replay: the rules instead of the service's
  std::optional<std::string> SettingsPath;  // replay: the service settings file
  // box: --silence DURATION|off|default (kSilenceDefault: the TrapSilence setting; 0 off),
  // --web-port N (0: the port a rule names, else 80), --forget
  static constexpr int kSilenceDefault = -1;
  std::optional<int> Silence;
  std::optional<int> WebPort;
  bool Forget = false;

  // A duration such as "90s", "30m", "2h", "1d", "1w" (a bare number: seconds), in seconds;
  // nullopt for anything else, for 0 and for more than 10 years.
  static std::optional<int> ParseDuration(const std::string& text);

  // Parses argv (without the program name). On failure returns nullopt and sets `error`.
  static std::optional<TCtlOptions> Parse(const std::vector<std::string>& args, std::string& error);
};

}  // namespace korvane
