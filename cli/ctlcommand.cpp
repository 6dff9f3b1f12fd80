#include "ctlcommand.h"

#include <algorithm>
#include <array>

#include "ctlcommands.h"

namespace korvane {
namespace {

using T = TCtlCommands;
constexpr size_t kAny = TCtlCommand::kAny;

// "settings" logs in only for "settings set", which its member checks.
const std::array<TCtlCommand, 12> kCommands = {{
    {"status",
     0,
     0,
     {},
     false,
     R"(Usage: korvanectl status

Prints the service's version, the state of the reference address ping, whether the
SNMP trap receiver runs and on which port, and the number of rules.
)",
     &T::Status},
    {"rules",
     0,
     0,
     {"--json"},
     false,
     R"(Usage: korvanectl rules [--json]

Prints one line per rule: its number, name, condition and action as the configuration
client words them, and its live state (unknown, normal or alarm; watchdogs with the
number of items in alarm).

  --json    one JSON array of objects: number, row, name, conditionType, condition,
            actionType, action, state, stateCode, alarmCount
)",
     &T::Rules},
    {"log",
     0,
     0,
     {"-f", "--follow", "--wait"},
     false,
     R"(Usage: korvanectl log [-f] [--wait MS]

Prints the service's log lines as the service sends them, each after the local time it
arrived. The service sends only new lines over the control channel and keeps no history
there: without -f korvanectl prints what arrives within MS milliseconds (default 1000)
and ends; the full history is the service's log file Korvane2_srv.log.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
)",
     &T::Log},
    {"events",
     0,
     0,
     {"-f", "--follow", "--wait", "--json"},
     false,
     R"(Usage: korvanectl events [-f] [--wait MS] [--json]

Prints every rule action the service runs (what the tray notifier shows as a pop-up):
time, rule number and name, state, sensor, device, address and the pop-up text.
Without -f it listens MS milliseconds (default 1000) and ends.

  -f, --follow   keep printing until the connection ends or korvanectl is stopped
  --wait MS      how long to listen without -f
  --json         one JSON object per line
)",
     &T::Events},
    {"show",
     1,
     1,
     {},
     false,
     R"(Usage: korvanectl show N

Prints rule N as indented rules-file XML (root Rules, one Rule element), as `change`
takes it back. Device passwords are left empty.
)",
     &T::Show},
    {"export",
     0,
     1,
     {"-o", "--output"},
     false,
     R"(Usage: korvanectl export [N] [-o FILE]

Prints all rules, or rule N, in the rules-file form (declaration and one line), as
`add` takes them back. Device passwords are left empty.

  -o, --output FILE   write to FILE instead of standard output
)",
     &T::Export},
    {"add",
     1,
     1,
     {},
     true,
     R"(Usage: korvanectl add FILE

Adds every Rule element of FILE (rules-file XML, root Rules) as a new rule, in order,
and prints the number the service gave each. Needs the login.
)",
     &T::Add},
    {"change",
     2,
     2,
     {},
     true,
     R"(Usage: korvanectl change N FILE

Replaces rule N by the one Rule element of FILE (rules-file XML, root Rules). A relay
action whose Pass is empty keeps the device password rule N has now. Needs the login.
)",
     &T::Change},
    {"remove",
     1,
     1,
     {},
     true,
     R"(Usage: korvanectl remove N

Removes rule N. Needs the login.
)",
     &T::Remove},
    {"settings",
     0,
     kAny,
     {"--json"},
     false,
     R"(Usage: korvanectl settings [--json]
       korvanectl settings set KEY=VALUE...

Without arguments prints the global settings as KEY=VALUE lines (SmtpPass is not shown).
`set` changes the named keys and sends all settings to the service; it prints the
settings the service then reports. Keys (case does not matter):
{settings}SmtpPass is not taken from the command line: give SmtpPass=- to be asked for it on the
terminal (or to read the first line of standard input when there is no terminal).
`set` needs the login.
)",
     &T::Settings},
    {"test",
     1,
     1,
     {"--state", "--ip", "--yes"},
     true,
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
)",
     &T::Test},
    {"help",
     0,
     1,
     {},
     false,
     R"(Usage: korvanectl help [COMMAND]

Prints the overview, or the help of COMMAND.
)",
     &T::Help},
}};

}  // namespace

std::span<const TCtlCommand> TCtlCommand::All() {
  return kCommands;
}

const TCtlCommand* TCtlCommand::Find(std::string_view name) {
  const auto found = std::ranges::find(kCommands, name, &TCtlCommand::Name);
  return found != kCommands.end() ? &*found : nullptr;
}

bool TCtlCommand::Takes(std::string_view option) const {
  return std::ranges::find(Options, option) != Options.end();
}

}  // namespace korvane
