#include "ctlhelp.h"

#include <map>

namespace korvane {
namespace {

constexpr char kOverview[] =
    R"(Usage: korvanectl [OPTIONS] COMMAND [ARGS]

Controls a running Korvane service over its control port.

Commands:
  status                    service version, reference ping, trap receiver, rule count
  rules [--json]            the rule list with condition, action and live state
  log [-f] [--wait MS]      the service's log lines as they arrive
  events [-f] [--wait MS] [--json]
                            fired rules as they arrive
  show N                    rule N as rules-file XML (indented)
  export [N] [-o FILE]      all rules, or rule N, in the rules-file form
  add FILE                  add the rules of a rules-file XML file       (login)
  change N FILE             replace rule N by the one rule of FILE       (login)
  remove N                  remove rule N                                (login)
  settings [--json]         the global settings
  settings set KEY=VALUE... change global settings                      (login)
  test N [--state alarm|normal] [--ip ADDRESS] [--yes]
                            run the action of rule N as a test          (login)
  help [COMMAND]            this text, or a command's

N is a rule number as `rules` shows it.

Options:
  --address ADDRESS         the service's address (default: client settings file)
  --port PORT               its control port (default: client settings file)
  --config FILE             another client settings file
  --timeout SECONDS         how long to wait for the service (default 10; test: 30)
  --password-file FILE      read the login password from the first line of FILE
  -h, --help                help

The address and port come from Korvane_client.ini, section GENERAL, keys Address and
Port, in $APPDATA/Velmar/Korvane when APPDATA is set, else in
${XDG_CONFIG_HOME:-~/.config}/Velmar/Korvane; without the file 127.0.0.1:1233.

Commands marked (login) log in with the service password: from --password-file, else
from the environment variable KORVANE_PASSWORD, else asked on the terminal without
echo. A password is never taken from the command line.

Exit codes: 0 done; 1 the request failed (unknown rule, bad file, no answer, test
failed); 2 bad command line or no password; 3 service not reachable or connection
lost; 4 wrong password; 5 another client is logged in.
)";

const std::map<std::string, std::string>& Commands() {
  static const std::map<std::string, std::string> texts = {
      {"status", R"(Usage: korvanectl status

Prints the service's version, the state of the reference address ping, whether the
SNMP trap receiver runs and on which port, and the number of rules.
)"},
      {"rules", R"(Usage: korvanectl rules [--json]

Prints one line per rule: its number, name, condition and action as the configuration
client words them, and its live state (unknown, normal or alarm; watchdogs with the
number of items in alarm).

  --json    one JSON array of objects: number, row, name, conditionType, condition,
            actionType, action, state, stateCode, alarmCount
)"},
      {"log", R"(Usage: korvanectl log [-f] [--wait MS]

Prints the service's log lines as the service sends them, each after the local time it
arrived. The service sends only new lines over the control channel and keeps no history
there: without -f korvanectl prints what arrives within MS milliseconds (default 1000)
and ends; the full history is the service's log file Korvane2_srv.log.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
)"},
      {"events", R"(Usage: korvanectl events [-f] [--wait MS] [--json]

Prints every rule action the service runs (what the tray notifier shows as a pop-up):
time, rule number and name, state, sensor, device, address and the pop-up text.
Without -f it listens MS milliseconds (default 1000) and ends.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
  --json         one JSON object per line
)"},
      {"show", R"(Usage: korvanectl show N

Prints rule N as indented rules-file XML (root Rules, one Rule element), as `change`
takes it back. Device passwords are left empty.
)"},
      {"export", R"(Usage: korvanectl export [N] [-o FILE]

Prints all rules, or rule N, in the rules-file form (declaration and one line), as
`add` takes them back. Device passwords are left empty.

  -o, --output FILE   write to FILE instead of standard output
)"},
      {"add", R"(Usage: korvanectl add FILE

Adds every Rule element of FILE (rules-file XML, root Rules) as a new rule, in order,
and prints the number the service gave each. Needs the login.
)"},
      {"change", R"(Usage: korvanectl change N FILE

Replaces rule N by the one Rule element of FILE (rules-file XML, root Rules). A relay
action whose Pass is empty keeps the device password rule N has now. Needs the login.
)"},
      {"remove", R"(Usage: korvanectl remove N

Removes rule N. Needs the login.
)"},
      {"settings", R"(Usage: korvanectl settings [--json]
       korvanectl settings set KEY=VALUE...

Without arguments prints the global settings as KEY=VALUE lines (SmtpPass is not shown).
`set` changes the named keys and sends all settings to the service; it prints the
settings the service then reports. Keys (case does not matter):
  LogFileEnable SnmpPort TsrSmsIP TsrSmsPort TsrSmsService LocalSmsIP LocalSmsPort
  SmtpServer SmtpPort SmtpFrom SmtpAuth SmtpStarttls SmtpUser SmtpPass RefAddr
SmtpPass is not taken from the command line: give SmtpPass=- to be asked for it on the
terminal (or to read the first line of standard input when there is no terminal).
`set` needs the login.
)"},
      {"test", R"(Usage: korvanectl test N [--state alarm|normal] [--ip ADDRESS] [--yes]

Runs the action of rule N once as a test, with the sample event of the configuration
client (sensor "Sensor TEST", device "Tessaro TEST", value 10.5 C), and prints the
result the service reports. Actions that report no result (none, sound, run
application, shutdown) are reported as started once the service logs the test.
Needs the login.

  --state alarm|normal   the state of the test event (default alarm)
  --ip ADDRESS           the address of the test event (default 192.168.1.99); a relay
                         output whose address is %IP% is switched there
  --yes                  needed to test the shutdown action
)"},
      {"help", R"(Usage: korvanectl help [COMMAND]

Prints the overview, or the help of COMMAND.
)"},
  };
  return texts;
}

}  // namespace

std::string HelpText(const std::string& command) {
  if (command.empty()) {
    return kOverview;
  }
  const auto found = Commands().find(command);
  return found != Commands().end() ? found->second : std::string();
}

}  // namespace korvane
