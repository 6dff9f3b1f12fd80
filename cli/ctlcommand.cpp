#include "ctlcommand.h"

#include <algorithm>
#include <array>

#include "ctlcommands.h"

namespace korvane {
namespace {

constexpr char kStatusHelp[] = R"(Usage: korvanectl status

Prints the service's version, the state of the reference address ping, whether the
SNMP trap receiver runs and on which port, and the number of rules.
)";

constexpr char kRulesHelp[] = R"(Usage: korvanectl rules [--json]

Prints one line per rule: its number, name, condition and action as the configuration
client words them, and its live state (unknown, normal or alarm; watchdogs with the
number of items in alarm; "disabled" for a disabled rule).

  --json    one JSON array of objects: number, row, name, enabled, conditionType,
            condition, actionType, action, state, stateCode, alarmCount
)";

constexpr char kLogHelp[] = R"(Usage: korvanectl log [-f] [--wait MS]

Prints the service's log lines as the service sends them, each after the local time it
arrived. The service sends only new lines over the control channel and keeps no history
there: without -f korvanectl prints what arrives within MS milliseconds (default 1000)
and ends; the full history is the service's log file Korvane2_srv.log.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
)";

constexpr char kEventsHelp[] = R"(Usage: korvanectl events [-f] [--wait MS] [--json]

Prints every rule action the service runs (what the tray notifier shows as a pop-up):
time, rule number and name, state, sensor, device, address and the pop-up text.
Without -f it listens MS milliseconds (default 1000) and ends.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
  --json         one JSON object per line
)";

constexpr char kShowHelp[] = R"(Usage: korvanectl show N

Prints rule N as indented rules-file XML (root Rules, one Rule element), as `change`
takes it back. Device passwords are left empty.
)";

constexpr char kExportHelp[] = R"(Usage: korvanectl export [N] [-o FILE]

Prints all rules, or rule N, in the rules-file form (declaration and one line), as
`add` takes them back. Device passwords are left empty.

  -o, --output FILE   write to FILE instead of standard output
)";

constexpr char kAddHelp[] = R"(Usage: korvanectl add FILE

Adds every Rule element of FILE (rules-file XML, root Rules) as a new rule, in order,
and prints the number the service gave each. Needs the login.
)";

constexpr char kChangeHelp[] = R"(Usage: korvanectl change N FILE

Replaces rule N by the one Rule element of FILE (rules-file XML, root Rules). A relay
action whose Pass is empty keeps the device password rule N has now. Needs the login.
)";

constexpr char kRemoveHelp[] = R"(Usage: korvanectl remove N

Removes rule N. Needs the login.
)";

constexpr char kEnableHelp[] = R"(Usage: korvanectl enable N

Enables rule N: its condition is evaluated and its action runs again. Needs the login.
)";

constexpr char kDisableHelp[] = R"(Usage: korvanectl disable N

Disables rule N: it stays in the list and in the rules file but evaluates nothing and
runs nothing until it is enabled. Needs the login.
)";

constexpr char kSettingsHelp[] = R"(Usage: korvanectl settings [--json]
       korvanectl settings set KEY=VALUE...

Without arguments prints the global settings as KEY=VALUE lines (the secrets SmtpPass,
TrapCommunity and TrapUsers are not shown).
`set` changes the named keys and sends all settings to the service; it prints the
settings the service then reports. Keys (case does not matter):
{settings}Secrets are not taken from the command line: give SmtpPass=- (or TrapCommunity=-,
TrapUsers=-) to be asked on the terminal (or to read the first line of standard input
when there is no terminal).

Who may send traps: TrapVersions lists the accepted SNMP versions (v1,v2c,v3); a
TrapCommunity other than empty is the only v1/v2c community accepted; TrapUsers are the
SNMPv3 users, separated by ";", each as
  NAME ENGINE-ID [AUTH AUTH-KEY [PRIV PRIV-KEY]]
with the box's engine ID in hex, AUTH one of SHA, SHA-224, SHA-256, SHA-384, SHA-512 and
PRIV one of AES, AES-192, AES-256; keys of 8 characters or more. Informs are answered
under the service's own engine ID, which its log names when the receiver starts.
`set` needs the login.
)";

constexpr char kTestHelp[] =
    R"(Usage: korvanectl test N [--state alarm|normal] [--ip ADDRESS] [--yes]

Runs the action of rule N once as a test, with the sample event of the configuration
client (sensor "Sensor TEST", device "Tessaro TEST", value 10.5 C), and prints the
result the service reports. Actions that report no result (none, sound, run
application, shutdown) are reported as started once the service logs the test.
Needs the login.

  --state alarm|normal   the state of the test event (default alarm)
  --ip ADDRESS           the address of the test event (default 192.168.1.99); a relay
                         output whose address is %IP% is switched there
  --yes                  needed to test the shutdown action
)";

constexpr char kHelpHelp[] = R"(Usage: korvanectl help [COMMAND]

Prints the overview, or the help of COMMAND.
)";

}  // namespace

std::span<const TCtlCommand> TCtlCommand::All() {
  // A member of TCtlCommand, so that it may name the members of TCtlCommands that run the
  // commands. "settings" logs in only for "settings set", which its member checks.
  using T = TCtlCommands;
  static const std::array<TCtlCommand, 14> commands = {{
      {"status", 0, 0, {}, false, kStatusHelp, &T::Status},
      {"rules", 0, 0, {"--json"}, false, kRulesHelp, &T::Rules},
      {"log", 0, 0, {"-f", "--follow", "--wait"}, false, kLogHelp, &T::Log},
      {"events", 0, 0, {"-f", "--follow", "--wait", "--json"}, false, kEventsHelp, &T::Events},
      {"show", 1, 1, {}, false, kShowHelp, &T::Show},
      {"export", 0, 1, {"-o", "--output"}, false, kExportHelp, &T::Export},
      {"add", 1, 1, {}, true, kAddHelp, &T::Add},
      {"change", 2, 2, {}, true, kChangeHelp, &T::Change},
      {"remove", 1, 1, {}, true, kRemoveHelp, &T::Remove},
      {"enable", 1, 1, {}, true, kEnableHelp, &T::Enable},
      {"disable", 1, 1, {}, true, kDisableHelp, &T::Disable},
      {"settings", 0, kAny, {"--json"}, false, kSettingsHelp, &T::Settings},
      {"test", 1, 1, {"--state", "--ip", "--yes"}, true, kTestHelp, &T::Test},
      {"help", 0, kAny, {}, false, kHelpHelp, &T::Help},
  }};
  return commands;
}

const TCtlCommand* TCtlCommand::Find(std::string_view name) {
  const auto commands = All();
  const auto found = std::ranges::find(commands, name, &TCtlCommand::Name);
  return found != commands.end() ? &*found : nullptr;
}

bool TCtlCommand::Takes(std::string_view option) const {
  return std::ranges::find(Options, option) != Options.end();
}

}  // namespace korvane
