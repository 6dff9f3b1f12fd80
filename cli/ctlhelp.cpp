/*
 * Builds korvanectl's help texts: the general usage text held as a constant, and each command's
 * own help taken from TCtlCommand. Placeholders in either text are replaced just before it is
 * returned. HelpText picks the text, Filled substitutes the placeholders, and SettingKeys lays out
 * the setting keys from TGlobalField::All() to the width of the help. Nothing is cached: every
 * call rebuilds the text from those tables, so a key or default changed there shows up without
 * editing the help.
 */
#include "ctlhelp.h"

#include <string_view>
#include <utility>

#include "controlprotocol.h"
#include "controlsocket.h"
#include "ctlcommand.h"
#include "globalfield.h"

namespace korvane {
namespace {

// The general usage text. Filled replaces {port} with the default control port and {socket} with
// the runtime folder joined to the socket name. The exit codes it lists are the values of CtlExit,
// so a change to one needs the same change to the other.
constexpr char kOverview[] =
    R"(Usage: korvanectl [OPTIONS] COMMAND [ARGS]

Controls a running Korvane service over its control port.

Commands:
  status                    service version, reference ping, trap receiver, rule count,
                            warnings
  rules [--json]            the rule list with condition, action and live state
  log [-f] [--wait MS]      the service's log lines as they arrive
  events [-f] [--wait MS] [--json]
                            fired rules as they arrive
  show N                    rule N as rules-file XML (indented)
  export [N] [-o FILE]      all rules, or rule N, in the rules-file form
  add FILE                  add the rules of a rules-file XML file       (login)
  change N FILE             replace rule N by the one rule of FILE       (login)
  remove N                  remove rule N                                (login)
  enable N, disable N       let rule N act again, or stop it acting      (login)
  settings [--json]         the global settings
  settings set KEY=VALUE... change global settings                      (login)
  test N [--state alarm|normal] [--ip ADDRESS] [--yes]
                            run the action of rule N as a test          (login)
  operator-password [--remove]
                            set the operator password                   (login)
  alarms [--all] [--json] [-f]
                            the open alarms (--all: cleared ones too)
  ack ID... (--until-clear | --for DURATION) [--comment TEXT]
                            acknowledge alarms                          (login)
  clear ID...               clear alarms by hand                        (login)
  mute (rule N | device PATTERN) --for DURATION [--comment TEXT]
                            run no actions of a rule or device for a time (login)
  unmute MUTE...            end mutes                                   (login)
  mutes [--json]            the mutes in force
  capture -o FILE           the trap capture, a pcap file               (login)
  replay FILE [--rules RULES.xml] [--settings INI] [--all] [--json]
                            what the rules would do with captured traps
  boxes [--json]            the boxes that send traps, and whether their traps arrive
  box PATTERN [--silence DURATION|off|default] [--web-port N] [--forget]
                            set or forget boxes                          (login)
  help [COMMAND]            this text, or a command's

N is a rule number as `rules` shows it, ID an alarm number as `alarms` shows it, MUTE
a mute number as `mutes` shows it, PATTERN a box address with '*' and '?'; a DURATION is
90s, 30m, 2h, 1d or 1w.

Options:
  --address ADDRESS         the service's address (default: client settings file)
  --port PORT               its control port (default: client settings file)
  --socket PATH             its local socket, used when the address is this machine
                            (default: client settings file, else {socket})
  --config FILE             another client settings file
  --timeout SECONDS         how long to wait for the service (default 10; test: 30)
  --password-file FILE      read the login password from the first line of FILE
  --operator                log in with the operator password
  -h, --help                help

The address and port come from Korvane_client.ini, section GENERAL, keys Address,
Port and Socket, in $APPDATA/Velmar/Korvane when APPDATA is set, else in
${XDG_CONFIG_HOME:-~/.config}/Velmar/Korvane; without the file 127.0.0.1:{port}. A
service on this machine is reached on its local socket, never on its TCP port: there
korvanectl checks that the peer is the service's user.

Commands marked (login) log in with the administrator's password: from
--password-file, else from the environment variable KORVANE_PASSWORD, else asked on the
terminal without echo. A password is never taken from the command line. Where no
password was set, the built-in one is taken only on the local socket, from root and
members of the group korvane-admin.

Exit codes: 0 done; 1 the request failed (unknown rule or alarm, bad file, no
answer, test failed); 2 bad command line or no password; 3 service not reachable or
connection lost; 4 wrong password, or the operator's where the administrator's is
needed; 5 another client is logged in.
)";

// The keys of the settings, as many to a line as fit in the width of the help texts.
std::string SettingKeys() {
  // Lines are kept to 88 characters. Each line starts with one space and each key adds one space
  // before itself, so keys are indented by two spaces and separated by one.
  constexpr size_t kWidth = 88;
  std::string text;
  std::string line = " ";
  for (const TGlobalField& field : TGlobalField::All()) {
    // A key is wrapped only when it would pass the width. For example, a line "  A B" (5
    // characters) plus a 10-letter key gives 5+1+10 = 16, so the key stays; the line is flushed
    // only when this sum exceeds 88.
    if (line.size() + 1 + std::string_view(field.Key).size() > kWidth) {
      text += line + "\n";
      line = " ";
    }
    line += std::string(" ") + field.Key;
  }
  // The last, unfinished line is always appended, so the result ends in a line end. With no keys
  // at all, it is a single space followed by a line end.
  return text + line + "\n";
}

// `text` with its placeholders filled from the tables they name.
std::string Filled(std::string text) {
  // SettingKeys runs on every call, whether or not the text contains {settings}.
  const std::pair<std::string_view, std::string> values[] = {
      {"{settings}", SettingKeys()},
      {"{port}", std::to_string(kDefaultControlPort)},
      {"{socket}", std::string(kPackageRuntimeFolder) + "/" + kControlSocketName},
  };
  // Only the first occurrence of each placeholder is replaced: a second copy stays as written, and
  // text with none comes back unchanged. Braces that form no placeholder, such as those in
  // ${XDG_CONFIG_HOME:-~/.config}, are left alone.
  for (const auto& [name, value] : values) {
    if (const size_t at = text.find(name); at != std::string::npos) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

}  // namespace

std::string HelpText(const std::string& command) {
  // An empty command gives the overview. A command TCtlCommand::Find does not know gives an empty
  // string, never the overview.
  if (command.empty()) {
    return Filled(kOverview);
  }
  const TCtlCommand* found = TCtlCommand::Find(command);
  if (found == nullptr) {
    return {};
  }
  return Filled(std::string(found->Help));
}

}  // namespace korvane
